#include "x11/scaling.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "x11/frame_raster.h"
#include "x11/sheet_colours.h"

Placement FitPicture(std::int32_t windowWidth, std::int32_t windowHeight) {
    std::int32_t width = windowWidth;
    std::int32_t height = windowWidth * 3 / 4;
    if (height > windowHeight) {
        height = windowHeight;
        width = windowHeight * 4 / 3;
    }
    return {(windowWidth - width) / 2, (windowHeight - height) / 2, width, height};
}

namespace {

// One 8-bit channel spread over the bits of its mask, full scale to full scale.
std::uint32_t Channel(std::uint8_t value, std::uint32_t mask) {
    if (mask == 0) return 0;
    const int shift = std::countr_zero(mask);
    const std::uint32_t top = mask >> shift;
    return (value * top + 127) / 255 << shift;
}

bool Contiguous(std::uint32_t mask) {
    if (mask == 0) return false;
    const std::uint32_t bits = mask >> std::countr_zero(mask);
    return (bits & (bits + 1)) == 0;
}

// Fills the block of picture pixels that shows one frame pixel.
template <int kBytes>
void FillBlock(std::uint8_t* line, std::int32_t stride, std::int32_t columns, std::int32_t rows,
               const std::uint8_t* colour) {
    for (std::int32_t r = 0; r < rows; ++r, line += stride) {
        std::uint8_t* out = line;
        for (std::int32_t n = 0; n < columns; ++n, out += kBytes) std::memcpy(out, colour, kBytes);
    }
}

// Scales the canvas's frame into the picture. Whole, every pixel of it; otherwise only the
// pixels that differ from the frame before, which settling its marks tells eight at a time
// within each row's changed columns, marking their cells. Each pixel scaled fills the block of
// picture pixels that shows it (none, one or a few columns and rows); pixels that did not
// change, most of a span (black in both frames), are not written.
template <int kBytes>
void ScaleRows(ScaledImage& image, FrameCanvas& canvas, bool whole) {
    const Placement& p = image.picture;
    const std::uint16_t* first = image.firstColumn.data();
    for (std::int32_t sourceRow = 0; sourceRow < kScreenHeight; ++sourceRow) {
        const std::int32_t top = image.firstRow[sourceRow];
        const std::int32_t rows = image.firstRow[sourceRow + 1] - top;
        std::uint8_t* in = canvas.picture + static_cast<std::ptrdiff_t>(sourceRow) * kScreenWidth;
        std::uint8_t* block = image.pixels + static_cast<std::ptrdiff_t>(p.y + top) * image.stride +
                              static_cast<std::ptrdiff_t>(p.x) * kBytes;
        if (whole) {
            if (rows == 0) continue;
            for (std::int32_t x = 0; x < kScreenWidth; ++x) {
                FillBlock<kBytes>(block + static_cast<std::ptrdiff_t>(first[x]) * kBytes,
                                  image.stride, first[x + 1] - first[x], rows,
                                  image.colours[in[x]]);
            }
            continue;
        }
        const RowSpan span = canvas.changed[sourceRow];
        std::uint64_t* cells = image.changedCells[sourceRow / kBandRows];
        for (std::int32_t x = span.left; x < span.right; x += 8) {
            // A row that a smaller picture leaves out is settled all the same.
            std::uint32_t differ = SettlePixels(in + x, span.right - x);
            if (rows == 0) continue;
            for (; differ != 0; differ &= differ - 1) {
                const std::int32_t s = x + std::countr_zero(differ);
                const std::int32_t columns = first[s + 1] - first[s];
                if (columns == 0) continue;  // a frame column that a smaller picture leaves out
                cells[s / kCellColumns / 64] |= std::uint64_t{1} << (s / kCellColumns % 64);
                FillBlock<kBytes>(block + static_cast<std::ptrdiff_t>(first[s]) * kBytes,
                                  image.stride, columns, rows, image.colours[in[s]]);
            }
        }
    }
    canvas.marked = false;
}

// For each frame position s from 0 to frameSize, the first of pictureSize positions that shows
// it or a later one: the least x with x * frameSize / pictureSize >= s, which is s * pictureSize
// / frameSize rounded up.
void FirstShowing(std::int32_t frameSize, std::int32_t pictureSize,
                  std::vector<std::uint16_t>& first) {
    first.resize(static_cast<std::size_t>(frameSize) + 1);
    for (std::int32_t s = 0; s <= frameSize; ++s) {
        first[static_cast<std::size_t>(s)] =
            static_cast<std::uint16_t>((std::int64_t{s} * pictureSize + frameSize - 1) / frameSize);
    }
}

}  // namespace

