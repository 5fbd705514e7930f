// GDI (stock objects, memory DCs, DIB sections, the copy onto a surface's DC), the resource
// calls over the "CHARA" bitmap, the module handle, the command line, lstrlenA and CoInitialize.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "host.h"
#include "platform_state.h"

#ifndef MIZUVANE_CHARA_BMP
#error "the build passes the path of resources/chara.bmp as MIZUVANE_CHARA_BMP"
#endif

namespace host::detail {
namespace {

constexpr std::uintptr_t kModule = 0x400000;
constexpr std::uintptr_t kResource = 0x410010;
constexpr std::uintptr_t kStockBase = 0x80000;  // stock brushes 0 to 5, then the 1x1 bitmap
constexpr std::uintptr_t kStockStep = 0x10;
// Only indices 0 to 5 are stock brushes, so GetStockObject fails any other index, and the slot
// after the last brush, 0x80060, is the 1x1 bitmap.
constexpr int kStockBrushes = 6;
constexpr std::uintptr_t kStockBitmap = kStockBase + kStockStep * kStockBrushes;
// Object handles are kObjectBase plus kObjectStep times the slot number counted from 1, so
// kObjectBase itself is never a handle. The whole stock range lies below it, so a stock value
// never reads as an object.
constexpr std::uintptr_t kObjectBase = 0x100000;
constexpr std::uintptr_t kObjectStep = 0x10;
// The packed DIB starts after the 14-byte file header, and a BITMAPINFOHEADER is 40 bytes; these
// are the only header sizes read here.
constexpr std::size_t kFileHeader = 14;
constexpr std::size_t kInfoHeader = 40;
// What GetCommandLineA returns until a test sets it: the program's path alone, as a start with
// no arguments has it.
constexpr const char* kDefaultCommandLine = "C:\\Windows\\System32\\mizuvane.scr";

// One table holds all three kinds, and each call checks the kind before it uses the fields that
// belong to that kind.
enum class GdiKind { Bitmap, MemoryDc, SurfaceDc };

// An entry is never erased once added, only marked dead, so a handle keeps pointing at its own
// slot until ResetGdi clears the table.
struct GdiObject {
    GdiKind kind;
    bool alive = true;
    // Bitmap: an 8-bit DIB section, rows top-down.
    int width = 0, height = 0;
    std::vector<RGBQUAD> table{};
    std::vector<std::uint8_t> pixels{};
    // The handle value of the memory DC this bitmap is selected into, or 0 when it is in none;
    // SelectObject, DeleteObject and DeleteDC read and update it.
    std::uintptr_t selectedInto = 0;
    // Memory DC: what is selected into it.
    std::uintptr_t selected = 0;
    // Surface DC: the surface it draws on.
    const void* surface = nullptr;
};

// The buffer is sized to the byte; LoadResource hands out its pointer as the resource data.
struct Bytes {
    std::unique_ptr<std::uint8_t[]> data;  // exactly size bytes, so over-reads are caught
    std::size_t size = 0;
};

// Sheet serves the bytes from the built-in file, Replaced serves what SetBitmapResource stored,
// and Removed makes the resource absent.
enum class ResourceState { Sheet, Replaced, Removed };

// Every handle and setting lives in this one static record, and ResetGdi puts all of it back to
// its starting values.
struct GdiState {
    std::vector<GdiObject> objects;
    ResourceState resource = ResourceState::Sheet;
    Bytes replacement;
    bool comInitialised = false;
    std::string commandLine = kDefaultCommandLine;
};

GdiState& Gdi() {
    static GdiState state;
    return state;
}

// bytes and resource hold equal copies of the same data, so the program's reads and any writes
// through the resource pointer leave the test copy untouched.
struct Sheet {
    bool loaded = false;
    std::vector<std::uint8_t> bytes;  // what tests compare against
    Bytes resource;                   // what the program reads
};

// The file is read once on first use and cached; later calls return the same object until the
// process ends, and ResetGdi does not reload it.
Sheet& TheSheet() {
    static Sheet sheet;
    if (sheet.loaded) return sheet;
    std::ifstream file(MIZUVANE_CHARA_BMP, std::ios::binary);
    if (!file) Fail("cannot read the sprite sheet %s", MIZUVANE_CHARA_BMP);
    const std::vector<std::uint8_t> whole{std::istreambuf_iterator<char>(file),
                                          std::istreambuf_iterator<char>()};
    // The check covers only the size and the two magic bytes; MakeDibSection checks the header
    // fields later.
    if (whole.size() < kFileHeader + kInfoHeader || whole[0] != 'B' || whole[1] != 'M') {
        Fail("%s is not a bitmap file", MIZUVANE_CHARA_BMP);
    }
    // The resource compiler stores a bitmap without the file header in front.
    sheet.bytes.assign(whole.begin() + kFileHeader, whole.end());
    sheet.resource.size = sheet.bytes.size();
    sheet.resource.data = std::make_unique<std::uint8_t[]>(sheet.resource.size);
    std::memcpy(sheet.resource.data.get(), sheet.bytes.data(), sheet.resource.size);
    sheet.loaded = true;
    return sheet;
}

// The bytes of the bitmap resource right now, or null when it is not there.
const Bytes* ResourceBytes() {
    switch (Gdi().resource) {
        case ResourceState::Sheet:
            return &TheSheet().resource;
        case ResourceState::Replaced:
            return &Gdi().replacement;
        case ResourceState::Removed:
            return nullptr;
    }
    // The switch returns in every case, so this line is reached only by a value outside the enum.
    return nullptr;
}

bool IsSheetName(LPCSTR name) {
    if (name == nullptr || IS_INTRESOURCE(name))
        return false;  // the sheet has a name, not a number
    return SameNameIgnoringCase(name, "CHARA");
}

std::uintptr_t Value(const void* handle) {
    return reinterpret_cast<std::uintptr_t>(handle);
}

// The slot comes from the handle value. For example, 0x100020 is 0x20 above the base, 0x20 / 0x10
// - 1 = 1, so it is slot 1. A value that is off the step, too large or dead gives null, so a
// deleted handle never reaches an object again.
GdiObject* Object(std::uintptr_t value) {
    if (value <= kObjectBase || (value - kObjectBase) % kObjectStep != 0) return nullptr;
    const std::size_t index = (value - kObjectBase) / kObjectStep - 1;
    if (index >= Gdi().objects.size()) return nullptr;
    GdiObject& object = Gdi().objects[index];
    return object.alive ? &object : nullptr;
}

// The handle is computed from the new size, so the first object added after a reset is 0x100010
// and the next is 0x100020.
std::uintptr_t Add(GdiObject object) {
    Gdi().objects.push_back(std::move(object));
    return kObjectBase + kObjectStep * Gdi().objects.size();
}

// The range takes in all six brushes and the stock bitmap, and only values on the step count.
bool IsStock(std::uintptr_t value) {
    return value >= kStockBase && value <= kStockBitmap && (value - kStockBase) % kStockStep == 0;
}

// An 8-bit DIB section from packed DIB bytes, or nothing when the bytes do not hold one. Only
// the sheet's own format is modelled: any other header, depth or compression loads nothing.
bool MakeDibSection(const Bytes& bytes, GdiObject* bitmap) {
    // A source shorter than the info header is rejected before the memcpy reads the 40 header
    // bytes.
    if (bytes.size < kInfoHeader) return false;
    const std::uint8_t* p = bytes.data.get();
    BITMAPINFOHEADER header;
    std::memcpy(&header, p, sizeof header);
    if (header.biSize != kInfoHeader || header.biPlanes != 1 || header.biBitCount != 8 ||
        header.biCompression != BI_RGB) {
        return false;
    }
    // The most negative height is rejected because negating it to get a top-down height would
    // overflow LONG.
    if (header.biWidth <= 0 || header.biHeight == 0 ||
        header.biHeight == std::numeric_limits<LONG>::min() || header.biClrUsed > 256) {
        return false;
    }
    // A biClrUsed of 0 means a full table of 256 entries; any value from 1 to 256 is taken as it
    // stands.
    const std::size_t colours = header.biClrUsed == 0 ? 256 : header.biClrUsed;
    const bool bottomUp = header.biHeight > 0;
    const auto width = static_cast<std::size_t>(header.biWidth);
    const auto height = static_cast<std::size_t>(bottomUp ? header.biHeight : -header.biHeight);
    // Each stored row is padded to a multiple of 4 bytes. A width of 5 gives (5+3)/4*4 = 8, and a
    // width of 8 stays 8.
    const std::size_t stride = (width + 3) / 4 * 4;
    const std::size_t bitsAt = kInfoHeader + colours * sizeof(RGBQUAD);
    // The check divides instead of multiplying stride by height, so a huge height cannot overflow;
    // excess trailing bytes are allowed.
    if (bytes.size < bitsAt || (bytes.size - bitsAt) / stride < height) return false;

    bitmap->kind = GdiKind::Bitmap;
    bitmap->width = static_cast<int>(width);
    bitmap->height = static_cast<int>(height);
    bitmap->table.resize(colours);
    std::memcpy(bitmap->table.data(), p + kInfoHeader, colours * sizeof(RGBQUAD));
    bitmap->pixels.resize(width * height);
    for (std::size_t row = 0; row < height; ++row) {
        // A positive biHeight stores the bottom row first. With height 4, output row 0 reads
        // stored row 3, so the pixels always end up top-down.
        const std::size_t stored = bottomUp ? height - 1 - row : row;
        std::memcpy(&bitmap->pixels[row * width], p + bitsAt + stored * stride, width);
    }
    return true;
}

// GDI matches colours, not indices: each source colour goes to the first palette index that
// holds it among 1 to 254, else to the nearest colour; index 255 never comes back.
std::array<std::uint8_t, 256> ColourMap(const std::vector<RGBQUAD>& table,
                                        const PALETTEENTRY* palette) {
    // Entries past the end of the bitmap's own table are matched as black, so every one of the 256
    // source indices has a slot in the map.
    std::array<std::uint8_t, 256> map{};
    for (std::size_t i = 0; i < map.size(); ++i) {
        const RGBQUAD colour = i < table.size() ? table[i] : RGBQUAD{0, 0, 0, 0};
        int best = -1;
        // The exact search starts at 1 and stops at the first hit, so when two palette entries
        // hold the same colour the lower index wins, and index 0 is never chosen by an exact
        // match.
        for (int k = 1; k <= 254 && best < 0; ++k) {
            const PALETTEENTRY& e = palette[k];
            if (e.peRed == colour.rgbRed && e.peGreen == colour.rgbGreen &&
                e.peBlue == colour.rgbBlue) {
                best = k;
            }
        }
        // The nearest-colour fallback also looks at index 0. Its distance is squared RGB distance,
        // so red 10 off and blue 3 off gives 100 + 9 = 109.
        if (best < 0) {
            long bestDistance = std::numeric_limits<long>::max();
            for (int k = 0; k <= 254; ++k) {
                const PALETTEENTRY& e = palette[k];
                const long dr = long{e.peRed} - colour.rgbRed;
                const long dg = long{e.peGreen} - colour.rgbGreen;
                const long db = long{e.peBlue} - colour.rgbBlue;
                const long distance = dr * dr + dg * dg + db * db;
                // The comparison is strict, so on a tie the lowest index keeps its place.
                if (distance < bestDistance) {
                    bestDistance = distance;
                    best = k;
                }
            }
        }
        map[i] = static_cast<std::uint8_t>(best);
    }
    return map;
}

}  // namespace

// The DC stores only the surface pointer; StretchBlt later asks the surface for its pixels through
// ViewOfSurface.
HDC NewSurfaceDc(const void* surface) {
    GdiObject dc{GdiKind::SurfaceDc};
    dc.surface = surface;
    return reinterpret_cast<HDC>(Add(std::move(dc)));
}

// Only a surface DC is ended here; a stale handle or a handle of another kind is ignored without
// error.
void EndSurfaceDc(HDC dc) {
    GdiObject* object = Object(Value(dc));
    if (object != nullptr && object->kind == GdiKind::SurfaceDc) object->alive = false;
}

// Emptying the table also resets handle numbering, so handles from before a reset may be reused by
// new objects.
void ResetGdi() {
    GdiState& state = Gdi();
    state.objects.clear();
    state.resource = ResourceState::Sheet;
    state.replacement = Bytes{};
    state.comInitialised = false;
    state.commandLine = kDefaultCommandLine;
}

}  // namespace host::detail

