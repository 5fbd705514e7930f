// Shows the 800 x 600 picture in a window of any size: the largest 4:3 rectangle that fits,
// centred, nearest neighbour, with black bars around it, in the window's own pixel format.
#pragma once

#include <cstdint>
#include <vector>

#include "figures/layout.h"
#include "x11/frame_raster.h"

struct Placement {
    std::int32_t x, y, width, height;  // a rectangle in the window, e.g. the picture's
    bool operator==(const Placement&) const = default;
};

Placement FitPicture(std::int32_t windowWidth, std::int32_t windowHeight);

// How the window's pixels are laid out in memory, as the X server describes its images.
struct PixelFormat {
    std::uint32_t redMask, greenMask, blueMask;
    std::int32_t bitsPerPixel;  // 16, 24 or 32
    bool mostSignificantFirst;  // byte order of a pixel in memory
};

// A rectangle of the window to fill with one colour, laid out as the X protocol lays out its
// rectangles.
struct Fill {
    std::int16_t x, y;
    std::uint16_t width, height;
};

// More fills than this and the frame goes whole instead: one image costs the server less than so
// many rectangles, and the requests stay a bounded size. A frame of a card's dots needs about
// 1,700 of them.
inline constexpr std::int32_t kMostFills = 16384;

// What the window needs of a frame. Most frames: the pixels that differ from the frame before,
// as fills, one colour to a group, no two overlapping, so that the groups can go in any order.
// A whole frame (the first, after a resize, on Expose, or when the fills would be too many)
// is in the image instead, bars and all.
struct FrameChanges {
    bool whole = false;
    std::int32_t groupCount = 0;
    struct Group {
        std::uint8_t index;  // the palette index that the group's fills show
        std::int32_t first, count;
    } groups[kIndexBits + 1];
    std::int32_t count = 0;
    Fill fills[kMostFills];  // the groups' fills, group after group
    // Scratch while a frame is collected: the fills as found, row by row, and their indices.
    Fill found[kMostFills];
    std::uint8_t foundIndex[kMostFills];
};

// An image of the window's size that whole frames are scaled into, and what a frame's fills
// need. Everything is sized when it is prepared (at start and on every resize); a frame
// allocates nothing.
struct ScaledImage {
    std::uint8_t* pixels = nullptr;  // not owned
    std::int32_t stride = 0;         // bytes from one row to the next
    std::int32_t width = 0, height = 0;
    std::int32_t bytesPerPixel = 0;
    Placement picture{};
    std::uint8_t colours[kPaletteEntries][4]{};    // each index's pixel, bytes in memory order
    std::uint32_t pixelValues[kPaletteEntries]{};  // each index's pixel value, as fills draw it
    // Nearest neighbour: picture column x shows frame column x * 800 / width, rounded down. So
    // frame column s is shown by the picture columns from firstColumn[s] to firstColumn[s + 1]
    // (none when the two are equal); the same for rows. Each has one entry past the frame's last.
    std::vector<std::uint16_t> firstColumn;
    std::vector<std::uint16_t> firstRow;
    bool wholeFrameDue = true;  // the next frame is scaled whole, and the whole image sent
};

// Makes `image` scale into `pixels` (width x height, `stride` bytes a row) and paints it all
// black. False when the pixel format is not one that it can write.
bool PrepareScaledImage(ScaledImage& image, const PixelFormat& format, std::uint8_t* pixels,
                        std::int32_t stride, std::int32_t width, std::int32_t height);

// Scales the canvas's last frame for the window, in the sheet's colours, settling its marks, and
// sets `changes` to what the window needs of it: the fills of the pixels that differ from the
// frame before, or the whole frame in the image. The first frame after the image was prepared,
// or after wholeFrameDue was set, is whole. The image holds the picture only after a whole frame.
void ScaleFrame(ScaledImage& image, FrameCanvas& canvas, FrameChanges& changes);