bool PrepareScaledImage(ScaledImage& image, const PixelFormat& format, std::uint8_t* pixels,
                        std::int32_t stride, std::int32_t width, std::int32_t height) {
    const std::int32_t bytes = format.bitsPerPixel / 8;
    if (format.bitsPerPixel % 8 != 0 || bytes < 2 || bytes > 4) return false;
    if (!Contiguous(format.redMask) || !Contiguous(format.greenMask) ||
        !Contiguous(format.blueMask)) {
        return false;
    }
    if (bytes < 4 && (format.redMask | format.greenMask | format.blueMask) >> (8 * bytes) != 0) {
        return false;
    }
    if (width < 0 || height < 0 || stride < width * bytes) return false;

    image.pixels = pixels;
    image.stride = stride;
    image.width = width;
    image.height = height;
    image.bytesPerPixel = bytes;
    image.picture = FitPicture(width, height);
    for (std::size_t i = 0; i < kPaletteEntries; ++i) {
        const SheetColour& c = kSheetColours[i];
        const std::uint32_t pixel = Channel(c.red, format.redMask) |
                                    Channel(c.green, format.greenMask) |
                                    Channel(c.blue, format.blueMask);
        for (int b = 0; b < bytes; ++b) {
            const int shift = 8 * (format.mostSignificantFirst ? bytes - 1 - b : b);
            image.colours[i][b] = static_cast<std::uint8_t>(pixel >> shift);
        }
    }
    const Placement& p = image.picture;
    FirstShowing(kScreenWidth, p.width, image.firstColumn);
    FirstShowing(kScreenHeight, p.height, image.firstRow);
    image.wholeFrameDue = true;

    // Black everywhere: the bars are never written again.
    const std::uint8_t* black = image.colours[kClearIndex];
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint8_t* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
        for (std::int32_t x = 0; x < width; ++x) std::memcpy(row + x * bytes, black, bytes);
    }
    return true;
}

namespace {

// The first cell from g on whose bit is `on`; kColumnGroups when there is none.
std::int32_t NextCell(const std::uint64_t* cells, std::int32_t g, bool on) {
    while (g < kColumnGroups) {
        std::uint64_t word = cells[g / 64] >> (g % 64);
        if (!on) word = ~word;
        if (word != 0) return std::min(g + std::countr_zero(word), kColumnGroups);
        g = (g / 64 + 1) * 64;
    }
    return kColumnGroups;
}

// The changed cells of each band as rectangles of the image: one for each run of them. The
// marks are cleared for the next frame.
void CollectParts(ScaledImage& image, ChangedParts& changes) {
    const Placement& p = image.picture;
    std::int32_t left = image.width, top = image.height, right = 0, bottom = 0;
    for (std::int32_t band = 0; band < kBands; ++band) {
        std::uint64_t* cells = image.changedCells[band];
        const std::int32_t y = image.firstRow[band * kBandRows];
        const std::int32_t endY = image.firstRow[(band + 1) * kBandRows];
        for (std::int32_t g = NextCell(cells, 0, true); g < kColumnGroups;
             g = NextCell(cells, g, true)) {
            const std::int32_t start = g;
            g = NextCell(cells, g, false);
            // A cell is marked only for a pixel that is shown: the run is never empty.
            const std::int32_t x = image.firstColumn[start * kCellColumns];
            const std::int32_t endX = image.firstColumn[g * kCellColumns];
            changes.parts[changes.count++] = {p.x + x, p.y + y, endX - x, endY - y};
            left = std::min(left, p.x + x);
            right = std::max(right, p.x + endX);
            top = std::min(top, p.y + y);
            bottom = p.y + endY;
        }
        for (std::int32_t w = 0; w < kGroupWords; ++w) cells[w] = 0;
    }
    if (changes.count > 0) changes.bounds = {left, top, right - left, bottom - top};
}

}  // namespace

void ScaleFrame(ScaledImage& image, FrameCanvas& canvas, ChangedParts& changes) {
    changes.count = 0;
    changes.bounds = Placement{};
    const bool whole = image.wholeFrameDue;
    if (whole) SettleFrame(canvas);
    switch (image.bytesPerPixel) {
        case 2:
            ScaleRows<2>(image, canvas, whole);
            break;
        case 3:
            ScaleRows<3>(image, canvas, whole);
            break;
        case 4:
            ScaleRows<4>(image, canvas, whole);
            break;
        default:
            SettleFrame(canvas);
            break;
    }
    if (whole) {
        // The bars were painted when the image was prepared and have not been shown yet.
        image.wholeFrameDue = false;
        changes.bounds = changes.parts[changes.count++] = {0, 0, image.width, image.height};
        return;
    }
    CollectParts(image, changes);
}