namespace host {

// A NUL is refused because GetCommandLineA hands out a C string, and the program would see the
// line cut short at the NUL.
void SetCommandLine(std::string_view line) {
    if (line.find('\0') != std::string_view::npos)
        detail::Fail("SetCommandLine: a NUL in the line");
    detail::Gdi().commandLine = std::string(line);
}

}  // namespace host

using namespace host::detail;

// ---------------------------------------------------------------------------------------------
// KERNEL32

HMODULE WINAPI GetModuleHandleA(LPCSTR moduleName) {
    // Every entry point starts with Begin and returns through End; when the use is marked faulted,
    // the call returns its failure value before any argument is checked.
    const Use use = Begin(Api::GetModuleHandleA);
    if (use.faulted) return End(use, static_cast<HMODULE>(nullptr));
    // A null name means the calling program's own module, which is the only one with a handle
    // here.
    if (moduleName != nullptr) Fail("GetModuleHandleA: only the program's own module is modelled");
    return End(use, reinterpret_cast<HMODULE>(kModule));
}

HRSRC WINAPI FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) {
    const Use use = Begin(Api::FindResourceA);
    // Integer IDs are logged as numbers, because an IS_INTRESOURCE pointer must not be read as a
    // string.
    if (use.logged()) {
        SetDetail(use, name == nullptr || IS_INTRESOURCE(name)
                           ? Format("name=#%zu", static_cast<std::size_t>(Value(name)))
                           : Format("name=%s", name));
    }
    if (use.faulted) return End(use, static_cast<HRSRC>(nullptr));
    if (module != nullptr && Value(module) != kModule) Fail("FindResourceA in another module");
    // RT_BITMAP is an integer ID, so the pointer comparison matches only that exact value.
    if (type != RT_BITMAP) Fail("FindResourceA: only bitmap resources are modelled");
    // A wrong name and a removed resource both give null, just as when a resource is not found; a
    // replaced resource is still found under the sheet's name.
    if (!IsSheetName(name) || ResourceBytes() == nullptr) {
        return End(use, static_cast<HRSRC>(nullptr));
    }
    return End(use, reinterpret_cast<HRSRC>(kResource));
}

