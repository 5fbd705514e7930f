// The frames as 8-bit 800 x 600 pictures of palette indices, drawn from each frame's plan as the
// Windows program's blits draw them on its back buffer: cleared to black, then every dot in plan
// order. The last few frames are kept, because a window or a buffer may still show one of them:
// what it needs is what differs between the frame it shows and the newest one.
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

// A frame number that no frame has: a picture that shows nothing of ours yet.
inline constexpr std::int64_t kNoFrame = -1;

// The newest frame and the three before it: a buffer that the compositor hands back two or three
// frames late is still brought up to date with its changes alone.
inline constexpr std::int64_t kKeptFrames = 4;

struct KeptFrame {
    std::int64_t number = kNoFrame;
    std::uint8_t pixels[kFramePixels];
    // For each row, the columns outside which the frame is black: what the next frame drawn in
    // this picture must clear, and where two frames can differ at all.
    RowSpan lit[kScreenHeight];
};

struct FrameCanvas {
    std::int64_t newest = 0;  // frame 0 is the black picture that comes before the first
    KeptFrame kept[kKeptFrames];
};

// Starts again from the black frame 0, with no other frame kept.
void ClearCanvas(FrameCanvas& canvas);

// Draws the plan as the canvas's next frame, in the picture of the oldest kept frame.
void DrawNextFrame(const FramePlan& plan, FrameCanvas& canvas);

// Makes a copy of `picture` the canvas's next frame, for frames that are not drawn from a plan.
void TakeNextFrame(const std::uint8_t* picture, FrameCanvas& canvas);

// Frame `number`, if it is still kept; nullptr otherwise.
const KeptFrame* FindFrame(const FrameCanvas& canvas, std::int64_t number);

inline const KeptFrame& NewestFrame(const FrameCanvas& canvas) {
    return *FindFrame(canvas, canvas.newest);
}
