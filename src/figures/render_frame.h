// One whole frame: count it, pulse palette entry 253, clear, move and project the card, blit one
// shaded dot per point, flip, and bring lost surfaces back.
#pragma once

#include "platform/platform.h"

inline constexpr DWORD kPulseEntry = 253;
// A flip that keeps failing must not hold the thread: after this many attempts the frame is
// given up, so the saver keeps answering the input that ends it.
inline constexpr int kFlipAttempts = 8;

// Always 1. Does nothing while the display is not ready, and while another frame is in
// progress (a tick that a recovery message box dispatches).
int RenderFrame(HWND window);
