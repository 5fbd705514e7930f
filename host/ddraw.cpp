// DirectDraw: the device, 8-bit surfaces with real pixel buffers, palettes and clippers, with
// reference counts, lost surfaces, colour fills, keyed and clipped blits, and flips.
#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host.h"
#include "platform_state.h"

namespace host::detail {
namespace {

constexpr int kDefaultScreenWidth = 1024;
constexpr int kDefaultScreenHeight = 768;
constexpr int kDesktopBits = 32;
constexpr DWORD kModelledLevel = DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN;

enum class Kind { Device, Surface, Palette, Clipper };
enum class Role { Primary, Back, Offscreen };

class DeviceImpl;
class SurfaceImpl;
class PaletteImpl;
class ClipperImpl;

struct Common {
    Kind kind;
    IUnknown* self = nullptr;
    std::string name{};
    int refs = 1;
    bool alive = true;
    DeviceImpl* device = nullptr;
};

class PaletteImpl final : public IDirectDrawPalette {
public:
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetEntries(DWORD flags, DWORD base, DWORD count, LPPALETTEENTRY entries) override;
    HRESULT SetEntries(DWORD flags, DWORD start, DWORD count, LPPALETTEENTRY entries) override;

    Common c{Kind::Palette};
    std::array<PALETTEENTRY, 256> entries{};
};

class ClipperImpl final : public IDirectDrawClipper {
public:
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT SetClipList(LPRGNDATA clipList, DWORD flags) override;

    Common c{Kind::Clipper};
    bool hasList = false;
    std::vector<RECT> rects;
};

class SurfaceImpl final : public IDirectDrawSurface {
public:
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT Blt(LPRECT destRect, IDirectDrawSurface* source, LPRECT sourceRect, DWORD flags,
                LPDDBLTFX fx) override;
    HRESULT Flip(IDirectDrawSurface* target, DWORD flags) override;
    HRESULT GetAttachedSurface(LPDDSCAPS caps, IDirectDrawSurface** attached) override;
    HRESULT GetDC(HDC* dc) override;
    HRESULT GetPalette(LPDIRECTDRAWPALETTE* palette) override;
    HRESULT IsLost() override;
    HRESULT Lock(LPRECT rect, LPDDSURFACEDESC desc, DWORD flags, HANDLE event) override;
    HRESULT ReleaseDC(HDC dc) override;
    HRESULT Restore() override;
    HRESULT SetClipper(LPDIRECTDRAWCLIPPER clipper) override;
    HRESULT SetColorKey(DWORD flags, LPDDCOLORKEY key) override;
    HRESULT SetPalette(LPDIRECTDRAWPALETTE palette) override;
    HRESULT Unlock(LPVOID surfaceData) override;

    Common c{Kind::Surface};
    Role role = Role::Offscreen;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
    bool lost = false;
    bool locked = false;
    HDC dc = nullptr;
    bool hasKey = false;
    std::uint8_t key = 0;
    SurfaceImpl* chain = nullptr;  // primary <-> back buffer
    PaletteImpl* palette = nullptr;
    ClipperImpl* clipper = nullptr;
};

class DeviceImpl final : public IDirectDraw {
public:
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT CreateClipper(DWORD flags, LPDIRECTDRAWCLIPPER* clipper, IUnknown* outer) override;
    HRESULT CreatePalette(DWORD flags, LPPALETTEENTRY entries, LPDIRECTDRAWPALETTE* palette,
                          IUnknown* outer) override;
    HRESULT CreateSurface(LPDDSURFACEDESC desc, LPDIRECTDRAWSURFACE* surface,
                          IUnknown* outer) override;
    HRESULT SetCooperativeLevel(HWND window, DWORD flags) override;
    HRESULT SetDisplayMode(DWORD width, DWORD height, DWORD bitsPerPixel) override;