HGLOBAL WINAPI LoadResource(HMODULE module, HRSRC resource) {
    const Use use = Begin(Api::LoadResource);
    if (use.faulted) return End(use, static_cast<HGLOBAL>(nullptr));
    if (module != nullptr && Value(module) != kModule) Fail("LoadResource in another module");
    // kResource is the only handle FindResourceA ever returns, so any other value means the caller
    // did not get it from there.
    if (Value(resource) != kResource) Fail("LoadResource with a handle FindResourceA did not give");
    const Bytes* bytes = ResourceBytes();
    if (bytes == nullptr) return End(use, static_cast<HGLOBAL>(nullptr));
    // An empty replacement still has a non-null buffer from make_unique, so it loads as a pointer
    // whose size is 0.
    return End(use, static_cast<HGLOBAL>(bytes->data.get()));
}

LPVOID WINAPI LockResource(HGLOBAL data) {
    const Use use = Begin(Api::LockResource);
    if (use.faulted) return End(use, static_cast<LPVOID>(nullptr));
    // A loaded resource is its bytes; locking only hands the pointer on.
    return End(use, static_cast<LPVOID>(data));
}

DWORD WINAPI SizeofResource(HMODULE module, HRSRC resource) {
    const Use use = Begin(Api::SizeofResource);
    // Here the faulted result is the fault value itself rather than a fixed 0.
    if (use.faulted) return End(use, static_cast<DWORD>(use.fault));
    if (module != nullptr && Value(module) != kModule) Fail("SizeofResource in another module");
    if (Value(resource) != kResource)
        Fail("SizeofResource with a handle FindResourceA did not give");
    const Bytes* bytes = ResourceBytes();
    return End(use, bytes != nullptr ? static_cast<DWORD>(bytes->size) : DWORD{0});
}

