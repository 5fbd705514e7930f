// The floor: an exclusive full-screen 800 x 600 x 8 DirectDraw program that clears its back buffer
// and flips on a 50 ms timer, and ends like the saver on a key or a left or right button press.
// Under Wine no such program costs less, so the saver's long-run cost is measured against it.
//
// With the argument "pattern" it draws every palette entry as a cell of a 16 x 16 grid instead of
// the plain clear, so that a screenshot shows where the picture lies and which colours come out.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <ddraw.h>

#include <cstdint>
#include <cstring>

namespace {

constexpr int32_t kWidth = 800;
constexpr int32_t kHeight = 600;
constexpr int32_t kDepth = 8;
constexpr UINT kTimerId = 1;
constexpr UINT kPeriodMs = 50;
// The plain clear uses palette index 1, which is (128, 0, 0): a colour no desktop shows by chance.
constexpr DWORD kClearIndex = 1;
// Pattern cells: 16 columns of 50 pixels, 16 rows of 37 pixels; the 8 rows below stay index 0.
constexpr int32_t kCellWidth = 50;
constexpr int32_t kCellHeight = 37;

const char kClassName[] = "MizuvaneFloor";

IDirectDraw* g_device = nullptr;
IDirectDrawSurface* g_primary = nullptr;
IDirectDrawSurface* g_back = nullptr;
IDirectDrawPalette* g_palette = nullptr;
bool g_pattern = false;

// Entry 0 is black and entry 1 is (128, 0, 0); every other entry i is (i, 255 - i, 37 i mod 256),
// so that no two entries share a colour.
PALETTEENTRY PaletteColour(int32_t i) {
    PALETTEENTRY e{};
    if (i == 1) {
        e.peRed = 128;
    } else if (i != 0) {
        e.peRed = static_cast<BYTE>(i);
        e.peGreen = static_cast<BYTE>(255 - i);
        e.peBlue = static_cast<BYTE>((i * 37) & 0xFF);
    }
    return e;
}

void ReleaseDisplay() {
    // The back buffer belongs to the primary's flip chain and goes with it.
    if (g_palette != nullptr) {
        g_palette->Release();
        g_palette = nullptr;
    }
    if (g_primary != nullptr) {
        g_primary->Release();
        g_primary = nullptr;
        g_back = nullptr;
    }
    if (g_device != nullptr) {
        g_device->RestoreDisplayMode();
        g_device->Release();
        g_device = nullptr;
    }
}

bool InitDisplay(HWND window) {
    if (DirectDrawCreate(nullptr, &g_device, nullptr) != DD_OK) return false;
    if (g_device->SetCooperativeLevel(window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN) != DD_OK) {
        return false;
    }
    if (g_device->SetDisplayMode(kWidth, kHeight, kDepth) != DD_OK) return false;

    DDSURFACEDESC desc;
    std::memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    desc.dwBackBufferCount = 1;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    if (g_device->CreateSurface(&desc, &g_primary, nullptr) != DD_OK) return false;

    DDSCAPS caps{};
    caps.dwCaps = DDSCAPS_BACKBUFFER;
    if (g_primary->GetAttachedSurface(&caps, &g_back) != DD_OK) return false;

    PALETTEENTRY entries[256];
    for (int32_t i = 0; i < 256; ++i) entries[i] = PaletteColour(i);
    if (g_device->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, entries, &g_palette, nullptr) !=
        DD_OK) {
        return false;
    }
    return g_primary->SetPalette(g_palette) == DD_OK;
}

void Fill(int32_t left, int32_t top, int32_t right, int32_t bottom, DWORD index) {
    RECT rect{left, top, right, bottom};
    DDBLTFX fx;
    std::memset(&fx, 0, sizeof fx);
    fx.dwSize = sizeof fx;
    fx.dwFillColor = index;
    g_back->Blt(&rect, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
}

void DrawFrame() {
    if (g_primary == nullptr) return;
    if (g_pattern) {
        Fill(0, 0, kWidth, kHeight, 0);
        for (int32_t i = 0; i < 256; ++i) {
            const int32_t left = (i % 16) * kCellWidth;
            const int32_t top = (i / 16) * kCellHeight;
            Fill(left, top, left + kCellWidth, top + kCellHeight, static_cast<DWORD>(i));
        }
    } else {
        Fill(0, 0, kWidth, kHeight, kClearIndex);
    }
    HRESULT result = g_primary->Flip(nullptr, DDFLIP_WAIT);
    if (result == DDERR_SURFACELOST && g_primary->Restore() == DD_OK) {
        g_primary->Flip(nullptr, DDFLIP_WAIT);
    }
}

void Dismiss() {
    ReleaseDisplay();
    PostQuitMessage(0);
}

LRESULT CALLBACK FloorWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_CREATE:
        case WM_ACTIVATE:
            return 0;
        case WM_TIMER:
            DrawFrame();
            return 0;
        case WM_DESTROY:
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
            Dismiss();
            return 0;
        default:
            return DefWindowProcA(window, message, wparam, lparam);
    }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR command_line, int show) {
    g_pattern = std::strstr(command_line, "pattern") != nullptr;

    WNDCLASSA wc{};
    wc.lpfnWndProc = FloorWndProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = kClassName;
    if (RegisterClassA(&wc) == 0) return 1;

    HWND window = CreateWindowExA(WS_EX_TOPMOST, kClassName, kClassName, WS_POPUP, 0, 0,
                                  GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                                  nullptr, nullptr, instance, nullptr);
    if (window == nullptr) return 1;
    ShowWindow(window, show);
    ShowCursor(FALSE);
    SetTimer(window, kTimerId, kPeriodMs, nullptr);
    UpdateWindow(window);
    if (!InitDisplay(window)) {
        ReleaseDisplay();
        DestroyWindow(window);
        return 2;
    }

    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) != 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    KillTimer(window, kTimerId);
    return static_cast<int>(msg.wParam);
}
