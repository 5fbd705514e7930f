// Draws a frame's plan into an 8-bit 800 x 600 picture of palette indices, as the Windows
// program's blits do on its back buffer: cleared to black, then every dot in plan order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "figures/frame_plan.h"
#include "figures/layout.h"

inline constexpr std::size_t kFramePixels = std::size_t{kScreenWidth} * kScreenHeight;

// frame: kFramePixels indices, row by row from the top, 800 to a row.
void DrawPlannedFrame(const FramePlan& plan, std::uint8_t* frame);

// Columns [left, right) of one row; empty when left >= right.
struct RowSpan {
    std::int16_t left, right;
};

// A picture that is drawn frame after frame, and what each frame changed in it. Each frame's dots
// cover a small part of it: only that part is cleared for the next frame, and only where the last
// frame's dots or this frame's lie can the two frames differ.
struct FrameCanvas {
    std::uint8_t pixels[kFramePixels];
    RowSpan dots[kScreenHeight];     // for each row, the columns that the last frame's dots cover
    RowSpan changed[kScreenHeight];  // for each row, the columns that can differ from the frame
                                     // before: the last frame's dots and the one before's
};

// Clears the canvas to black, with no dots on it.
void ClearCanvas(FrameCanvas& canvas);

// Draws the plan over the canvas's last frame: the same picture as DrawPlannedFrame, in a part
// of its time.
void DrawNextFrame(const FramePlan& plan, FrameCanvas& canvas);
