#include "native/scaling.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "native/sheet_colours.h"

PixelRect FitPicture(std::int32_t windowWidth, std::int32_t windowHeight) {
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

// Where the block that shows frame row `row` starts, at the picture's left edge.
std::uint8_t* BlockRow(const ScaledPicture& scaled, std::int32_t row) {
    const PixelRect& p = scaled.picture;
    return scaled.pixels + static_cast<std::ptrdiff_t>(p.y + scaled.firstRow[row]) * scaled.stride +
           static_cast<std::ptrdiff_t>(p.x) * scaled.bytesPerPixel;
}

// Each frame pixel fills the block of picture pixels that shows it (none, one or a few columns
// and rows).
template <int kBytes>
void ScaleWhole(ScaledPicture& scaled, const std::uint8_t* frame) {
    const std::int32_t* first = scaled.firstColumn.data();
    for (std::int32_t row = 0; row < kScreenHeight; ++row) {
        const std::int32_t rows = scaled.firstRow[row + 1] - scaled.firstRow[row];
        if (rows == 0) continue;
        const std::uint8_t* in = frame + static_cast<std::ptrdiff_t>(row) * kScreenWidth;
        std::uint8_t* block = BlockRow(scaled, row);
        for (std::int32_t x = 0; x < kScreenWidth; ++x) {
            FillBlock<kBytes>(block + static_cast<std::ptrdiff_t>(first[x]) * kBytes, scaled.stride,
                              first[x + 1] - first[x], rows, scaled.colours[in[x]]);
        }
    }
}

std::uint64_t LoadUpTo8(const std::uint8_t* at, std::int32_t count) {
    std::uint64_t eight = 0;
    std::memcpy(&eight, at, static_cast<std::size_t>(std::min(count, 8)));
    return eight;
}

// The most window columns that one frame pixel can take: a block is this wide at most.
constexpr std::int32_t kWidestBlock = (kLargestSide + kScreenWidth - 1) / kScreenWidth;

RowSpan Union(RowSpan a, RowSpan b) {
    if (a.left >= a.right) return b;
    if (b.left >= b.right) return a;
    return {std::min(a.left, b.left), std::max(a.right, b.right)};
}

// Writes the blocks of the pixels that differ between the frame the picture holds (`held`) and
// the newest, and marks the tiles where the newest differs from `since`, the frame its window or
// surface shows; with kBytes 0, only marks them. Outside the frames' lit spans every pixel is
// black in all of them: only the spans are compared, eight pixels at a time. The rows of a block
// are alike, and the picture is far larger than the caches: each changed stretch of eight pixels
// is put together once, in a buffer, and copied to every row of its blocks, a few wide stores a
// row instead of one small store for each picture pixel.
template <int kBytes>
void ScaleChanges(const ScaledPicture& scaled, const KeptFrame& held, const KeptFrame& since,
                  const KeptFrame& newest, std::uint64_t* tiles) {
    const std::int32_t* first = scaled.firstColumn.data();
    [[maybe_unused]] std::uint8_t stretch[8 * kWidestBlock * (kBytes > 0 ? kBytes : 1)];
    // A window's own picture: the frame it holds is the one shown, and one compare does for both.
    const bool same = &held == &since;
    for (std::int32_t row = 0; row < kScreenHeight; ++row) {
        const std::int32_t rows = scaled.firstRow[row + 1] - scaled.firstRow[row];
        const RowSpan lit =
            Union(same ? held.lit[row] : Union(held.lit[row], since.lit[row]), newest.lit[row]);
        if (rows == 0 || lit.left >= lit.right) continue;
        const std::int32_t left = lit.left, right = lit.right;
        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(row) * kScreenWidth;
        const std::uint8_t* was = held.pixels + at;
        const std::uint8_t* shown = since.pixels + at;
        const std::uint8_t* now = newest.pixels + at;
        std::uint8_t* block = BlockRow(scaled, row);
        std::uint64_t& bandTiles = tiles[row / kBandRows];
        for (std::int32_t x = left; x < right; x += 8) {
            const std::uint64_t eight = LoadUpTo8(now + x, right - x);
            const bool writes = kBytes > 0 && LoadUpTo8(was + x, right - x) != eight;
            const bool marks =
                same && kBytes > 0 ? writes : LoadUpTo8(shown + x, right - x) != eight;
            if (!marks && !writes) continue;
            // The changed pixels of these eight, from the first to the last; a column that a
            // smaller picture leaves out changes nothing in it.
            std::int32_t from = right, to = x;
            for (std::int32_t s = x; s < std::min(x + 8, right); ++s) {
                if (first[s + 1] == first[s]) continue;
                if (shown[s] != now[s]) bandTiles |= std::uint64_t{1} << (s / kTileColumns);
                if (was[s] != now[s]) {
                    from = std::min(from, s);
                    to = s + 1;
                }
            }
            if constexpr (kBytes > 0) {
                if (from >= to) continue;
                std::uint8_t* out = stretch;
                for (std::int32_t s = from; s < to; ++s) {
                    const std::uint8_t* colour = scaled.colours[now[s]];
                    for (std::int32_t n = first[s]; n < first[s + 1]; ++n, out += kBytes) {
                        std::memcpy(out, colour, kBytes);
                    }
                }
                const auto bytes = static_cast<std::size_t>(out - stretch);
                std::uint8_t* line = block + static_cast<std::ptrdiff_t>(first[from]) * kBytes;
                for (std::int32_t r = 0; r < rows; ++r, line += scaled.stride) {
                    std::memcpy(line, stretch, bytes);
                }
            }
        }
    }
}

// The window rectangle that shows frame columns [left, right) of frame rows [top, bottom);
// empty when the picture leaves them all out.
PixelRect Shown(const ScaledPicture& scaled, std::int32_t left, std::int32_t right,
                std::int32_t top, std::int32_t bottom) {
    const std::int32_t x = scaled.firstColumn[left], y = scaled.firstRow[top];
    return {scaled.picture.x + x, scaled.picture.y + y, scaled.firstColumn[right] - x,
            scaled.firstRow[bottom] - y};
}

void Add(Damage& damage, const PixelRect& rect) {
    if (rect.width > 0 && rect.height > 0) damage.rects[damage.count++] = rect;
}

// Shrinks frame columns [left, right) of rows [top, bottom), a run of changed tiles, to the
// pixels in it that differ between the two frames. Its first and last tiles each hold one, so
// only those are searched column by column.
void Tighten(const KeptFrame& shown, const KeptFrame& newest, std::int32_t& left,
             std::int32_t& right, std::int32_t& top, std::int32_t& bottom) {
    const auto differs = [&](std::int32_t row) {
        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(row) * kScreenWidth + left;
        return std::memcmp(shown.pixels + at, newest.pixels + at,
                           static_cast<std::size_t>(right - left)) != 0;
    };
    while (top < bottom && !differs(top)) ++top;
    while (bottom > top && !differs(bottom - 1)) --bottom;
    std::int32_t first = std::min(left + kTileColumns, right);
    std::int32_t last = std::max(right - kTileColumns, left);
    for (std::int32_t row = top; row < bottom; ++row) {
        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(row) * kScreenWidth;
        const std::uint8_t* was = shown.pixels + at;
        const std::uint8_t* now = newest.pixels + at;
        for (std::int32_t x = left; x < first; ++x) {
            if (was[x] != now[x]) first = x;
        }
        for (std::int32_t x = right; x > last; --x) {
            if (was[x - 1] != now[x - 1]) last = x;
        }
    }
    left = first;
    right = std::max(last, first);
}

// The runs of changed tiles in each band, each cut down to the pixels in it that changed; one
// rectangle a band when they are too many; the whole picture when they cover more than half of
// it.
void CollectDamage(const ScaledPicture& scaled, const KeptFrame& shown, const KeptFrame& newest,
                   const std::uint64_t* tiles, Damage& damage) {
    std::int32_t runs = 0;
    for (std::int32_t band = 0; band < kBands; ++band) {
        // A run ends where a set bit is followed by a clear one.
        runs += std::popcount(tiles[band] & ~(tiles[band] << 1));
    }
    damage.count = 0;
    std::int64_t area = 0;
    for (std::int32_t band = 0; band < kBands; ++band) {
        std::uint64_t bits = tiles[band];
        while (bits != 0) {
            const std::int32_t start = std::countr_zero(bits);
            std::int32_t end = start + std::countr_one(bits >> start);
            if (runs > kMostRects) end = 64 - std::countl_zero(bits);
            bits &= end >= 64 ? 0 : ~std::uint64_t{0} << end;
            std::int32_t left = start * kTileColumns;
            std::int32_t right = std::min(end * kTileColumns, kScreenWidth);
            std::int32_t top = band * kBandRows;
            std::int32_t bottom = std::min(top + kBandRows, kScreenHeight);
            Tighten(shown, newest, left, right, top, bottom);
            const PixelRect rect = Shown(scaled, left, right, top, bottom);
            Add(damage, rect);
            area += std::int64_t{rect.width} * rect.height;
        }
    }
    if (2 * area > std::int64_t{scaled.picture.width} * scaled.picture.height) {
        damage.count = 0;
        Add(damage, scaled.picture);
    }
}

// For each frame position s from 0 to frameSize, the first of pictureSize positions that shows
// it or a later one: the least x with x * frameSize / pictureSize >= s, which is s * pictureSize
// / frameSize rounded up.
void FirstShowing(std::int32_t frameSize, std::int32_t pictureSize,
                  std::vector<std::int32_t>& first) {
    first.resize(static_cast<std::size_t>(frameSize) + 1);
    for (std::int32_t s = 0; s <= frameSize; ++s) {
        first[static_cast<std::size_t>(s)] =
            static_cast<std::int32_t>((std::int64_t{s} * pictureSize + frameSize - 1) / frameSize);
    }
}

}  // namespace

