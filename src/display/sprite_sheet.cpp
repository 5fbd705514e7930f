#include <cstdint>
#include <cstring>

#include "display/display.h"

bool PaletteBuilt = false;

namespace {

SheetLoad SetupFailed(HWND window) {
    FailDisplaySetup(window);
    return SheetLoad::kSetupFailed;
}

void ShowLoaderMessage(HWND window, const wchar_t* text) {
    MessageBoxW(window, text, kCaption, MB_OK);
}

// A resource that is too short for what its header says it holds is as unusable as one that
// cannot be read: nothing may be read past its end.
bool HoldsWholeBitmap(const BITMAPINFOHEADER& header, DWORD size) {
    if (header.biWidth <= 0 || header.biHeight <= 0) return false;
    const std::int64_t stride = ((std::int64_t{header.biWidth} * 8 + 31) / 32) * 4;
    const std::int64_t needed =
        std::int64_t{kSheetPixelsOffset} + stride * std::int64_t{header.biHeight};
    return needed <= std::int64_t{size};
}

}  // namespace

SheetLoad LoadSpriteSheet(HWND window, IDirectDrawSurface* surface, const char* resourceName) {
    HRSRC resource = FindResourceA(nullptr, resourceName, RT_BITMAP);
    if (resource == nullptr) return SetupFailed(window);

    HGLOBAL loaded = LoadResource(nullptr, resource);
    const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
    const DWORD size = bytes != nullptr ? SizeofResource(nullptr, resource) : 0;
    BITMAPINFOHEADER header{};
    if (size >= kSheetPixelsOffset) std::memcpy(&header, bytes, sizeof header);
    if (bytes == nullptr || size < kSheetPixelsOffset || !HoldsWholeBitmap(header, size)) {
        ShowLoaderMessage(window, L"リソースをロードできません");
        return SetupFailed(window);
    }

    if (!PaletteBuilt) {
        PaletteBuilt = true;
        if (header.biSize != kBitmapHeaderSize) return SetupFailed(window);

        // 256 entries whatever biClrUsed says; the RGBQUAD's reserved byte is dropped.
        const auto* table = static_cast<const BYTE*>(bytes) + kBitmapHeaderSize;
        PALETTEENTRY entries[kPaletteEntries];
        for (DWORD k = 0; k < kPaletteEntries; ++k) {
            RGBQUAD quad;
            std::memcpy(&quad, table + k * sizeof quad, sizeof quad);
            entries[k] = PALETTEENTRY{quad.rgbRed, quad.rgbGreen, quad.rgbBlue, 0};
        }
        IDirectDrawPalette* palette = nullptr;
        if (Display.device->CreatePalette(DDPCAPS_8BIT, entries, &palette, nullptr) != DD_OK) {
            return SetupFailed(window);
        }
        Display.palette = palette;
        if (Display.primary->SetPalette(Display.palette) != DD_OK) {
            return SetupFailed(window);
        }
    }

    auto bitmap = static_cast<HBITMAP>(LoadImageA(GetModuleHandleA(nullptr), resourceName,
                                                  IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    if (bitmap == nullptr) {
        ShowLoaderMessage(window, L"画像のローディングに失敗");
        return SheetLoad::kRefused;
    }

    HDC memory = CreateCompatibleDC(nullptr);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    // Take the bitmap out of the memory context before deleting either: a bitmap still
    // selected into a context cannot be deleted, and both would leak at every reload.
    const auto releaseGdi = [&] {
        SelectObject(memory, previous);
        DeleteObject(bitmap);
        DeleteDC(memory);
    };

    HDC target = nullptr;
    if (surface->GetDC(&target) != DD_OK) {
        ShowLoaderMessage(window, L"デバイスコンテキストの取得に失敗");
        releaseGdi();
        return SheetLoad::kRefused;
    }
    StretchBlt(target, 0, 0, header.biWidth, header.biHeight, memory, 0, 0, header.biWidth,
               header.biHeight, SRCCOPY);
    surface->ReleaseDC(target);
    releaseGdi();
    return SheetLoad::kLoaded;
}
