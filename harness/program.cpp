#include "program.h"

#include "display/display.h"
#include "display/render_frame.h"
#include "figures/frame_plan.h"
#include "figures/motion.h"
#include "host.h"
#include "shell/shell.h"

void FreshProgram() {
    host::Reset();
    Display = DisplayObjects{};
    PaletteBuilt = false;
    SetupComplete = false;
    FrameInProgress = false;
    Motion = MotionState{};
    Projected = Projection{};
    Plan = FramePlan{};
    SaverWindow = nullptr;
    CursorReading = InitialCursorPos = CurrentCursorPos = POINT{};
}

HWND MakeSaverWindow() {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = SaverWndProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = kSaverName;
    if (RegisterClassA(&windowClass) == 0) return nullptr;
    SaverWindow =
        CreateWindowExA(WS_EX_TOPMOST, kSaverName, kSaverName, WS_POPUP, 0, 0, kScreenWidth,
                        kScreenHeight, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    return SaverWindow;
}
