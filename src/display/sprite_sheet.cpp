#include <cstdint>
#include <cstring>

#include "display/display.h"

bool PaletteBuilt = false;

namespace {

constexpr DWORD kHeaderSize = 40;
constexpr DWORD kPaletteEntries = 256;
constexpr DWORD kColorTableBytes = kPaletteEntries * 4;

int ShowLoaderMessage(HWND window, const wchar_t* text) {
    MessageBoxW(window, text, kCaption, MB_OK);
    return 0;
}

// A resource that is too short for what its header says it holds is as unusable as one that
// cannot be read: nothing may be read past its end.
bool HoldsWholeBitmap(const BITMAPINFOHEADER& header, DWORD size) {
    if (header.biWidth <= 0 || header.biHeight <= 0) return false;
    const std::int64_t stride = ((std::int64_t{header.biWidth} * 8 + 31) / 32) * 4;
    const std::int64_t needed =
        std::int64_t{kHeaderSize} + kColorTableBytes + stride * std::int64_t{header.biHeight};
    return needed <= std::int64_t{size};
}

}  // namespace

int LoadSpriteSheet(HWND window, IDirectDrawSurface* surface, const char* resourceName) {
    HRSRC resource = FindResourceA(nullptr, resourceName, RT_BITMAP);
    if (resource == nullptr) return FailDisplaySetup(window);

    HGLOBAL loaded = LoadResource(nullptr, resource);
    const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
    const DWORD size = bytes != nullptr ? SizeofResource(nullptr, resource) : 0;
    BITMAPINFOHEADER header{};
    if (size >= kHeaderSize + kColorTableBytes) std::memcpy(&header, bytes, sizeof header);
    if (bytes == nullptr || size < kHeaderSize + kColorTableBytes ||
        !HoldsWholeBitmap(header, size)) {
        ShowLoaderMessage(window, L"リソースをロードできません");
        return FailDisplaySetup(window);
    }

    if (!PaletteBuilt) {
        PaletteBuilt = true;
        if (header.biSize != kHeaderSize) return FailDisplaySetup(window);

        // 256 entries whatever biClrUsed says; the RGBQUAD's reserved byte is dropped.
        const auto* table = static_cast<const BYTE*>(bytes) + kHeaderSize;
        PALETTEENTRY entries[kPaletteEntries];
        for (DWORD k = 0; k < kPaletteEntries; ++k) {
            RGBQUAD quad;
            std::memcpy(&quad, table + k * sizeof quad, sizeof quad);
            entries[k] = PALETTEENTRY{quad.rgbRed, quad.rgbGreen, quad.rgbBlue, 0};
        }
        IDirectDrawPalette* palette = nullptr;
        if (Display.device->CreatePalette(DDPCAPS_8BIT, entries, &palette, nullptr) != DD_OK) {
            return FailDisplaySetup(window);
        }
        Display.palette = palette;
        if (Display.primary->SetPalette(Display.palette) != DD_OK) {
            return FailDisplaySetup(window);
        }
    }

    auto bitmap = static_cast<HBITMAP>(LoadImageA(GetModuleHandleA(nullptr), resourceName,
                                                  IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    if (bitmap == nullptr) return ShowLoaderMessage(window, L"画像のローディングに失敗");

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
        return 0;
    }
    StretchBlt(target, 0, 0, header.biWidth, header.biHeight, memory, 0, 0, header.biWidth,
               header.biHeight, SRCCOPY);
    surface->ReleaseDC(target);
    releaseGdi();
    return 1;
}
