// Shows the 800 x 600 frames in a picture of any size and pixel format (a window's image, a
// compositor's buffer): the largest 4:3 rectangle that fits, centred, nearest neighbour, with
// black bars around it. A picture that shows an older frame is brought up to date with what
// changed since, and says which part of it changed: the damage that its window system is told.
#pragma once

#include <cstdint>
#include <vector>

#include "native/frame_canvas.h"

// A rectangle in a window's pixels.
struct PixelRect {
    std::int32_t x, y, width, height;
    bool operator==(const PixelRect&) const = default;
};

PixelRect FitPicture(std::int32_t windowWidth, std::int32_t windowHeight);

// The largest width or height that a picture may have: window systems give positions and sizes
// as 16-bit numbers, and a side this long already needs gigabytes of pixels.
inline constexpr std::int32_t kLargestSide = 32767;

inline bool SizeFits(std::int64_t width, std::int64_t height) {
    return width >= 1 && height >= 1 && width <= kLargestSide && height <= kLargestSide;
}

// How a picture's pixels are laid out in memory.
struct PixelFormat {
    std::uint32_t redMask, greenMask, blueMask;
    std::int32_t bitsPerPixel;  // 16, 24 or 32
    bool mostSignificantFirst;  // byte order of a pixel in memory
};

// The damage is found in tiles of the frame, kTileColumns x kBandRows pixels: each run of
// changed tiles in a band of rows is one rectangle, cut down to the pixels in it that changed.
// Many small scattered rectangles cost a server or compositor more than a few larger ones that
// also cover some unchanged pixels: a card's frame changes about 1% of the picture, and its
// damage is about 32 rectangles covering 5% (the whole runs: 7%; tiles of 8 rows: 65 covering
// 4%; of 4 rows: 134 covering 3%). What the server copies is the area.
inline constexpr std::int32_t kBandRows = 16;
inline constexpr std::int32_t kTileColumns = 16;
inline constexpr std::int32_t kBands = (kScreenHeight + kBandRows - 1) / kBandRows;
static_assert(kScreenWidth / kTileColumns <= 64, "a band's tiles fit in one word");
// More runs than this and each band is one rectangle instead.
inline constexpr std::int32_t kMostRects = 128;
static_assert(kBands <= kMostRects);

// The part of a picture that changed, as rectangles that do not overlap. A frame whose damage
// would cover more than half of the 4:3 picture is damaged whole (one rectangle, the picture's).
struct Damage {
    std::int32_t count = 0;
    PixelRect rects[kMostRects];
};

// A picture that frames are scaled into. Everything is sized when it is prepared (at start and on
// every resize); a frame allocates nothing.
struct ScaledPicture {
    std::uint8_t* pixels = nullptr;  // not owned
    std::int32_t stride = 0;         // bytes from one row to the next
    std::int32_t width = 0, height = 0;
    std::int32_t bytesPerPixel = 0;
    PixelRect picture{};                         // where the frame is shown; black around it
    std::uint8_t colours[kPaletteEntries][4]{};  // each index's pixel, bytes in memory order
    // Nearest neighbour: picture column x shows frame column x * 800 / width, rounded down. So
    // frame column s is shown by the picture columns from firstColumn[s] to firstColumn[s + 1]
    // (none when the two are equal); the same for rows. Each has one entry past the frame's last.
    std::vector<std::int32_t> firstColumn;
    std::vector<std::int32_t> firstRow;
    // The frame that the pixels hold (what a window or surface shows may be another: see
    // UpdatePicture). kNoFrame makes the next update write it whole.
    std::int64_t holds = kNoFrame;
};

// Makes `scaled` scale into `pixels` (width x height, `stride` bytes a row) and paints it all
// black. False when the size does not fit or the pixel format is not one that it can write.
bool PrepareScaledPicture(ScaledPicture& scaled, const PixelFormat& format, std::uint8_t* pixels,
                          std::int32_t stride, std::int32_t width, std::int32_t height);

// Brings the picture up to the canvas's newest frame, writing only what differs from the frame it
// holds (all of it when that frame is no longer kept: the first frame, or after the edge set
// `holds` to kNoFrame), and sets `damage` to what differs from frame `since`, the one that its
// window or surface shows: all of it when that one is not kept. A compositor takes turns with two
// buffers, and what changes on the surface is the difference from the frame it shows, not from
// the older one that the buffer held.
void UpdatePicture(ScaledPicture& scaled, const FrameCanvas& canvas, std::int64_t since,
                   Damage& damage);

// The same for a picture that is its window's own: the damage is what it changed.
inline void UpdatePicture(ScaledPicture& scaled, const FrameCanvas& canvas, Damage& damage) {
    UpdatePicture(scaled, canvas, scaled.holds, damage);
}