bool PrepareScaledPicture(ScaledPicture& scaled, const PixelFormat& format, std::uint8_t* pixels,
                          std::int32_t stride, std::int32_t width, std::int32_t height) {
    const std::int32_t bytes = format.bitsPerPixel / 8;
    if (format.bitsPerPixel % 8 != 0 || bytes < 2 || bytes > 4) return false;
    if (!Contiguous(format.redMask) || !Contiguous(format.greenMask) ||
        !Contiguous(format.blueMask)) {
        return false;
    }
    const std::uint32_t all = bytes == 4 ? ~std::uint32_t{0} : (std::uint32_t{1} << 8 * bytes) - 1;
    const std::uint32_t colour = format.redMask | format.greenMask | format.blueMask;
    if ((colour & ~all) != 0) return false;
    if (!SizeFits(width, height) || stride < width * bytes) return false;

    scaled.pixels = pixels;
    scaled.stride = stride;
    scaled.width = width;
    scaled.height = height;
    scaled.bytesPerPixel = bytes;
    scaled.picture = FitPicture(width, height);
    for (std::size_t i = 0; i < kPaletteEntries; ++i) {
        const SheetColour& c = kSheetColours[i];
        // The bits outside the colours set: where they are alpha, the picture is opaque.
        const std::uint32_t pixel = Channel(c.red, format.redMask) |
                                    Channel(c.green, format.greenMask) |
                                    Channel(c.blue, format.blueMask) | (all & ~colour);
        for (int b = 0; b < bytes; ++b) {
            const int shift = 8 * (format.mostSignificantFirst ? bytes - 1 - b : b);
            scaled.colours[i][b] = static_cast<std::uint8_t>(pixel >> shift);
        }
    }
    FirstShowing(kScreenWidth, scaled.picture.width, scaled.firstColumn);
    FirstShowing(kScreenHeight, scaled.picture.height, scaled.firstRow);
    scaled.holds = kNoFrame;

    // Black everywhere: the bars are never written again. One row pixel by pixel, the others
    // copied from it.
    const std::uint8_t* black = scaled.colours[kClearIndex];
    for (std::int32_t x = 0; x < width; ++x) std::memcpy(pixels + x * bytes, black, bytes);
    for (std::int32_t y = 1; y < height; ++y) {
        std::memcpy(pixels + static_cast<std::ptrdiff_t>(y) * stride, pixels,
                    static_cast<std::size_t>(width) * bytes);
    }
    return true;
}