    Common c{Kind::Device};
    bool cooperative = false;
};

// Objects are never freed: a pointer kept past its object's end, even past a Reset, still
// leads to a clear "use after release" instead of a stray read.
struct Storage {
    std::deque<DeviceImpl> devices;
    std::deque<SurfaceImpl> surfaces;
    std::deque<PaletteImpl> palettes;
    std::deque<ClipperImpl> clippers;
    std::unordered_map<const void*, Common*> known;
};

Storage& Store() {
    static Storage storage;
    return storage;
}

struct DisplayState {
    int screenWidth = kDefaultScreenWidth;
    int screenHeight = kDefaultScreenHeight;
    host::DisplayMode mode{kDefaultScreenWidth, kDefaultScreenHeight, kDesktopBits, false};
    DeviceImpl* exclusiveOwner = nullptr;
    SurfaceImpl* primary = nullptr;
    std::vector<Common*> made;  // this run's objects, in order of creation
    int devices = 0, primaries = 0, offscreens = 0, palettes = 0, clippers = 0;
    int presents = 0;
};

DisplayState& Display() {
    static DisplayState state;
    return state;
}

std::string Numbered(const char* base, int n) {
    return n == 1 ? std::string(base) : std::string(base) + std::to_string(n);
}

template <typename T>
T* Register(std::deque<T>& pool, DeviceImpl* device, std::string name) {
    T& object = pool.emplace_back();
    object.c.self = &object;
    object.c.device = device;
    object.c.name = std::move(name);
    Store().known[static_cast<const void*>(object.c.self)] = &object.c;
    Display().made.push_back(&object.c);
    return &object;
}

template <typename Impl>
Impl& As(const Common& c) {
    return *static_cast<Impl*>(c.self);
}

const char* KindName(Kind kind) {
    switch (kind) {
        case Kind::Device:
            return "IDirectDraw";
        case Kind::Surface:
            return "IDirectDrawSurface";
        case Kind::Palette:
            return "IDirectDrawPalette";
        case Kind::Clipper:
            return "IDirectDrawClipper";
    }
    return "?";
}

Common* Known(const void* object) {
    // The same few objects come back thousands of times a frame: remember the last one asked
    // for (objects are never freed, so the answer stays valid).
    static const void* lastObject = nullptr;
    static Common* lastCommon = nullptr;
    if (object == lastObject && object != nullptr) return lastCommon;
    const auto found = Store().known.find(object);
    if (found == Store().known.end()) return nullptr;
    lastObject = object;
    lastCommon = found->second;
    return lastCommon;
}

// The call's own object must be alive.
void Enter(const Common& c, Api api) {
    if (!c.alive) Fail("use after release: %s on %s", ApiName(api), c.name.c_str());
}

// An object passed as an argument must be one of ours, of the right kind, and alive.
template <typename Impl>
Impl* Argument(const void* object, Kind kind, Api api) {
    if (object == nullptr) return nullptr;
    Common* c = Known(object);
    if (c == nullptr || c->kind != kind) {
        Fail("%s: argument %p is not a %s", ApiName(api), object, KindName(kind));
    }
    if (!c->alive) Fail("use after release: %s passed to %s", c->name.c_str(), ApiName(api));
    return &As<Impl>(*c);
}

std::uint8_t Garbage(int x, int y) {
    return ((x / 4 + y / 4) & 1) != 0 ? std::uint8_t{0xAA} : std::uint8_t{0x55};
}

void FillGarbage(SurfaceImpl& s) {
    for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x)
            s.pixels[static_cast<std::size_t>(y * s.width + x)] = Garbage(x, y);
    }
}

void Kill(Common& c);

void Unref(Common& c) {
    if (!c.alive) return;
    if (--c.refs == 0) Kill(c);
}

void KillSurface(SurfaceImpl& s) {
    s.c.alive = false;
    if (s.dc != nullptr) EndSurfaceDc(s.dc);
    s.dc = nullptr;
    std::vector<std::uint8_t>().swap(s.pixels);
    PaletteImpl* palette = std::exchange(s.palette, nullptr);
    ClipperImpl* clipper = std::exchange(s.clipper, nullptr);
    if (palette != nullptr) Unref(palette->c);
    if (clipper != nullptr) Unref(clipper->c);
    if (Display().primary == &s) Display().primary = nullptr;
}

void KillDevice(DeviceImpl& d) {
    d.c.alive = false;
    DisplayState& display = Display();
    // Everything made from the device goes with it, whatever its count.
    for (Common* c : display.made) {
        if (c->alive && c->device == &d && c->kind == Kind::Surface) Kill(*c);
    }
    for (Common* c : display.made) {
        if (c->alive && c->device == &d) Kill(*c);
    }
    if (display.exclusiveOwner == &d) {
        display.exclusiveOwner = nullptr;
        display.mode =
            host::DisplayMode{display.screenWidth, display.screenHeight, kDesktopBits, false};
    }
}

void Kill(Common& c) {
    if (!c.alive) return;
    switch (c.kind) {
        case Kind::Device:
            KillDevice(As<DeviceImpl>(c));
            break;
        case Kind::Surface: {
            auto& s = As<SurfaceImpl>(c);
            SurfaceImpl* other = s.role != Role::Offscreen ? s.chain : nullptr;
            KillSurface(s);
            if (other != nullptr && other->c.alive) KillSurface(*other);
            break;
        }
        case Kind::Palette:
        case Kind::Clipper:
            c.alive = false;
            break;
    }
}

// AddRef and Release, shared by every kind.
ULONG AddReference(Common& c, Api api) {
    Enter(c, api);
    const Use use = Begin(api, c.name);
    if (use.faulted) return End(use, static_cast<ULONG>(use.fault));
    ++c.refs;
    if (use.logged()) SetDetail(use, Format("count=%d", c.refs));
    return End(use, static_cast<ULONG>(c.refs));
}

ULONG DropReference(Common& c, Api api, bool implicit) {
    Enter(c, api);
    const Use use = Begin(api, c.name);
    if (use.faulted) return End(use, static_cast<ULONG>(use.fault));
    if (c.refs <= 0)
        Fail("over-release: %s on %s, whose count is already 0", ApiName(api), c.name.c_str());
    --c.refs;
    if (use.logged()) SetDetail(use, Format("count=%d", c.refs));
    // A surface made as part of a flip chain lives as long as its chain.
    if (c.refs == 0 && !implicit) Kill(c);
    return End(use, static_cast<ULONG>(c.refs));
}

std::string RectText(const RECT* r) {
    return r == nullptr ? std::string("null")
                        : Format("(%d,%d)-(%d,%d)", r->left, r->top, r->right, r->bottom);
}

bool Empty(const RECT& r) {
    return r.left >= r.right || r.top >= r.bottom;
}

bool Inside(const RECT& r, int width, int height) {
    return r.left >= 0 && r.top >= 0 && r.right <= width && r.bottom <= height;
}

RECT Intersect(const RECT& a, const RECT& b) {
    return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}

