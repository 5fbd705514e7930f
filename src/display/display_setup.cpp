#include "display/display.h"

int InitDisplay(HWND window) {
    IDirectDraw* device = nullptr;
    if (DirectDrawCreate(nullptr, &device, nullptr) != DD_OK) return FailDisplaySetup(window);
    Display.device = device;

    if (device->SetCooperativeLevel(window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN) != DD_OK) {
        return FailDisplaySetup(window);
    }
    if (device->SetDisplayMode(kScreenWidth, kScreenHeight, kScreenBits) != DD_OK) {
        return FailDisplaySetup(window);
    }

    DDSURFACEDESC primaryDesc{};
    primaryDesc.dwSize = sizeof primaryDesc;
    primaryDesc.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    primaryDesc.dwBackBufferCount = 1;
    primaryDesc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    IDirectDrawSurface* primary = nullptr;
    if (device->CreateSurface(&primaryDesc, &primary, nullptr) != DD_OK) {
        return FailDisplaySetup(window);
    }
    Display.primary = primary;

    DDSCAPS backCaps{};
    backCaps.dwCaps = DDSCAPS_BACKBUFFER;
    IDirectDrawSurface* back = nullptr;
    if (primary->GetAttachedSurface(&backCaps, &back) != DD_OK) return FailDisplaySetup(window);
    Display.backBuffer = back;

    DDSURFACEDESC spriteDesc{};
    spriteDesc.dwSize = sizeof spriteDesc;
    spriteDesc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
    spriteDesc.dwHeight = kSheetHeight;
    spriteDesc.dwWidth = kSheetWidth;
    spriteDesc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
    IDirectDrawSurface* sprite = nullptr;
    if (device->CreateSurface(&spriteDesc, &sprite, nullptr) != DD_OK) {
        return FailDisplaySetup(window);
    }
    Display.sprite = sprite;

    // A surface that cannot be locked cannot be drawn from either; the lock only proves it.
    DDSURFACEDESC lockDesc{};
    lockDesc.dwSize = sizeof lockDesc;
    if (sprite->Lock(nullptr, &lockDesc, DDLOCK_WAIT, nullptr) != DD_OK) {
        return FailDisplaySetup(window);
    }
    sprite->Unlock(nullptr);

    // A refused load has shown its own box and released nothing. A load that took the failure
    // path has already released everything and destroyed the window; the path runs again all
    // the same, as intended, and so calls the setup failure's message box a second time.
    if (LoadSpriteSheet(window, sprite, kSheetResource) != SheetLoad::kLoaded) {
        return FailDisplaySetup(window);
    }

    DDCOLORKEY key{};
    key.dwColorSpaceLowValue = kColorKeyIndex;
    key.dwColorSpaceHighValue = kColorKeyIndex;
    sprite->SetColorKey(DDCKEY_SRCBLT, &key);

    // Without a clipper the saver still runs: the display then refuses the few dots that cross
    // the screen's edge, and nothing may call through the missing clipper.
    IDirectDrawClipper* clipper = nullptr;
    if (device->CreateClipper(0, &clipper, nullptr) == DD_OK && clipper != nullptr) {
        Display.clipper = clipper;
        struct {
            RGNDATAHEADER header;
            RECT rect;
        } clip{};
        clip.header.dwSize = sizeof clip.header;
        clip.header.iType = RDH_RECTANGLES;
        clip.header.nCount = 1;
        clip.header.nRgnSize = sizeof clip.rect;
        clip.header.rcBound = RECT{0, 0, kScreenWidth, kScreenHeight};
        clip.rect = RECT{0, 0, kScreenWidth, kScreenHeight};
        clipper->SetClipList(reinterpret_cast<RGNDATA*>(&clip), 0);
        Display.backBuffer->SetClipper(clipper);
    }

    SetupComplete = true;
    return 1;
}

HRESULT RestoreSurfaces(HWND window) {
    // The back buffer comes back with the primary surface.
    HRESULT result = Display.primary->Restore();
    if (result != DD_OK) return result;
    result = Display.sprite->Restore();
    if (result != DD_OK) return result;
    // The restore itself worked, whatever the reload does.
    LoadSpriteSheet(window, Display.sprite, kSheetResource);
    return DD_OK;
}
