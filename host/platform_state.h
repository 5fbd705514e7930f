// What the parts of the host platform share among themselves: the call table, the log and
// fault machinery, loud failure, and the few hooks by which one part reaches another's state.
// Not for tests: they use host.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "win32.h"

namespace host::detail {

// Every call the program can make, by its published name, plus the messages the platform
// delivers itself.
#define HOST_PLATFORM_CALLS(X)                                          \
    X(FindWindowA, "FindWindowA")                                       \
    X(RegisterClassA, "RegisterClassA")                                 \
    X(CreateWindowExA, "CreateWindowExA")                               \
    X(ShowWindow, "ShowWindow")                                         \
    X(UpdateWindow, "UpdateWindow")                                     \
    X(ShowCursor, "ShowCursor")                                         \
    X(SetTimer, "SetTimer")                                             \
    X(KillTimer, "KillTimer")                                           \
    X(GetMessageA, "GetMessageA")                                       \
    X(TranslateMessage, "TranslateMessage")                             \
    X(DispatchMessageA, "DispatchMessageA")                             \
    X(DefWindowProcA, "DefWindowProcA")                                 \
    X(PostQuitMessage, "PostQuitMessage")                               \
    X(DestroyWindow, "DestroyWindow")                                   \
    X(GetCursorPos, "GetCursorPos")                                     \
    X(GetSystemMetrics, "GetSystemMetrics")                             \
    X(LoadIconA, "LoadIconA")                                           \
    X(LoadCursorA, "LoadCursorA")                                       \
    X(LoadImageA, "LoadImageA")                                         \
    X(MessageBoxW, "MessageBoxW")                                       \
    X(GetModuleHandleA, "GetModuleHandleA")                             \
    X(FindResourceA, "FindResourceA")                                   \
    X(LoadResource, "LoadResource")                                     \
    X(LockResource, "LockResource")                                     \
    X(SizeofResource, "SizeofResource")                                 \
    X(GetCommandLineA, "GetCommandLineA")                               \
    X(lstrlenA, "lstrlenA")                                             \
    X(GetStockObject, "GetStockObject")                                 \
    X(CreateCompatibleDC, "CreateCompatibleDC")                         \
    X(SelectObject, "SelectObject")                                     \
    X(StretchBlt, "StretchBlt")                                         \
    X(DeleteObject, "DeleteObject")                                     \
    X(DeleteDC, "DeleteDC")                                             \
    X(CoInitialize, "CoInitialize")                                     \
    X(DirectDrawCreate, "DirectDrawCreate")                             \
    X(DdSetCooperativeLevel, "IDirectDraw::SetCooperativeLevel")        \
    X(DdSetDisplayMode, "IDirectDraw::SetDisplayMode")                  \
    X(DdCreateSurface, "IDirectDraw::CreateSurface")                    \
    X(DdCreatePalette, "IDirectDraw::CreatePalette")                    \
    X(DdCreateClipper, "IDirectDraw::CreateClipper")                    \
    X(DdAddRef, "IDirectDraw::AddRef")                                  \
    X(DdRelease, "IDirectDraw::Release")                                \
    X(SurfGetAttachedSurface, "IDirectDrawSurface::GetAttachedSurface") \
    X(SurfLock, "IDirectDrawSurface::Lock")                             \
    X(SurfUnlock, "IDirectDrawSurface::Unlock")                         \
    X(SurfSetPalette, "IDirectDrawSurface::SetPalette")                 \
    X(SurfGetPalette, "IDirectDrawSurface::GetPalette")                 \
    X(SurfGetDC, "IDirectDrawSurface::GetDC")                           \
    X(SurfReleaseDC, "IDirectDrawSurface::ReleaseDC")                   \
    X(SurfSetColorKey, "IDirectDrawSurface::SetColorKey")               \
    X(SurfSetClipper, "IDirectDrawSurface::SetClipper")                 \
    X(SurfBlt, "IDirectDrawSurface::Blt")                               \
    X(SurfFlip, "IDirectDrawSurface::Flip")                             \
    X(SurfRestore, "IDirectDrawSurface::Restore")                       \
    X(SurfIsLost, "IDirectDrawSurface::IsLost")                         \
    X(SurfAddRef, "IDirectDrawSurface::AddRef")                         \
    X(SurfRelease, "IDirectDrawSurface::Release")                       \
    X(PalSetEntries, "IDirectDrawPalette::SetEntries")                  \
    X(PalGetEntries, "IDirectDrawPalette::GetEntries")                  \
    X(PalAddRef, "IDirectDrawPalette::AddRef")                          \
    X(PalRelease, "IDirectDrawPalette::Release")                        \
    X(ClipSetClipList, "IDirectDrawClipper::SetClipList")               \
    X(ClipAddRef, "IDirectDrawClipper::AddRef")                         \
    X(ClipRelease, "IDirectDrawClipper::Release")                       \
    X(WndProc, "WndProc")

enum class Api : int {
#define HOST_PLATFORM_ENUM(id, text) id,
    HOST_PLATFORM_CALLS(HOST_PLATFORM_ENUM)
#undef HOST_PLATFORM_ENUM
        Count
};

const char* ApiName(Api api);

// Prints the reason and aborts: the program did something the model does not cover, or broke
// a rule of the platform that would be undefined behaviour there.
[[noreturn, gnu::format(printf, 1, 2)]] void Fail(const char* format, ...);

[[gnu::format(printf, 1, 2)]] std::string Format(const char* format, ...);

// One use of a call: counted, checked for an injected fault and, with logging on, entered in
// the log when it begins. End fills in the result.
struct Use {
    static constexpr std::size_t kNotLogged = static_cast<std::size_t>(-1);
    bool faulted = false;
    long fault = 0;
    std::size_t index = kNotLogged;
    std::uint64_t epoch = 0;
    bool logged() const { return index != kNotLogged; }
};

Use Begin(Api api, const std::string& object = {});
void SetDetail(const Use& use, std::string detail);
void SetResult(const Use& use, long result);

template <typename T>
T End(const Use& use, T result) {
    if (use.logged()) {
        if constexpr (std::is_pointer_v<T>) {
            SetResult(use, static_cast<long>(reinterpret_cast<std::intptr_t>(result)));
        } else {
            SetResult(use, static_cast<long>(result));
        }
    }
    return result;
}

std::string MessageName(UINT message);
bool MessageFromName(std::string_view name, UINT* message);
std::string Utf8(LPCWSTR text);
bool SameNameIgnoringCase(const char* a, const char* b);

// Between the parts.
void ResetCalls();
void ResetUser();
void ResetDisplay();
void ResetGdi();

bool IsProgramWindow(HWND window);  // a live window of the program (not a foreign one)
void ScreenSize(int* w, int* h);    // the display's current size

struct SurfaceView {
    std::uint8_t* pixels;
    int width, height, pitch;
};
SurfaceView ViewOfSurface(const void* surface);  // aborts unless a live, usable surface
const PALETTEENTRY* PrimaryPaletteEntries();     // null without an attached palette
const char* SurfaceName(const void* surface);
HDC NewSurfaceDc(const void* surface);  // a DC that GDI can draw into
void EndSurfaceDc(HDC dc);

}  // namespace host::detail