LPSTR WINAPI GetCommandLineA() {
    const Use use = Begin(Api::GetCommandLineA);
    if (use.faulted) Fail("GetCommandLineA cannot fail");
    // The process's one copy: the same pointer on every call, valid for the whole run.
    return End(use, Gdi().commandLine.data());
}

int WINAPI lstrlenA(LPCSTR text) {
    const Use use = Begin(Api::lstrlenA);
    if (use.faulted) return End(use, static_cast<int>(use.fault));
    // A null pointer counts as length 0 instead of being read.
    return End(use, text != nullptr ? static_cast<int>(std::strlen(text)) : 0);
}

// ---------------------------------------------------------------------------------------------
// USER32's bitmap loading

HANDLE WINAPI LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int cx, int cy, UINT load) {
    const Use use = Begin(Api::LoadImageA);
    if (use.logged() && name != nullptr && !IS_INTRESOURCE(name)) {
        SetDetail(use, Format("name=%s", name));
    }
    if (use.faulted) return End(use, static_cast<HANDLE>(nullptr));
    // Without a module a name could only be one of the system's numbered images.
    if (instance == nullptr) return End(use, static_cast<HANDLE>(nullptr));
    if (Value(instance) != kModule) Fail("LoadImageA: images of another module are not modelled");
    // The flags must be exactly LR_CREATEDIBSECTION; any other flag, alone or added to it, stops
    // the run.
    if (type != IMAGE_BITMAP || cx != 0 || cy != 0 || load != LR_CREATEDIBSECTION) {
        Fail("LoadImageA: only a bitmap at its own size as a DIB section is modelled");
    }
    const Bytes* bytes = ResourceBytes();
    if (!IsSheetName(name) || bytes == nullptr) return End(use, static_cast<HANDLE>(nullptr));
    GdiObject bitmap{GdiKind::Bitmap};
    // The resource may be found but in a format MakeDibSection does not accept, as with replaced
    // bytes; LoadImageA then returns null.
    if (!MakeDibSection(*bytes, &bitmap)) return End(use, static_cast<HANDLE>(nullptr));
    return End(use, reinterpret_cast<HANDLE>(Add(std::move(bitmap))));
}

