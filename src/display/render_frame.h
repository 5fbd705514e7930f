// One whole frame on the display: plan it (count it, pulse palette entry 253, move and project the
// card), then clear the back buffer, blit one shaded dot per point, flip, and bring lost surfaces
// back.
#pragma once

#include "platform/platform.h"

// A flip that keeps failing must not hold the thread: after this many attempts the frame is
// given up, so the saver keeps answering the input that ends it.
inline constexpr int kFlipAttempts = 8;

// Set while a frame is being drawn: a tick that a recovery message box dispatches meanwhile
// must not start another one inside it.
extern bool FrameInProgress;

// Always 1. Does nothing while the display is not ready, and while another frame is in
// progress.
int RenderFrame(HWND window);
