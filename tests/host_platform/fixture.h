// What the host platform's own tests share: a fresh platform with one window whose procedure
// records what reaches it, and a display set up the way the saver sets it up.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host.h"
#include "win32.h"

namespace host_test {

struct Received {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// Everything the test window's procedure saw, and how it answers: by default as the default
// processing does, unless the test gives an answer of its own.
inline std::vector<Received> received;
inline std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT*)> answer;

inline LRESULT CALLBACK TestProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    received.push_back(Received{message, wParam, lParam});
    LRESULT result = 0;
    if (answer && answer(window, message, wParam, lParam, &result)) return result;
    return DefWindowProcA(window, message, wParam, lParam);
}

inline std::vector<UINT> Messages() {
    std::vector<UINT> out;
    for (const Received& r : received) out.push_back(r.message);
    return out;
}

inline HWND MakeWindow(const char* name = "Test") {
    WNDCLASSA wc{};
    wc.lpfnWndProc = TestProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
    wc.lpszClassName = name;
    RegisterClassA(&wc);
    return CreateWindowExA(WS_EX_TOPMOST, name, name, WS_POPUP, 0, 0, 1024, 768, nullptr, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
}

class PlatformTest : public ::testing::Test {
protected:
    void SetUp() override {
        host::Reset();
        received.clear();
        answer = nullptr;
    }
    void TearDown() override { answer = nullptr; }
};

// The display as the saver leaves it after setup: exclusive 800 x 600 x 8, a primary with its
// back buffer, an 800 x 220 offscreen surface keyed on index 1, a clipper covering the screen.
class DisplayTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        window = MakeWindow();
        ASSERT_EQ(DirectDrawCreate(nullptr, &device, nullptr), DD_OK);
        ASSERT_EQ(device->SetCooperativeLevel(window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN), DD_OK);
        ASSERT_EQ(device->SetDisplayMode(800, 600, 8), DD_OK);
        DDSURFACEDESC desc{};
        desc.dwSize = sizeof desc;
        desc.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
        desc.dwBackBufferCount = 1;
        desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
        ASSERT_EQ(device->CreateSurface(&desc, &primary, nullptr), DD_OK);
        DDSCAPS caps{DDSCAPS_BACKBUFFER};
        ASSERT_EQ(primary->GetAttachedSurface(&caps, &back), DD_OK);
        sprite = MakeOffscreen(800, 220);
        DDCOLORKEY key{1, 1};
        ASSERT_EQ(sprite->SetColorKey(DDCKEY_SRCBLT, &key), DD_OK);
        ASSERT_EQ(device->CreateClipper(0, &clipper, nullptr), DD_OK);
        SetClip(RECT{0, 0, 800, 600});
        ASSERT_EQ(back->SetClipper(clipper), DD_OK);
        host::ClearCalls();
    }

    IDirectDrawSurface* MakeOffscreen(int w, int h) {
        DDSURFACEDESC desc{};
        desc.dwSize = sizeof desc;
        desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
        desc.dwWidth = static_cast<DWORD>(w);
        desc.dwHeight = static_cast<DWORD>(h);
        desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
        IDirectDrawSurface* surface = nullptr;
        EXPECT_EQ(device->CreateSurface(&desc, &surface, nullptr), DD_OK);
        return surface;
    }

    void SetClip(RECT r) {
        struct {
            RGNDATAHEADER header;
            RECT rect;
        } clip{};
        clip.header.dwSize = sizeof clip.header;
        clip.header.iType = RDH_RECTANGLES;
        clip.header.nCount = 1;
        clip.header.nRgnSize = sizeof clip.rect;
        clip.header.rcBound = r;
        clip.rect = r;
        ASSERT_EQ(clipper->SetClipList(reinterpret_cast<RGNDATA*>(&clip), 0), DD_OK);
    }

    HRESULT Fill(IDirectDrawSurface* surface, DWORD colour, RECT* rect = nullptr) {
        DDBLTFX fx{};
        fx.dwSize = sizeof fx;
        fx.dwFillColor = colour;
        return surface->Blt(rect, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
    }

    static std::uint8_t At(IDirectDrawSurface* surface, int x, int y) {
        int pitch = 0;
        const std::uint8_t* pixels = host::Pixels(surface, &pitch);
        return pixels[y * pitch + x];
    }

    static void Put(IDirectDrawSurface* surface, int x, int y, std::uint8_t value) {
        int pitch = 0;
        auto* pixels = const_cast<std::uint8_t*>(host::Pixels(surface, &pitch));
        pixels[y * pitch + x] = value;
    }

    HWND window = nullptr;
    IDirectDraw* device = nullptr;
    IDirectDrawSurface* primary = nullptr;
    IDirectDrawSurface* back = nullptr;
    IDirectDrawSurface* sprite = nullptr;
    IDirectDrawClipper* clipper = nullptr;
};

}  // namespace host_test