// ---------------------------------------------------------------------------------------------
// GDI32

HGDIOBJ WINAPI GetStockObject(int object) {
    const Use use = Begin(Api::GetStockObject);
    if (use.logged()) SetDetail(use, Format("%d", object));
    if (use.faulted) return End(use, static_cast<HGDIOBJ>(nullptr));
    // Other stock indices, such as pens or fonts, are treated as uses the model does not cover,
    // not as failures.
    if (object < 0 || object >= kStockBrushes) {
        Fail("GetStockObject: only the stock brushes are modelled, not %d", object);
    }
    // Index 2, for example, gives 0x80000 + 0x10 * 2 = 0x80020.
    return End(use,
               reinterpret_cast<HGDIOBJ>(kStockBase + kStockStep * static_cast<unsigned>(object)));
}

HDC WINAPI CreateCompatibleDC(HDC dc) {
    const Use use = Begin(Api::CreateCompatibleDC);
    if (use.faulted) return End(use, static_cast<HDC>(nullptr));
    if (dc != nullptr) Fail("CreateCompatibleDC: only DCs compatible with the screen are modelled");
    GdiObject memory{GdiKind::MemoryDc};
    // The first SelectObject on this DC therefore returns kStockBitmap, and selecting that value
    // back releases the bitmap.
    memory.selected = kStockBitmap;  // a new memory DC holds a 1x1 monochrome bitmap
    return End(use, reinterpret_cast<HDC>(Add(std::move(memory))));
}

HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ object) {
    const Use use = Begin(Api::SelectObject);
    if (use.faulted) return End(use, static_cast<HGDIOBJ>(nullptr));
    GdiObject* target = Object(Value(dc));
    if (target == nullptr) return End(use, static_cast<HGDIOBJ>(nullptr));
    if (target->kind != GdiKind::MemoryDc) Fail("SelectObject into a surface's DC is not modelled");
    const std::uintptr_t value = Value(object);
    const std::uintptr_t previous = target->selected;
    // Selecting the stock bitmap needs no bookkeeping of its own; the previous bitmap is released
    // below.
    if (value == kStockBitmap) {
        // Taking the bitmap out again: the default bitmap goes back in.
    } else if (IsStock(value)) {
        Fail("SelectObject: only bitmaps are modelled");
    } else {
        GdiObject* bitmap = Object(value);
        if (bitmap == nullptr) return End(use, static_cast<HGDIOBJ>(nullptr));
        if (bitmap->kind != GdiKind::Bitmap) Fail("SelectObject: only bitmaps are modelled");
        // A bitmap can be selected into one DC at a time.
        if (bitmap->selectedInto != 0 && bitmap->selectedInto != Value(dc)) {
            return End(use, static_cast<HGDIOBJ>(nullptr));
        }
        bitmap->selectedInto = Value(dc);
    }
    // Selecting the bitmap that is already selected keeps its link. Object gives null for
    // kStockBitmap, so a previous stock value releases nothing.
    if (previous != value) {
        if (GdiObject* old = Object(previous); old != nullptr) old->selectedInto = 0;
    }
    // The DC is looked up again before the new selection is stored.
    target = Object(Value(dc));
    target->selected = value;
    return End(use, reinterpret_cast<HGDIOBJ>(previous));
}

BOOL WINAPI StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX,
                       int sourceY, int sourceWidth, int sourceHeight, DWORD rop) {
    const Use use = Begin(Api::StretchBlt);
    if (use.logged()) {
        SetDetail(use, Format("(%d,%d) %dx%d from (%d,%d) %dx%d rop=0x%X", x, y, width, height,
                              sourceX, sourceY, sourceWidth, sourceHeight, rop));
    }
    if (use.faulted) return End(use, static_cast<BOOL>(use.fault));
    if (rop != SRCCOPY) Fail("StretchBlt: raster operation 0x%X is not modelled", rop);
    // Equal sizes make this a plain copy; negative sizes, which would mirror the image, stop the
    // run.
    if (width != sourceWidth || height != sourceHeight || width < 0 || height < 0) {
        Fail("StretchBlt: only 1:1 copies are modelled (%dx%d from %dx%d)", width, height,
             sourceWidth, sourceHeight);
    }
    const GdiObject* to = Object(Value(dest));
    const GdiObject* from = Object(Value(source));
    // A dead or unknown handle on either side fails the copy and leaves the surface untouched.
    if (to == nullptr || from == nullptr) return End(use, FALSE);
    if (to->kind != GdiKind::SurfaceDc || from->kind != GdiKind::MemoryDc) {
        Fail("StretchBlt: only a copy from a memory DC onto a surface's DC is modelled");
    }
    const GdiObject* bitmap = Object(from->selected);
    if (bitmap == nullptr) Fail("StretchBlt: the memory DC holds no DIB section");
    const PALETTEENTRY* palette = PrimaryPaletteEntries();
    if (palette == nullptr) {
        Fail(
            "StretchBlt onto %s: no palette is attached to the primary surface, so the colours "
            "it would match are not modelled",
            SurfaceName(to->surface));
    }
    const SurfaceView view = ViewOfSurface(to->surface);
    // The map is rebuilt on each call from the palette as it is now, so a palette change shows up
    // on the next copy.
    const std::array<std::uint8_t, 256> map = ColourMap(bitmap->table, palette);

    // Clipped to the bitmap on one side and to the surface on the other.
    int left = std::max({0, -x, -sourceX});
    int top = std::max({0, -y, -sourceY});
    const int right = std::min({width, view.width - x, bitmap->width - sourceX});
    const int bottom = std::min({height, view.height - y, bitmap->height - sourceY});
    // Each row writes at the surface's pitch, which can be larger than its width, and reads at the
    // bitmap width, since pixels are stored with no padding.
    for (int row = top; row < bottom; ++row) {
        const std::uint8_t* in =
            &bitmap->pixels[static_cast<std::size_t>((sourceY + row) * bitmap->width + sourceX)];
        std::uint8_t* out = &view.pixels[static_cast<std::size_t>((y + row) * view.pitch + x)];
        for (int col = left; col < right; ++col) out[col] = map[in[col]];
    }
    return End(use, TRUE);
}

