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

// What changed is followed in cells of kCellColumns frame columns by kBandRows frame rows: each
// band of rows notes which of its cells hold a changed pixel. A card's dots are sparse, its changes
// lie in short runs along each band, and the cells that hold them cover about 4% of the picture,
// where a rectangle around each 16 rows' changes covers 10%. Each run of changed cells is a part of
// the image to send.
inline constexpr std::int32_t kCellColumns = 8;
inline constexpr std::int32_t kColumnGroups = kScreenWidth / kCellColumns;
inline constexpr std::int32_t kGroupWords = (kColumnGroups + 63) / 64;
inline constexpr std::int32_t kBandRows = 4;
inline constexpr std::int32_t kBands = kScreenHeight / kBandRows;
static_assert(kColumnGroups * kCellColumns == kScreenWidth && kBands * kBandRows == kScreenHeight);
// Two runs of a band are at least one cell apart.
inline constexpr std::int32_t kMostParts = kBands * ((kColumnGroups + 1) / 2);

// The parts of the image that changed: rectangles that do not overlap, in bands from the top
// (the parts of a band have the same top and height, and no two bands overlap), left to right
// within a band. The whole image is one part.
struct ChangedParts {
    std::int32_t count = 0;
    Placement bounds{};  // around them all; empty when there are none
    Placement parts[kMostParts];
};

// An image of the window's size that the picture is scaled into. Everything is sized when it is
// prepared (at start and on every resize); a frame allocates nothing.
struct ScaledImage {
    std::uint8_t* pixels = nullptr;  // not owned
    std::int32_t stride = 0;         // bytes from one row to the next
    std::int32_t width = 0, height = 0;
    std::int32_t bytesPerPixel = 0;
    Placement picture{};
    std::uint8_t colours[kPaletteEntries][4]{};  // each index's pixel, bytes in memory order
    // Nearest neighbour: picture column x shows frame column x * 800 / width, rounded down. So
    // frame column s is shown by the picture columns from firstColumn[s] to firstColumn[s + 1]
    // (none when the two are equal); the same for rows. Each has one entry past the frame's last.
    std::vector<std::uint16_t> firstColumn;
    std::vector<std::uint16_t> firstRow;
    bool wholeFrameDue = true;  // the next frame is scaled whole, and the whole image sent
    // For each band of frame rows, a bit for each cell where a shown pixel changed.
    std::uint64_t changedCells[kBands][kGroupWords]{};
};

// Makes `image` scale into `pixels` (width x height, `stride` bytes a row) and paints it all
// black. False when the pixel format is not one that it can write.
bool PrepareScaledImage(ScaledImage& image, const PixelFormat& format, std::uint8_t* pixels,
                        std::int32_t stride, std::int32_t width, std::int32_t height);

// Scales the canvas's last frame into the image, in the sheet's colours, settling its marks, and
// sets `changes` to the parts of the image that changed, which are all that the window needs
// again. The first frame after the image was prepared, or after wholeFrameDue was set, is scaled
// and returned whole, bars and all.
void ScaleFrame(ScaledImage& image, FrameCanvas& canvas, ChangedParts& changes);