void Busy(const SurfaceImpl& s, Api api) {
    if (s.locked) Fail("%s on %s while it is locked: not modelled", ApiName(api), s.c.name.c_str());
    if (s.dc != nullptr) {
        Fail("%s on %s while its DC is out: not modelled", ApiName(api), s.c.name.c_str());
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Palette

ULONG PaletteImpl::AddRef() {
    return AddReference(c, Api::PalAddRef);
}
ULONG PaletteImpl::Release() {
    return DropReference(c, Api::PalRelease, false);
}

namespace {
std::string EntriesText(DWORD first, DWORD count, const PALETTEENTRY* entries) {
    std::string text = Format("first=%u count=%u", first, count);
    if (entries == nullptr) return text;
    const DWORD shown = std::min<DWORD>(count, 4);
    for (DWORD i = 0; i < shown; ++i) {
        const PALETTEENTRY& e = entries[i];
        text += Format(" (%u,%u,%u,%u)", e.peRed, e.peGreen, e.peBlue, e.peFlags);
    }
    if (count > shown) text += " ...";
    return text;
}
}  // namespace

HRESULT PaletteImpl::GetEntries(DWORD flags, DWORD base, DWORD count, LPPALETTEENTRY out) {
    Enter(c, Api::PalGetEntries);
    const Use use = Begin(Api::PalGetEntries, c.name);
    if (use.logged()) SetDetail(use, Format("first=%u count=%u", base, count));
    if (use.faulted) return End(use, static_cast<HRESULT>(use.fault));
    if (flags != 0) Fail("IDirectDrawPalette::GetEntries: flags must be 0");
    if (out == nullptr || base >= 256 || count > 256 - base) {
        return End(use, DDERR_INVALIDPARAMS);
    }
    std::copy_n(entries.begin() + base, count, out);
    return End(use, DD_OK);
}

HRESULT PaletteImpl::SetEntries(DWORD flags, DWORD start, DWORD count, LPPALETTEENTRY in) {
    Enter(c, Api::PalSetEntries);
    const Use use = Begin(Api::PalSetEntries, c.name);
    if (use.logged()) SetDetail(use, EntriesText(start, count, in));
    if (use.faulted) return End(use, static_cast<HRESULT>(use.fault));
    if (flags != 0) Fail("IDirectDrawPalette::SetEntries: flags must be 0");
    if (in == nullptr || start >= 256 || count > 256 - start) return End(use, DDERR_INVALIDPARAMS);
    std::copy_n(in, count, entries.begin() + start);
    return End(use, DD_OK);
}

// ---------------------------------------------------------------------------------------------
// Clipper

ULONG ClipperImpl::AddRef() {
    return AddReference(c, Api::ClipAddRef);
}
ULONG ClipperImpl::Release() {
    return DropReference(c, Api::ClipRelease, false);
}

HRESULT ClipperImpl::SetClipList(LPRGNDATA clipList, DWORD flags) {
    Enter(c, Api::ClipSetClipList);
    const Use use = Begin(Api::ClipSetClipList, c.name);
    std::vector<RECT> list;
    if (clipList != nullptr) {
        const RGNDATAHEADER& header = clipList->rdh;
        if (header.nCount > 4096)
            Fail("IDirectDrawClipper::SetClipList: %u rectangles", header.nCount);
        if (header.dwSize == sizeof(RGNDATAHEADER) && header.iType == RDH_RECTANGLES) {
            list.resize(header.nCount);
            std::memcpy(list.data(), reinterpret_cast<const char*>(clipList) + sizeof header,
                        header.nCount * sizeof(RECT));
        }
    }
    if (use.logged()) {
        std::string text = clipList == nullptr ? "null" : "";
        for (const RECT& r : list) text += (text.empty() ? "" : " ") + RectText(&r);
        SetDetail(use, text);
    }
    if (use.faulted) return End(use, static_cast<HRESULT>(use.fault));
    if (flags != 0) Fail("IDirectDrawClipper::SetClipList: flags must be 0");
    if (clipList == nullptr) {
        hasList = false;
        rects.clear();
        return End(use, DD_OK);
    }
    if (clipList->rdh.dwSize != sizeof(RGNDATAHEADER) || clipList->rdh.iType != RDH_RECTANGLES) {
        return End(use, DDERR_INVALIDCLIPLIST);
    }
    hasList = true;
    rects = std::move(list);
    return End(use, DD_OK);
}

// ---------------------------------------------------------------------------------------------
// Surface

ULONG SurfaceImpl::AddRef() {
    return AddReference(c, Api::SurfAddRef);
}
ULONG SurfaceImpl::Release() {
    return DropReference(c, Api::SurfRelease, role == Role::Back);
}

HRESULT SurfaceImpl::Blt(LPRECT destRect, IDirectDrawSurface* sourceSurface, LPRECT sourceRect,
                         DWORD flags, LPDDBLTFX fx) {
    Enter(c, Api::SurfBlt);
    SurfaceImpl* source = Argument<SurfaceImpl>(sourceSurface, Kind::Surface, Api::SurfBlt);
    const Use use = Begin(Api::SurfBlt, c.name);
    const DWORD op = flags & ~DDBLT_WAIT;
    if (use.logged()) {
        if (destRect != nullptr && source != nullptr && sourceRect != nullptr) {
            // The dot blits: thousands a frame, so one formatting pass.
            SetDetail(use, Format("dst=(%d,%d)-(%d,%d) src=%s(%d,%d)-(%d,%d) flags=0x%X",
                                  destRect->left, destRect->top, destRect->right, destRect->bottom,
                                  source->c.name.c_str(), sourceRect->left, sourceRect->top,
                                  sourceRect->right, sourceRect->bottom, flags));
        } else {
            std::string text = "dst=" + RectText(destRect) + " src=";
            if (source == nullptr) {
                text += "null";
            } else {
                text += source->c.name;
                if (sourceRect != nullptr) text += RectText(sourceRect);
            }
            text += Format(" flags=0x%X", flags);
            if (op == DDBLT_COLORFILL && fx != nullptr) text += Format(" fill=%u", fx->dwFillColor);
            SetDetail(use, text);
        }
    }
    if (use.faulted) return End(use, static_cast<HRESULT>(use.fault));

    if (op == DDBLT_COLORFILL) {
        if (source != nullptr) Fail("IDirectDrawSurface::Blt: a colour fill takes no source");
        if (fx == nullptr || fx->dwSize != sizeof(DDBLTFX)) return End(use, DDERR_INVALIDPARAMS);
    } else if (op == DDBLT_KEYSRC || op == 0) {
        if (source == nullptr) return End(use, DDERR_INVALIDPARAMS);
        if (source == this) Fail("IDirectDrawSurface::Blt within one surface is not modelled");
        // A keyed blit from a surface without a source key is refused, as the display does.
        if (op == DDBLT_KEYSRC && !source->hasKey) return End(use, DDERR_INVALIDPARAMS);
    } else {
        Fail("IDirectDrawSurface::Blt: flags 0x%X are not modelled", flags);
    }
    if (lost || (source != nullptr && source->lost)) return End(use, DDERR_SURFACELOST);
    Busy(*this, Api::SurfBlt);
    if (source != nullptr) Busy(*source, Api::SurfBlt);

    const RECT dest = destRect != nullptr ? *destRect : RECT{0, 0, width, height};
    if (Empty(dest)) return End(use, DDERR_INVALIDRECT);
    RECT from{};
    if (source != nullptr) {
        from = sourceRect != nullptr ? *sourceRect : RECT{0, 0, source->width, source->height};
        if (Empty(from) || !Inside(from, source->width, source->height)) {
            return End(use, DDERR_INVALIDRECT);
        }
        if (from.right - from.left != dest.right - dest.left ||
            from.bottom - from.top != dest.bottom - dest.top) {
            Fail("IDirectDrawSurface::Blt: stretching %s onto %s is not modelled",
                 RectText(&from).c_str(), RectText(&dest).c_str());
        }
    }

    const auto apply = [&](const RECT& part) {
        const int w = part.right - part.left;
        if (source == nullptr) {
            const auto value = static_cast<std::uint8_t>(fx->dwFillColor & 0xFF);
            for (int y = part.top; y < part.bottom; ++y) {
                std::fill_n(&pixels[static_cast<std::size_t>(y * width + part.left)], w, value);
            }
            return;
        }
        const int sx = from.left + (part.left - dest.left);
        const int sy = from.top + (part.top - dest.top);
        for (int y = 0; y < part.bottom - part.top; ++y) {
            const std::uint8_t* in =
                &source->pixels[static_cast<std::size_t>((sy + y) * source->width + sx)];
            std::uint8_t* out =
                &pixels[static_cast<std::size_t>((part.top + y) * width + part.left)];
            if (op == DDBLT_KEYSRC) {
                const std::uint8_t transparent = source->key;
                for (int x = 0; x < w; ++x) {
                    if (in[x] != transparent) out[x] = in[x];
                }
            } else {
                std::copy_n(in, w, out);
            }
        }
    };

    const RECT whole{0, 0, width, height};
    if (clipper == nullptr) {
        if (!Inside(dest, width, height)) return End(use, DDERR_INVALIDRECT);
        apply(dest);
        return End(use, DD_OK);
    }
    if (!clipper->hasList) return End(use, DDERR_NOCLIPLIST);
    for (const RECT& clip : clipper->rects) {
        const RECT part = Intersect(Intersect(clip, whole), dest);
        if (!Empty(part)) apply(part);
    }
    return End(use, DD_OK);
}

HRESULT SurfaceImpl::Flip(IDirectDrawSurface* target, DWORD flags) {
    Enter(c, Api::SurfFlip);
    const Use use = Begin(Api::SurfFlip, c.name);
    if (use.logged()) SetDetail(use, Format("flags=0x%X", flags));
    if (use.faulted) return End(use, static_cast<HRESULT>(use.fault));
    if (target != nullptr) Fail("IDirectDrawSurface::Flip to a chosen surface is not modelled");
    if ((flags & ~DDFLIP_WAIT) != 0) Fail("IDirectDrawSurface::Flip: flags 0x%X", flags);
    if (role != Role::Primary) return End(use, DDERR_NOTFLIPPABLE);
    SurfaceImpl& back = *chain;
    if (lost || back.lost) return End(use, DDERR_SURFACELOST);
    Busy(*this, Api::SurfFlip);
    Busy(back, Api::SurfFlip);
    // The two buffers trade places: the back buffer now holds what was shown.
    pixels.swap(back.pixels);
    ++Display().presents;
    return End(use, DD_OK);
}

HRESULT SurfaceImpl::GetAttachedSurface(LPDDSCAPS caps, IDirectDrawSurface** attached) {
    Enter(c, Api::SurfGetAttachedSurface);
    const Use use = Begin(Api::SurfGetAttachedSurface, c.name);
    if (use.logged() && caps != nullptr) SetDetail(use, Format("caps=0x%X", caps->dwCaps));
    if (attached == nullptr || caps == nullptr) return End(use, DDERR_INVALIDPARAMS);
    *attached = nullptr;
    if (use.faulted) return End(use, static_cast<HRESULT>(use.fault));
    if (role != Role::Primary || caps->dwCaps != DDSCAPS_BACKBUFFER) {
        return End(use, DDERR_NOTFOUND);
    }
    ++chain->c.refs;
    *attached = chain;
    return End(use, DD_OK);
}

HRESULT SurfaceImpl::GetDC(HDC* out) {
    Enter(c, Api::SurfGetDC);
    const Use use = Begin(Api::SurfGetDC, c.name);
    if (out == nullptr) return End(use, DDERR_INVALIDPARAMS);
    *out = nullptr;
    if (use.faulted) return End(use, static_cast<HRESULT>(use.fault));
    if (dc != nullptr) Fail("IDirectDrawSurface::GetDC on %s while its DC is out", c.name.c_str());
    if (locked) Fail("IDirectDrawSurface::GetDC on %s while it is locked", c.name.c_str());
    if (lost) return End(use, DDERR_SURFACELOST);
    dc = NewSurfaceDc(static_cast<IDirectDrawSurface*>(this));
    *out = dc;
    return End(use, DD_OK);
}

HRESULT SurfaceImpl::GetPalette(LPDIRECTDRAWPALETTE* out) {
    Enter(c, Api::SurfGetPalette);
    const Use use = Begin(Api::SurfGetPalette, c.name);
    if (out == nullptr) return End(use, DDERR_INVALIDPARAMS);
    *out = nullptr;
    if (use.faulted) return End(use, static_cast<HRESULT>(use.fault));
    if (palette == nullptr) return End(use, DDERR_NOPALETTEATTACHED);
    ++palette->c.refs;
    *out = palette;
    if (use.logged()) SetDetail(use, palette->c.name);
    return End(use, DD_OK);
}

HRESULT SurfaceImpl::IsLost() {
    Enter(c, Api::SurfIsLost);
    const Use use = Begin(Api::SurfIsLost, c.name);
    if (use.faulted) return End(use, static_cast<HRESULT>(use.fault));
    return End(use, lost ? DDERR_SURFACELOST : DD_OK);
}

HRESULT SurfaceImpl::Lock(LPRECT rect, LPDDSURFACEDESC desc, DWORD flags, HANDLE event) {
    Enter(c, Api::SurfLock);
    const Use use = Begin(Api::SurfLock, c.name);
    if (use.logged()) SetDetail(use, Format("rect=%s flags=0x%X", RectText(rect).c_str(), flags));
    if (use.faulted) return End(use, static_cast<HRESULT>(use.fault));
    if (event != nullptr) Fail("IDirectDrawSurface::Lock with an event is not modelled");
    if ((flags & ~DDLOCK_WAIT) != 0) Fail("IDirectDrawSurface::Lock: flags 0x%X", flags);
    if (desc == nullptr || desc->dwSize != sizeof(DDSURFACEDESC)) {
        return End(use, DDERR_INVALIDPARAMS);
    }
    if (lost) return End(use, DDERR_SURFACELOST);
    Busy(*this, Api::SurfLock);
    const RECT area = rect != nullptr ? *rect : RECT{0, 0, width, height};
    if (Empty(area) || !Inside(area, width, height)) return End(use, DDERR_INVALIDPARAMS);
    std::memset(reinterpret_cast<char*>(desc) + sizeof desc->dwSize, 0,
                sizeof(DDSURFACEDESC) - sizeof desc->dwSize);
    desc->dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PITCH | DDSD_PIXELFORMAT;
    desc->dwWidth = static_cast<DWORD>(width);
    desc->dwHeight = static_cast<DWORD>(height);
    desc->lPitch = width;
    desc->lpSurface = &pixels[static_cast<std::size_t>(area.top * width + area.left)];
    desc->ddsCaps.dwCaps =
        role == Role::Primary
            ? DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_FRONTBUFFER
        : role == Role::Back ? DDSCAPS_BACKBUFFER | DDSCAPS_FLIP | DDSCAPS_COMPLEX
                             : DDSCAPS_OFFSCREENPLAIN;
    desc->ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
    desc->ddpfPixelFormat.dwFlags = DDPF_RGB | DDPF_PALETTEINDEXED8;
    desc->ddpfPixelFormat.dwRGBBitCount = 8;
    locked = true;
    return End(use, DD_OK);
}

HRESULT SurfaceImpl::ReleaseDC(HDC given) {
    Enter(c, Api::SurfReleaseDC);
    const Use use = Begin(Api::SurfReleaseDC, c.name);
    if (use.faulted) return End(use, static_cast<HRESULT>(use.fault));
    if (given == nullptr || given != dc) {
        Fail("IDirectDrawSurface::ReleaseDC on %s with a DC it did not hand out", c.name.c_str());
    }
    EndSurfaceDc(dc);
    dc = nullptr;
    return End(use, DD_OK);
}

HRESULT SurfaceImpl::Restore() {
    Enter(c, Api::SurfRestore);
    const Use use = Begin(Api::SurfRestore, c.name);
    if (use.faulted) return End(use, static_cast<HRESULT>(use.fault));
    if (role == Role::Back) {
        Fail("IDirectDrawSurface::Restore on %s: a back buffer comes back with its primary",
             c.name.c_str());
    }
    // The memory comes back, its contents do not.
    if (lost) {
        lost = false;
        FillGarbage(*this);
    }
    if (role == Role::Primary && chain->lost) {
        chain->lost = false;
        FillGarbage(*chain);
    }
    return End(use, DD_OK);
}

HRESULT SurfaceImpl::SetClipper(LPDIRECTDRAWCLIPPER given) {
    Enter(c, Api::SurfSetClipper);
    ClipperImpl* attach = Argument<ClipperImpl>(given, Kind::Clipper, Api::SurfSetClipper);
    const Use use = Begin(Api::SurfSetClipper, c.name);
    if (use.logged()) SetDetail(use, attach != nullptr ? attach->c.name : "null");
    if (use.faulted) return End(use, static_cast<HRESULT>(use.fault));
    if (attach != nullptr) ++attach->c.refs;
    ClipperImpl* replaced = std::exchange(clipper, attach);
    if (replaced != nullptr) Unref(replaced->c);
    return End(use, DD_OK);
}

HRESULT SurfaceImpl::SetColorKey(DWORD flags, LPDDCOLORKEY given) {
    Enter(c, Api::SurfSetColorKey);
    const Use use = Begin(Api::SurfSetColorKey, c.name);
    if (use.logged()) {
        SetDetail(use, given == nullptr
                           ? Format("flags=0x%X key=null", flags)
                           : Format("flags=0x%X key=%u-%u", flags, given->dwColorSpaceLowValue,
                                    given->dwColorSpaceHighValue));
    }
    if (use.faulted) return End(use, static_cast<HRESULT>(use.fault));
    if (flags != DDCKEY_SRCBLT) Fail("IDirectDrawSurface::SetColorKey: flags 0x%X", flags);
    if (given == nullptr) {
        hasKey = false;
        return End(use, DD_OK);
    }
    if (given->dwColorSpaceLowValue != given->dwColorSpaceHighValue ||
        given->dwColorSpaceLowValue > 0xFF) {
        Fail("IDirectDrawSurface::SetColorKey: key ranges and keys beyond 8 bits are not modelled");
    }
    hasKey = true;
    key = static_cast<std::uint8_t>(given->dwColorSpaceLowValue);
    return End(use, DD_OK);
}

HRESULT SurfaceImpl::SetPalette(LPDIRECTDRAWPALETTE given) {
    Enter(c, Api::SurfSetPalette);
    PaletteImpl* attach = Argument<PaletteImpl>(given, Kind::Palette, Api::SurfSetPalette);
    const Use use = Begin(Api::SurfSetPalette, c.name);
    if (use.logged()) SetDetail(use, attach != nullptr ? attach->c.name : "null");
    if (use.faulted) return End(use, static_cast<HRESULT>(use.fault));
    if (attach != nullptr) ++attach->c.refs;
    PaletteImpl* replaced = std::exchange(palette, attach);
    if (replaced != nullptr) Unref(replaced->c);
    return End(use, DD_OK);
}

HRESULT SurfaceImpl::Unlock(LPVOID) {
    Enter(c, Api::SurfUnlock);
    const Use use = Begin(Api::SurfUnlock, c.name);
    if (use.faulted) return End(use, static_cast<HRESULT>(use.fault));
    if (!locked) return End(use, DDERR_NOTLOCKED);
    locked = false;
    return End(use, DD_OK);
}

// ---------------------------------------------------------------------------------------------
// Device

ULONG DeviceImpl::AddRef() {
    return AddReference(c, Api::DdAddRef);
}
ULONG DeviceImpl::Release() {
    return DropReference(c, Api::DdRelease, false);
}

HRESULT DeviceImpl::CreateClipper(DWORD flags, LPDIRECTDRAWCLIPPER* out, IUnknown* outer) {
    Enter(c, Api::DdCreateClipper);
    const Use use = Begin(Api::DdCreateClipper, c.name);
    if (use.logged()) SetDetail(use, Format("flags=0x%X", flags));
    if (out == nullptr) return End(use, DDERR_INVALIDPARAMS);
    *out = nullptr;
    if (use.faulted) return End(use, static_cast<HRESULT>(use.fault));
    if (flags != 0 || outer != nullptr) Fail("IDirectDraw::CreateClipper: flags and outer objects");
    *out = Register(Store().clippers, this, Numbered("clipper", ++Display().clippers));
    return End(use, DD_OK);
}

HRESULT DeviceImpl::CreatePalette(DWORD flags, LPPALETTEENTRY entries, LPDIRECTDRAWPALETTE* out,
                                  IUnknown* outer) {
    Enter(c, Api::DdCreatePalette);
    const Use use = Begin(Api::DdCreatePalette, c.name);
    if (use.logged()) SetDetail(use, Format("flags=0x%X", flags));
    if (out == nullptr) return End(use, DDERR_INVALIDPARAMS);
    *out = nullptr;
    if (use.faulted) return End(use, static_cast<HRESULT>(use.fault));
    if ((flags & ~DDPCAPS_ALLOW256) != DDPCAPS_8BIT || outer != nullptr) {
        Fail("IDirectDraw::CreatePalette: only 256-entry palettes are modelled (flags 0x%X)",
             flags);
    }
    if (entries == nullptr) return End(use, DDERR_INVALIDPARAMS);
    PaletteImpl* palette =
        Register(Store().palettes, this, Numbered("palette", ++Display().palettes));
    std::copy_n(entries, 256, palette->entries.begin());
    *out = palette;
    return End(use, DD_OK);
}

HRESULT DeviceImpl::CreateSurface(LPDDSURFACEDESC desc, LPDIRECTDRAWSURFACE* out, IUnknown* outer) {
    Enter(c, Api::DdCreateSurface);
    const Use use = Begin(Api::DdCreateSurface, c.name);
    if (use.logged() && desc != nullptr) {
        SetDetail(use, Format("flags=0x%X caps=0x%X %ux%u backbuffers=%u", desc->dwFlags,
                              desc->ddsCaps.dwCaps, desc->dwWidth, desc->dwHeight,
                              desc->dwBackBufferCount));
    }
    if (out == nullptr || desc == nullptr) return End(use, DDERR_INVALIDPARAMS);
    *out = nullptr;
    if (use.faulted) return End(use, static_cast<HRESULT>(use.fault));
    if (outer != nullptr) Fail("IDirectDraw::CreateSurface with an outer object");
    if (desc->dwSize != sizeof(DDSURFACEDESC)) return End(use, DDERR_INVALIDPARAMS);
    if (!cooperative) return End(use, DDERR_NOCOOPERATIVELEVELSET);

    DisplayState& display = Display();
    const DWORD flags = desc->dwFlags;
    const DWORD caps = desc->ddsCaps.dwCaps;
    const bool primary = flags == (DDSD_CAPS | DDSD_BACKBUFFERCOUNT) &&
                         caps == (DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX) &&
                         desc->dwBackBufferCount == 1;
    const bool offscreen =
        flags == (DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH) &&
        (caps & ~(DDSCAPS_SYSTEMMEMORY | DDSCAPS_VIDEOMEMORY)) == DDSCAPS_OFFSCREENPLAIN;
    if (!primary && !offscreen) {
        Fail(
            "IDirectDraw::CreateSurface: a description with flags 0x%X, caps 0x%X and %u back "
            "buffers is not modelled",
            flags, caps, desc->dwBackBufferCount);
    }
    if (display.mode.bpp != 8) {
        Fail("IDirectDraw::CreateSurface: only surfaces of an 8-bit display mode are modelled");
    }
    if (primary) {
        if (display.primary != nullptr) return End(use, DDERR_PRIMARYSURFACEALREADYEXISTS);
        const int n = ++display.primaries;
        SurfaceImpl* front = Register(Store().surfaces, this, Numbered("primary", n));
        SurfaceImpl* back = Register(Store().surfaces, this, Numbered("backbuffer", n));
        front->role = Role::Primary;
        back->role = Role::Back;
        back->c.refs = 0;  // held by its chain until someone asks for it
        for (SurfaceImpl* s : {front, back}) {
            s->width = display.mode.w;
            s->height = display.mode.h;
            s->pixels.resize(static_cast<std::size_t>(s->width * s->height));
            FillGarbage(*s);
        }
        front->chain = back;
        back->chain = front;
        display.primary = front;
        *out = front;
        return End(use, DD_OK);
    }
    if (desc->dwWidth == 0 || desc->dwHeight == 0 || desc->dwWidth > 16384 ||
        desc->dwHeight > 16384) {
        return End(use, DDERR_INVALIDPARAMS);
    }
    const int n = ++display.offscreens;
    SurfaceImpl* surface =
        Register(Store().surfaces, this, n == 1 ? std::string("sprite") : Numbered("surface", n));
    surface->width = static_cast<int>(desc->dwWidth);
    surface->height = static_cast<int>(desc->dwHeight);
    surface->pixels.resize(static_cast<std::size_t>(surface->width * surface->height));
    FillGarbage(*surface);
    *out = surface;
    return End(use, DD_OK);
}

HRESULT DeviceImpl::SetCooperativeLevel(HWND window, DWORD flags) {
    Enter(c, Api::DdSetCooperativeLevel);
    const Use use = Begin(Api::DdSetCooperativeLevel, c.name);
    if (use.logged()) SetDetail(use, Format("flags=0x%X", flags));
    if (use.faulted) return End(use, static_cast<HRESULT>(use.fault));
    if (flags != kModelledLevel || !IsProgramWindow(window)) {
        Fail(
            "IDirectDraw::SetCooperativeLevel: only exclusive full screen (0x11) on a window of "
            "the program is modelled (flags 0x%X)",
            flags);
    }
    DisplayState& display = Display();
    if (display.exclusiveOwner != nullptr && display.exclusiveOwner != this) {
        return End(use, DDERR_EXCLUSIVEMODEALREADYSET);
    }
    cooperative = true;
    display.exclusiveOwner = this;
    display.mode.exclusive = true;
    return End(use, DD_OK);
}

HRESULT DeviceImpl::SetDisplayMode(DWORD width, DWORD height, DWORD bits) {
    Enter(c, Api::DdSetDisplayMode);
    const Use use = Begin(Api::DdSetDisplayMode, c.name);
    if (use.logged()) SetDetail(use, Format("%ux%ux%u", width, height, bits));
    if (use.faulted) return End(use, static_cast<HRESULT>(use.fault));
    DisplayState& display = Display();
    if (display.exclusiveOwner != this) return End(use, DDERR_NOEXCLUSIVEMODE);
    for (const Common* made : display.made) {
        if (made->alive && made->kind == Kind::Surface && made->device == this) {
            Fail("IDirectDraw::SetDisplayMode while surfaces exist is not modelled");
        }
    }
    // The one mode this display model offers.
    if (width != 800 || height != 600 || bits != 8) return End(use, DDERR_INVALIDMODE);
    display.mode = host::DisplayMode{800, 600, 8, true};
    return End(use, DD_OK);
}

// ---------------------------------------------------------------------------------------------
// Between the parts

void ScreenSize(int* w, int* h) {
    *w = Display().mode.w;
    *h = Display().mode.h;
}

namespace {
SurfaceImpl& LiveSurface(const void* surface, const char* asker) {
    Common* c = Known(surface);
    if (c == nullptr || c->kind != Kind::Surface) Fail("%s: %p is not a surface", asker, surface);
    if (!c->alive) Fail("%s: use after release of %s", asker, c->name.c_str());
    return As<SurfaceImpl>(*c);
}
}  // namespace

SurfaceView ViewOfSurface(const void* surface) {
    SurfaceImpl& s = LiveSurface(surface, "GDI");
    if (s.lost) Fail("GDI drawing on %s, which is lost", s.c.name.c_str());
    return SurfaceView{s.pixels.data(), s.width, s.height, s.width};
}

const PALETTEENTRY* PrimaryPaletteEntries() {
    SurfaceImpl* primary = Display().primary;
    if (primary == nullptr || primary->palette == nullptr) return nullptr;
    return primary->palette->entries.data();
}

const char* SurfaceName(const void* surface) {
    const Common* c = Known(surface);
    return c != nullptr ? c->name.c_str() : "?";
}

void ResetDisplay() {
    DisplayState& display = Display();
    for (Common* c : display.made) {
        if (!c->alive) continue;
        c->alive = false;
        if (c->kind == Kind::Surface) {
            auto& s = As<SurfaceImpl>(*c);
            std::vector<std::uint8_t>().swap(s.pixels);
            s.dc = nullptr;  // the GDI side forgets its DCs in its own reset
        }
    }
    display = DisplayState{};
}

}  // namespace host::detail

using namespace host::detail;

HRESULT WINAPI DirectDrawCreate(GUID* driver, LPDIRECTDRAW* device, IUnknown* outer) {
    const Use use = Begin(Api::DirectDrawCreate);
    if (device == nullptr) return End(use, DDERR_INVALIDPARAMS);
    *device = nullptr;
    if (use.faulted) return End(use, static_cast<HRESULT>(use.fault));
    if (driver != nullptr || outer != nullptr) {
        Fail("DirectDrawCreate: only the default driver without an outer object is modelled");
    }
    *device = Register(Store().devices, nullptr, Numbered("device", ++Display().devices));
    static_cast<DeviceImpl*>(*device)->c.device = static_cast<DeviceImpl*>(*device);
    return End(use, DD_OK);
}

namespace host {

void SetScreenSize(int w, int h) {
    DisplayState& display = Display();
    display.screenWidth = w;
    display.screenHeight = h;
    if (display.mode.bpp != 8) {
        display.mode.w = w;
        display.mode.h = h;
    }
}

DisplayMode Mode() {
    return Display().mode;
}

const std::uint8_t* FrontBuffer() {
    SurfaceImpl* primary = Display().primary;
    return primary != nullptr ? primary->pixels.data() : nullptr;
}

const std::uint8_t* BackBuffer() {
    SurfaceImpl* primary = Display().primary;
    return primary != nullptr ? primary->chain->pixels.data() : nullptr;
}

const std::uint8_t* Pixels(IDirectDrawSurface* surface, int* pitch) {
    SurfaceImpl& s = LiveSurface(surface, "Pixels");
    if (pitch != nullptr) *pitch = s.width;
    return s.pixels.data();
}

int Width(IDirectDrawSurface* surface) {
    return LiveSurface(surface, "Width").width;
}

int Height(IDirectDrawSurface* surface) {
    return LiveSurface(surface, "Height").height;
}

std::array<PALETTEENTRY, 256> DisplayPalette() {
    SurfaceImpl* primary = Display().primary;
    if (primary == nullptr || primary->palette == nullptr) {
        Fail("DisplayPalette: no palette is attached to a primary surface");
    }
    return primary->palette->entries;
}

void LoseSurfaces() {
    for (Common* c : Display().made) {
        if (c->alive && c->kind == Kind::Surface) {
            As<SurfaceImpl>(*c).lost = true;
        }
    }
}

int Presents() {
    return Display().presents;
}

std::uint8_t GarbagePixel(int x, int y) {
    return Garbage(x, y);
}

int RefCount(const void* ddObject) {
    const Common* c = Known(ddObject);
    if (c == nullptr) Fail("RefCount: %p is not a DirectDraw object", ddObject);
    if (!c->alive) Fail("RefCount: %s was destroyed", c->name.c_str());
    return c->refs;
}

bool IsAlive(const void* ddObject) {
    if (ddObject == nullptr) return false;
    const Common* c = Known(ddObject);
    if (c == nullptr) Fail("IsAlive: %p is not a DirectDraw object", ddObject);
    return c->alive;
}

int LiveObjects() {
    int live = 0;
    for (const Common* c : Display().made) live += c->alive ? 1 : 0;
    return live;
}

}  // namespace host
