// The process entry, the window procedure, and the input that ends the saver.
#pragma once

#include <cstdint>

#include "platform/platform.h"

inline constexpr char kSaverName[] = "Mizuvane";  // class name and window title
inline constexpr UINT_PTR kFrameTimer = 1;
inline constexpr UINT kFramePeriodMs = 50;

// Ticks while fewer frames than this have been drawn set the reference position.
inline constexpr std::int32_t kSamplingLimit = 10;
// Movement is tested only once more frames than this have been drawn.
inline constexpr std::int32_t kWatchLimit = 10;
// A cursor more than this many pixels away on either axis ends the saver.
inline constexpr LONG kMovementThreshold = 5;

extern HWND SaverWindow;
extern POINT CursorReading;
extern POINT InitialCursorPos;
extern POINT CurrentCursorPos;

// The process entry. The command-line text that the start-up hands over is not read: the saver
// takes its arguments from GetCommandLineA (see ArgumentsOf).
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand);

LRESULT CALLBACK SaverWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
