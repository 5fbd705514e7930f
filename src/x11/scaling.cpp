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

// Scales the whole of the canvas's settled frame into the picture: each frame pixel fills the
// block of picture pixels that shows it (none, one or a few columns and rows).
template <int kBytes>
void ScaleWhole(ScaledImage& image, const FrameCanvas& canvas) {
    const Placement& p = image.picture;
    const std::uint16_t* first = image.firstColumn.data();
    for (std::int32_t sourceRow = 0; sourceRow < kScreenHeight; ++sourceRow) {
        const std::int32_t top = image.firstRow[sourceRow];
        const std::int32_t rows = image.firstRow[sourceRow + 1] - top;
        if (rows == 0) continue;
        const std::uint8_t* in =
            canvas.picture + static_cast<std::ptrdiff_t>(sourceRow) * kScreenWidth;
        std::uint8_t* block = image.pixels + static_cast<std::ptrdiff_t>(p.y + top) * image.stride +
                              static_cast<std::ptrdiff_t>(p.x) * kBytes;
        for (std::int32_t x = 0; x < kScreenWidth; ++x) {
            FillBlock<kBytes>(block + static_cast<std::ptrdiff_t>(first[x]) * kBytes, image.stride,
                              first[x + 1] - first[x], rows, image.colours[in[x]]);
        }
    }
}

// A run of one row's changed pixels of one index, columns [start, end), and the fill found for it.
struct Run {
    std::int32_t start, end;
    std::uint8_t index;
    std::int32_t fill;
};

// The fills being found: the runs of the last row that had any, so that a run of the same
// columns and index in the next row shown grows that row's fill downwards instead of starting
// another (a dot is two rows high).
struct FillSearch {
    const ScaledImage& image;
    FrameChanges& changes;
    Run* above;
    Run* here;
    std::int32_t aboveCount = 0;
    std::int32_t aboveEnd = -1;  // the window row below the runs above
    std::int32_t hereCount = 0;
    std::int32_t next = 0;  // the first run above that may match the next run here
    std::int32_t found = 0;
    bool full = false;  // kMostFills were not enough

    void StartRow(std::int32_t top) {
        // Only a row that begins where the runs above end can continue them.
        if (top != aboveEnd) aboveCount = 0;
        hereCount = 0;
        next = 0;
    }

    void AddRun(std::int32_t start, std::int32_t end, std::uint8_t index, std::int32_t top,
                std::int32_t rows) {
        const std::uint16_t* first = image.firstColumn.data();
        const std::int32_t x = first[start];
        const std::int32_t width = first[end] - x;
        if (width == 0) return;  // columns that a smaller picture leaves out
        while (next < aboveCount && above[next].start < start) ++next;
        if (next < aboveCount && above[next].start == start && above[next].end == end &&
            above[next].index == index) {
            changes.found[above[next].fill].height =
                static_cast<std::uint16_t>(changes.found[above[next].fill].height + rows);
            here[hereCount++] = Run{start, end, index, above[next].fill};
            return;
        }
        if (found == kMostFills) {
            full = true;
            return;
        }
        const Placement& p = image.picture;
        changes.found[found] =
            Fill{static_cast<std::int16_t>(p.x + x), static_cast<std::int16_t>(p.y + top),
                 static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(rows)};
        changes.foundIndex[found] = index;
        here[hereCount++] = Run{start, end, index, found++};
    }

    void EndRow(std::int32_t bottom) {
        std::swap(above, here);
        aboveCount = hereCount;
        aboveEnd = bottom;
    }
};

Run RunsAbove[kScreenWidth], RunsHere[kScreenWidth];

// Finds the fills that show the pixels that differ from the frame before, settling the marks
// eight pixels at a time within each row's changed columns, and groups them by index. False when
// there would be more than kMostFills (the marks are all settled all the same).
bool CollectFills(const ScaledImage& image, FrameCanvas& canvas, FrameChanges& changes) {
    FillSearch search{image, changes, RunsAbove, RunsHere};
    for (std::int32_t sourceRow = 0; sourceRow < kScreenHeight; ++sourceRow) {
        const RowSpan span = canvas.changed[sourceRow];
        if (span.left >= span.right) continue;
        std::uint8_t* in = canvas.picture + static_cast<std::ptrdiff_t>(sourceRow) * kScreenWidth;
        const std::int32_t top = image.firstRow[sourceRow];
        const std::int32_t rows = image.firstRow[sourceRow + 1] - top;
        if (rows == 0 || search.full) {
            // A row that the window does not show, or no more fills: settled all the same.
            for (std::int32_t x = span.left; x < span.right; x += 8) {
                SettlePixels(in + x, span.right - x);
            }
            continue;
        }
        search.StartRow(top);
        std::int32_t start = 0, end = -1;
        std::uint8_t index = 0;
        for (std::int32_t x = span.left; x < span.right; x += 8) {
            for (std::uint32_t differ = SettlePixels(in + x, span.right - x); differ != 0;
                 differ &= differ - 1) {
                const std::int32_t s = x + std::countr_zero(differ);
                if (s == end && in[s] == index) {
                    ++end;
                    continue;
                }
                if (end >= 0) search.AddRun(start, end, index, top, rows);
                start = s;
                end = s + 1;
                index = in[s];
            }
        }
        if (end >= 0) search.AddRun(start, end, index, top, rows);
        search.EndRow(top + rows);
    }
    canvas.marked = false;
    if (search.full) return false;

    // Grouped by index, in the order found within each group.
    std::int32_t place[kIndexBits + 1]{};
    for (std::int32_t i = 0; i < search.found; ++i) ++place[changes.foundIndex[i]];
    std::int32_t at = 0;
    for (std::int32_t index = 0; index <= kIndexBits; ++index) {
        const std::int32_t count = place[index];
        if (count == 0) continue;
        changes.groups[changes.groupCount++] =
            FrameChanges::Group{static_cast<std::uint8_t>(index), at, count};
        place[index] = at;
        at += count;
    }
    for (std::int32_t i = 0; i < search.found; ++i) {
        changes.fills[place[changes.foundIndex[i]]++] = changes.found[i];
    }
    changes.count = search.found;
    return true;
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
        image.pixelValues[i] = pixel;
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

void ScaleFrame(ScaledImage& image, FrameCanvas& canvas, FrameChanges& changes) {
    changes.groupCount = 0;
    changes.count = 0;
    changes.whole = image.wholeFrameDue || !CollectFills(image, canvas, changes);
    if (!changes.whole) return;
    SettleFrame(canvas);
    switch (image.bytesPerPixel) {
        case 2:
            ScaleWhole<2>(image, canvas);
            break;
        case 3:
            ScaleWhole<3>(image, canvas);
            break;
        case 4:
            ScaleWhole<4>(image, canvas);
            break;
        default:
            break;
    }
    // The bars were painted when the image was prepared; the whole image goes.
    image.wholeFrameDue = false;
}
