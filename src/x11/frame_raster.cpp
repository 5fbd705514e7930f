#include "x11/frame_raster.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "x11/sheet_colours.h"

namespace {

RowSpan Union(RowSpan a, RowSpan b) {
    if (a.left >= a.right) return b;
    if (b.left >= b.right) return a;
    return {std::min(a.left, b.left), std::max(a.right, b.right)};
}

// Every dot in plan order; covered, when given, is widened on each row to the dots' squares.
// Marked, each pixel drawn notes whether it differs from what the frame before showed.
template <bool kMarked>
void DrawDots(const FramePlan& plan, std::uint8_t* frame, RowSpan* covered) {
    for (const PlannedDot& dot : plan.dots) {
        const DotRect& square = dot.square;
        // Cut at the screen's edges; the part inside keeps its place in the ramp cell.
        const std::int32_t left = std::max(square.left, 0);
        const std::int32_t top = std::max(square.top, 0);
        const std::int32_t right = std::min(square.right, kScreenWidth);
        const std::int32_t bottom = std::min(square.bottom, kScreenHeight);
        for (std::int32_t y = top; y < bottom; ++y) {
            const std::uint8_t* cells = kDotRampCells[dot.row + (y - square.top)];
            std::uint8_t* line = frame + static_cast<std::ptrdiff_t>(y) * kScreenWidth;
            for (std::int32_t x = left; x < right; ++x) {
                const std::uint8_t index = cells[x - square.left];
                // The sheet's background is the colour key: never copied.
                if (index == kColorKeyIndex) continue;
                if constexpr (kMarked) {
                    // What the frame before showed: the index under a stale mark, the pixel
                    // itself when unmarked; drawn over already, with a change, it is unknown
                    // and the pixel is taken as changed.
                    const std::uint8_t was = line[x];
                    const std::uint8_t shown = (was & kStaleMark) != 0 ? was & kIndexBits : was;
                    line[x] = shown == index ? index : index | kChangedMark;
                } else {
                    line[x] = index;
                }
            }
            if (covered != nullptr && left < right) {
                covered[y] = Union(covered[y], {static_cast<std::int16_t>(left),
                                                static_cast<std::int16_t>(right)});
            }
        }
    }
}

}  // namespace

// The plan's pulse colour is not drawn: it recolours palette entry 253, which no dot and no
// cleared pixel uses, so it never changes the picture. The native program shows the sheet's
// colour table as it stands.
void DrawPlannedFrame(const FramePlan& plan, std::uint8_t* frame) {
    std::memset(frame, kClearIndex, kFramePixels);
    DrawDots<false>(plan, frame, nullptr);
}

void ClearCanvas(FrameCanvas& canvas) {
    std::memset(canvas.picture, kClearIndex, kFramePixels);
    std::fill(std::begin(canvas.dots), std::end(canvas.dots), RowSpan{0, 0});
    std::fill(std::begin(canvas.changed), std::end(canvas.changed), RowSpan{0, 0});
    canvas.marked = false;
}

namespace {

// Marks every pixel of the last frame's dots stale, eight at a time: each is black in the next
// frame unless one of its dots is drawn there. The dots' spans become the rows' changed columns.
void MarkLastDotsStale(FrameCanvas& canvas) {
    for (std::int32_t y = 0; y < kScreenHeight; ++y) {
        const RowSpan span = canvas.dots[y];
        canvas.changed[y] = span;
        canvas.dots[y] = RowSpan{0, 0};
        std::uint8_t* line = canvas.picture + static_cast<std::ptrdiff_t>(y) * kScreenWidth;
        std::int32_t x = span.left;
        for (; x + 8 <= span.right; x += 8) {
            std::uint64_t eight;
            std::memcpy(&eight, line + x, sizeof eight);
            eight |= kEveryByte * kStaleMark;
            std::memcpy(line + x, &eight, sizeof eight);
        }
        for (; x < span.right; ++x) line[x] |= kStaleMark;
    }
}

}  // namespace

void DrawNextFrame(const FramePlan& plan, FrameCanvas& canvas) {
    SettleFrame(canvas);
    MarkLastDotsStale(canvas);
    DrawDots<true>(plan, canvas.picture, canvas.dots);
    for (std::int32_t y = 0; y < kScreenHeight; ++y) {
        canvas.changed[y] = Union(canvas.changed[y], canvas.dots[y]);
    }
    canvas.marked = true;
}

void TakeNextFrame(const std::uint8_t* picture, FrameCanvas& canvas) {
    SettleFrame(canvas);
    for (std::int32_t y = 0; y < kScreenHeight; ++y) {
        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(y) * kScreenWidth;
        bool differs = false;
        for (std::int32_t x = 0; x < kScreenWidth; ++x) {
            if (picture[at + x] == canvas.picture[at + x]) continue;
            canvas.picture[at + x] = picture[at + x] | kChangedMark;
            differs = true;
        }
        canvas.changed[y] = differs ? RowSpan{0, kScreenWidth} : RowSpan{0, 0};
        // Any pixel may be a dot's: the next frame drawn from a plan visits them all.
        canvas.dots[y] = RowSpan{0, kScreenWidth};
    }
    canvas.marked = true;
}

void SettleFrame(FrameCanvas& canvas) {
    if (!canvas.marked) return;
    for (std::int32_t y = 0; y < kScreenHeight; ++y) {
        const RowSpan span = canvas.changed[y];
        std::uint8_t* line = canvas.picture + static_cast<std::ptrdiff_t>(y) * kScreenWidth;
        for (std::int32_t x = span.left; x < span.right; x += 8) {
            SettlePixels(line + x, span.right - x);
        }
    }
    canvas.marked = false;
}
