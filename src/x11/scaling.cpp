#include "x11/scaling.h"

#include <algorithm>
#include <array>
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

std::uint64_t EightPixels(const std::uint8_t* at) {
    std::uint64_t pixels;
    std::memcpy(&pixels, at, sizeof pixels);
    return pixels;
}

// Scales the pixels that differ from the frame before, within the changed span of each frame
// row, into the picture; all of them when there is no frame before. Each frame pixel is compared
// once and fills the block of picture pixels that shows it (none, one or a few columns and rows);
// pixels that did not change, most of a span (black in both frames), are not written.
template <int kBytes>
void ScaleRows(ScaledImage& image, const std::uint8_t* frame, const std::uint8_t* before,
               const RowSpan* changed) {
    const Placement& p = image.picture;
    const std::uint16_t* first = image.firstColumn.data();
    for (std::int32_t sourceRow = 0; sourceRow < kScreenHeight; ++sourceRow) {
        const RowSpan span = changed[sourceRow];
        const std::int32_t top = image.firstRow[sourceRow];
        const std::int32_t rows = image.firstRow[sourceRow + 1] - top;
        if (span.left >= span.right || rows == 0) continue;
        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(sourceRow) * kScreenWidth;
        const std::uint8_t* in = frame + at;
        const std::uint8_t* was = before == nullptr ? nullptr : before + at;
        std::uint64_t* groups = image.changedGroups[sourceRow];
        std::uint8_t* block = image.pixels + static_cast<std::ptrdiff_t>(p.y + top) * image.stride +
                              static_cast<std::ptrdiff_t>(p.x) * kBytes;
        for (std::int32_t x = span.left; x < span.right; ++x) {
            if (was != nullptr) {
                if (x + 8 <= span.right && EightPixels(in + x) == EightPixels(was + x)) {
                    x += 7;
                    continue;
                }
                if (in[x] == was[x]) continue;
            }
            const std::int32_t columns = first[x + 1] - first[x];
            if (columns == 0) continue;  // a frame column that a smaller picture leaves out
            // A whole frame is sent whole: its cells need no marks.
            if (was != nullptr) {
                groups[x / kCellColumns / 64] |= std::uint64_t{1} << (x / kCellColumns % 64);
            }
            const std::uint8_t* colour = image.colours[in[x]];
            std::uint8_t* line = block + static_cast<std::ptrdiff_t>(first[x]) * kBytes;
            for (std::int32_t r = 0; r < rows; ++r, line += image.stride) {
                std::uint8_t* out = line;
                for (std::int32_t n = 0; n < columns; ++n, out += kBytes) {
                    std::memcpy(out, colour, kBytes);
                }
            }
        }
    }
}

const std::array<RowSpan, kScreenHeight>& WholeRows() {
    static const std::array<RowSpan, kScreenHeight> rows = [] {
        std::array<RowSpan, kScreenHeight> all;
        all.fill(RowSpan{0, kScreenWidth});
        return all;
    }();
    return rows;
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

// The changed cells of each band as rectangles of the image: one for each run of them.
void CollectParts(ScaledImage& image, ChangedParts& changes) {
    const Placement& p = image.picture;
    std::int32_t left = image.width, top = image.height, right = 0, bottom = 0;
    for (std::int32_t band = 0; band < kScreenHeight; band += kBandRows) {
        std::uint64_t groups[kGroupWords] = {};
        for (std::int32_t y = band; y < band + kBandRows; ++y) {
            for (std::int32_t w = 0; w < kGroupWords; ++w) {
                groups[w] |= image.changedGroups[y][w];
                image.changedGroups[y][w] = 0;
            }
        }
        const auto on = [&groups](std::int32_t g) { return (groups[g / 64] >> (g % 64) & 1) != 0; };
        const std::int32_t y = image.firstRow[band], endY = image.firstRow[band + kBandRows];
        for (std::int32_t g = 0; g < kColumnGroups;) {
            if (!on(g)) {
                ++g;
                continue;
            }
            const std::int32_t start = g;
            while (g < kColumnGroups && on(g)) ++g;
            // A group is marked only for a pixel that is shown: the run is never empty.
            const std::int32_t x = image.firstColumn[start * kCellColumns];
            const std::int32_t endX = image.firstColumn[g * kCellColumns];
            changes.parts[changes.count++] = {p.x + x, p.y + y, endX - x, endY - y};
            left = std::min(left, p.x + x);
            right = std::max(right, p.x + endX);
            top = std::min(top, p.y + y);
            bottom = p.y + endY;
        }
    }
    if (changes.count > 0) changes.bounds = {left, top, right - left, bottom - top};
}

}  // namespace

void ScaleFrame(ScaledImage& image, const std::uint8_t* frame, const std::uint8_t* before,
                const RowSpan* changed, ChangedParts& changes) {
    changes.count = 0;
    changes.bounds = Placement{};
    if (image.wholeFrameDue) {
        changed = WholeRows().data();
        before = nullptr;
    }
    switch (image.bytesPerPixel) {
        case 2:
            ScaleRows<2>(image, frame, before, changed);
            break;
        case 3:
            ScaleRows<3>(image, frame, before, changed);
            break;
        case 4:
            ScaleRows<4>(image, frame, before, changed);
            break;
        default:
            break;
    }
    if (image.wholeFrameDue) {
        // The bars were painted when the image was prepared and have not been shown yet.
        image.wholeFrameDue = false;
        changes.bounds = changes.parts[changes.count++] = {0, 0, image.width, image.height};
        return;
    }
    CollectParts(image, changes);
}

void ScaleFrame(ScaledImage& image, const std::uint8_t* frame, ChangedParts& changes) {
    image.wholeFrameDue = true;
    ScaleFrame(image, frame, nullptr, nullptr, changes);
}
