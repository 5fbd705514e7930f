#include "display/display.h"
#include "figures/motion.h"
#include "display/render_frame.h"
#include "shell/shell.h"

POINT CursorReading;
POINT InitialCursorPos;
POINT CurrentCursorPos;

namespace {

LRESULT Dismiss() {
    ReleaseDisplay();
    PostQuitMessage(0);
    return 0;
}

LRESULT Tick(HWND window) {
    GetCursorPos(&CursorReading);
    if (ReadingIsReference(Motion.frame)) {
        InitialCursorPos = CursorReading;
    } else {
        CurrentCursorPos = CursorReading;
    }
    ShowCursor(FALSE);
    RenderFrame(window);
    return 0;
}

// Compares the last two tick readings, not the message's own position: the message only marks
// the moment of the test.
LRESULT TestMovement() {
    if (MovementEnds(Motion.frame, InitialCursorPos.x, InitialCursorPos.y, CurrentCursorPos.x,
                     CurrentCursorPos.y)) {
        return Dismiss();
    }
    return 0;
}

}  // namespace

LRESULT CALLBACK SaverWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
        case WM_ACTIVATE:
            return 0;
        case WM_TIMER:
            return Tick(window);
        case WM_MOUSEMOVE:
            return TestMovement();
        case WM_DESTROY:
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
            return Dismiss();
        default:
            return DefWindowProcA(window, message, wParam, lParam);
    }
}
