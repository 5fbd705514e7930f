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

// Frames drawn one after another, and what each changed. A frame's dots cover a small part of
// the picture: only that part is cleared for a later frame, and only where the last frame's dots
// or the one before's lie can the two differ. The two frames are kept in turn in two pictures.
struct FrameCanvas {
    std::uint8_t pictures[2][kFramePixels];
    RowSpan dots[2][kScreenHeight];  // for each row, the columns that each picture's dots cover
    std::int32_t last = 0;           // the picture that holds the last frame drawn
    RowSpan changed[kScreenHeight];  // for each row, the columns that can differ between the
                                     // last frame and the one before
};

// Clears the canvas to black, with no dots on it.
void ClearCanvas(FrameCanvas& canvas);

// Draws the plan as the canvas's next frame: the same picture as DrawPlannedFrame, in a part of
// its time.
void DrawNextFrame(const FramePlan& plan, FrameCanvas& canvas);

inline const std::uint8_t* LastFrame(const FrameCanvas& canvas) {
    return canvas.pictures[canvas.last];
}
inline const std::uint8_t* FrameBefore(const FrameCanvas& canvas) {
    return canvas.pictures[1 - canvas.last];
}
