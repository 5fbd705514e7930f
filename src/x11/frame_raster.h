// Draws a frame's plan into an 8-bit 800 x 600 picture of palette indices, as the Windows
// program's blits do on its back buffer: cleared to black, then every dot in plan order.
#pragma once

#include <bit>
#include <cstddef>
#include <cstring>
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

// Frames drawn one after another into one picture, and what each changed. A frame's dots cover
// a small part of the picture: only that part is visited again for the next frame. Drawing a
// frame leaves marks in the pixels it touched, in the two bits above every palette index that a
// frame uses, which tell whether the pixel now differs from what the frame before showed there;
// they are settled once, while the frame is scaled or by SettleFrame, and the picture holds the
// plain frame again. Compared with keeping the frame before in a second picture, the next frame
// reads half the memory, most of it still in the caches from drawing.
inline constexpr std::uint8_t kIndexBits = 0x3F;
inline constexpr std::uint8_t kStaleMark = 0x80;    // a dot of the frame before that no dot of
                                                    // this frame covers: black now, over the
                                                    // index that was shown
inline constexpr std::uint8_t kChangedMark = 0x40;  // drawn over another index, or perhaps over
                                                    // another (a pixel that two dots covered)

struct FrameCanvas {
    std::uint8_t picture[kFramePixels];
    RowSpan dots[kScreenHeight];     // for each row, the columns that the last frame's dots cover
    RowSpan changed[kScreenHeight];  // for each row, the columns that can differ between the
                                     // last frame and the one before
    bool marked = false;             // the picture holds marks not settled yet
};

// Clears the canvas to black, with no dots on it.
void ClearCanvas(FrameCanvas& canvas);

// Draws the plan as the canvas's next frame, with marks: the same picture as DrawPlannedFrame,
// once settled, in a part of its time.
void DrawNextFrame(const FramePlan& plan, FrameCanvas& canvas);

// Makes `picture` the canvas's next frame, for frames that are not drawn from a plan: each pixel
// that differs from the last frame is marked, and a row where any does is changed whole.
void TakeNextFrame(const std::uint8_t* picture, FrameCanvas& canvas);

inline constexpr std::uint64_t kEveryByte = 0x0101010101010101;

// Settles the marks of the eight pixels at `at` (of `count`, when fewer are left in the row) and
// tells which of them differ from the frame before: bit i for the i-th. Inline: scaling calls it
// for every eight pixels of the changed columns.
inline std::uint32_t SettlePixels(std::uint8_t* at, std::int32_t count) {
    std::uint64_t eight = 0;
    const bool all = count >= 8;
    if (all) {
        std::memcpy(&eight, at, sizeof eight);
    } else {
        std::memcpy(&eight, at, static_cast<std::size_t>(count));
    }
    if ((eight & kEveryByte * (kStaleMark | kChangedMark)) == 0) return 0;
    const std::uint64_t stale = eight >> 7 & kEveryByte;
    const std::uint64_t redrawn = eight >> 6 & kEveryByte;
    const std::uint64_t index = eight & kEveryByte * kIndexBits;
    // A byte's low bit set when the index is not black: stale pixels that showed a dot change.
    std::uint64_t lit = index ^ kEveryByte * kClearIndex;
    lit |= lit >> 4;
    lit |= lit >> 2;
    lit |= lit >> 1;
    const std::uint64_t changed = (stale & lit) | redrawn;
    // Stale pixels become black, the others keep their index; stale is 0 or 1 in each byte, so
    // the products stay within their bytes.
    const std::uint64_t settled = (index & ~(stale * 0xFF)) | stale * kClearIndex;
    if (all) {
        std::memcpy(at, &settled, sizeof settled);
    } else {
        std::memcpy(at, &settled, static_cast<std::size_t>(count));
    }
    // The eight flags gathered into the top byte without carries, each at the bit of its byte's
    // place in memory: byte i is the word's i-th lowest on a little-endian machine, its i-th
    // highest on a big-endian one.
    constexpr std::uint64_t kGather =
        std::endian::native == std::endian::little ? 0x0102040810204080 : 0x8040201008040201;
    return static_cast<std::uint32_t>((changed & kEveryByte) * kGather >> 56);
}

// Settles the marks of the last frame drawn, where that was not done while it was scaled.
void SettleFrame(FrameCanvas& canvas);

// The last frame, once settled.
inline const std::uint8_t* LastFrame(const FrameCanvas& canvas) {
    return canvas.picture;
}