void UpdatePicture(ScaledPicture& scaled, const FrameCanvas& canvas, std::int64_t since,
                   Damage& damage) {
    const KeptFrame& newest = NewestFrame(canvas);
    const KeptFrame* held = FindFrame(canvas, scaled.holds);
    const KeptFrame* shown = FindFrame(canvas, since);
    damage.count = 0;
    std::uint64_t tiles[kBands]{};
    if (held == nullptr) {
        switch (scaled.bytesPerPixel) {
            case 2:
                ScaleWhole<2>(scaled, newest.pixels);
                break;
            case 3:
                ScaleWhole<3>(scaled, newest.pixels);
                break;
            default:
                ScaleWhole<4>(scaled, newest.pixels);
                break;
        }
        if (shown != nullptr && shown != &newest) {
            ScaleChanges<0>(scaled, newest, *shown, newest, tiles);
        }
    } else if (held != &newest || (shown != nullptr && shown != &newest)) {
        switch (scaled.bytesPerPixel) {
            case 2:
                ScaleChanges<2>(scaled, *held, shown != nullptr ? *shown : newest, newest, tiles);
                break;
            case 3:
                ScaleChanges<3>(scaled, *held, shown != nullptr ? *shown : newest, newest, tiles);
                break;
            default:
                ScaleChanges<4>(scaled, *held, shown != nullptr ? *shown : newest, newest, tiles);
                break;
        }
    }
    scaled.holds = newest.number;
    if (shown == nullptr) {
        // The bars too: what showed them may have been lost.
        Add(damage, PixelRect{0, 0, scaled.width, scaled.height});
    } else if (shown != &newest) {
        CollectDamage(scaled, *shown, newest, tiles, damage);
    }
}
