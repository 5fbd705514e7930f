// The process entry, the window procedure, and the input that ends the saver.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "shell/movement.h"

inline constexpr char kSaverName[] = "Mizuvane";  // class name and window title
inline constexpr UINT_PTR kFrameTimer = 1;

extern HWND SaverWindow;
extern POINT CursorReading;
extern POINT InitialCursorPos;
extern POINT CurrentCursorPos;

// The process entry. The command-line text that the start-up hands over is not read: the saver
// takes its arguments from GetCommandLineA (see ArgumentsOf).
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand);

LRESULT CALLBACK SaverWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
