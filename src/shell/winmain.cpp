#include <cstdlib>
#include <cstring>
#include <ctime>

#include "display/display.h"
#include "figures/motion.h"
#include "shell/command_line.h"
#include "shell/shell.h"

HWND SaverWindow;

namespace {

// Preview, settings and password requests: the saver offers none of them. Searched anywhere
// in the command line, byte for byte.
constexpr const char* kRefusedSwitches[] = {"-p", "/p", "-P", "/P", "-c", "/c",
                                            "-C", "/C", "-a", "/a", "-A", "/A"};

bool AsksForSomethingElse(const char* commandLine) {
    if (lstrlenA(commandLine) == 0) return false;
    for (const char* text : kRefusedSwitches) {
        if (std::strstr(commandLine, text) != nullptr) return true;
    }
    return false;
}

}  // namespace

// The text that the start-up hands over is not searched: mingw-w64's start-up cuts the program's
// name differently (a switch glued to a quoted name stays in the name, and a name with bytes from
// 0x80 up, as a folder name in code page 932 has, ends early), so the saver cuts the process's
// command line itself.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
    if (FindWindowA(kSaverName, kSaverName) != nullptr) return 0;
    if (AsksForSomethingElse(ArgumentsOf(GetCommandLineA()))) std::exit(0);

    CoInitialize(nullptr);
    std::srand(static_cast<unsigned>(std::time(nullptr)));

    WNDCLASSA windowClass{};
    windowClass.style = 0;
    windowClass.lpfnWndProc = SaverWndProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
    windowClass.lpszClassName = kSaverName;
    if (RegisterClassA(&windowClass) == 0) return 0;

    SaverWindow = CreateWindowExA(WS_EX_TOPMOST, kSaverName, kSaverName, WS_POPUP, 0, 0,
                                  GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                                  nullptr, nullptr, instance, nullptr);
    if (SaverWindow == nullptr) return 0;

    ShowWindow(SaverWindow, showCommand);
    ShowCursor(FALSE);
    // Ticks come due from here on, also while display setup shows a message box.
    SetTimer(SaverWindow, kFrameTimer, kFramePeriodMs, nullptr);
    UpdateWindow(SaverWindow);

    if (InitDisplay(SaverWindow) == 0) return 0;

    MSG message{};
    while (GetMessageA(&message, nullptr, 0, 0)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    KillTimer(SaverWindow, kFrameTimer);
    return static_cast<int>(message.wParam);
}