BOOL WINAPI DeleteObject(HGDIOBJ object) {
    const Use use = Begin(Api::DeleteObject);
    if (use.faulted) return End(use, static_cast<BOOL>(use.fault));
    const std::uintptr_t value = Value(object);
    // A stock object is never deleted, but the call still reports success.
    if (IsStock(value)) return End(use, TRUE);  // harmless, and nothing is deleted
    GdiObject* target = Object(value);
    if (target == nullptr) return End(use, FALSE);
    if (target->kind != GdiKind::Bitmap) Fail("DeleteObject on a DC: DeleteDC or ReleaseDC it");
    // A bitmap still selected into a DC is not deleted.
    if (target->selectedInto != 0) return End(use, FALSE);
    target->alive = false;
    // Swapping with an empty vector frees the pixel memory now, while the slot stays behind so its
    // handle stays dead.
    std::vector<std::uint8_t>().swap(target->pixels);
    return End(use, TRUE);
}

BOOL WINAPI DeleteDC(HDC dc) {
    const Use use = Begin(Api::DeleteDC);
    if (use.faulted) return End(use, static_cast<BOOL>(use.fault));
    GdiObject* target = Object(Value(dc));
    if (target == nullptr) return End(use, FALSE);
    if (target->kind == GdiKind::SurfaceDc) Fail("DeleteDC on a surface's DC: ReleaseDC it");
    if (target->kind != GdiKind::MemoryDc) Fail("DeleteDC on a bitmap");
    // The bitmap it held is free to be deleted now.
    if (GdiObject* held = Object(target->selected); held != nullptr) held->selectedInto = 0;
    Object(Value(dc))->alive = false;
    return End(use, TRUE);
}

// ---------------------------------------------------------------------------------------------
// OLE32

HRESULT WINAPI CoInitialize(LPVOID reserved) {
    const Use use = Begin(Api::CoInitialize);
    if (use.faulted) return End(use, static_cast<HRESULT>(use.fault));
    if (reserved != nullptr) Fail("CoInitialize: the argument is reserved and must be null");
    // The first call gives S_OK and each later one S_FALSE; nothing here clears the flag except
    // ResetGdi.
    const bool first = !Gdi().comInitialised;
    Gdi().comInitialised = true;
    return End(use, first ? S_OK : S_FALSE);
}

namespace host {

// Bitmaps and memory DCs that are still alive are counted; surface DCs are left out because
// EndSurfaceDc ends them rather than the program.
int LiveGdiObjects() {
    int live = 0;
    for (const GdiObject& object : Gdi().objects) {
        live += object.alive && object.kind != GdiKind::SurfaceDc ? 1 : 0;
    }
    return live;
}

void SetBitmapResource(std::vector<std::uint8_t> bytes) {
    GdiState& state = Gdi();
    state.resource = ResourceState::Replaced;
    state.replacement.size = bytes.size();
    // The bytes are copied into a buffer of exactly their size, so reads past the replacement's
    // end fall outside it.
    state.replacement.data = std::make_unique<std::uint8_t[]>(bytes.size());
    if (!bytes.empty()) std::memcpy(state.replacement.data.get(), bytes.data(), bytes.size());
}

// Until SetBitmapResource or ResetGdi, FindResourceA and LoadImageA return null and SizeofResource
// returns 0.
void RemoveBitmapResource() {
    Gdi().resource = ResourceState::Removed;
    Gdi().replacement = Bytes{};
}

// These are the sheet's bytes after the file header, the same bytes the program loads while no
// replacement is set.
const std::vector<std::uint8_t>& SheetBytes() {
    return TheSheet().bytes;
}

const char* SheetPath() {
    return MIZUVANE_CHARA_BMP;
}

}  // namespace host
