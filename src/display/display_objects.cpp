#include "display/display.h"

DisplayObjects Display;
bool SetupComplete = false;

namespace {

template <typename T>
void ReleaseAndClear(T*& object) {
    if (object != nullptr) {
        object->Release();
        object = nullptr;
    }
}
}  // namespace

bool DisplayReady() {
    return SetupComplete && Display.device != nullptr;
}

void ReleaseDisplay() {
    if (Display.device == nullptr) return;
    ReleaseAndClear(Display.palette);
    ReleaseAndClear(Display.sprite);
    ReleaseAndClear(Display.primary);
    ReleaseAndClear(Display.device);
    // The back buffer and the clipper went with the primary and the device; their pointers are
    // left as they were and nothing may use them now.
}

int FailDisplaySetup(HWND window) {
    ReleaseDisplay();
    MessageBoxW(window, L"DirectDrawのセットアップに失敗", kCaption, MB_OK);
    DestroyWindow(window);
    return 0;
}
