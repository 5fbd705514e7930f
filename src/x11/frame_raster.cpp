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
                if (index != kColorKeyIndex) line[x] = index;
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
    DrawDots(plan, frame, nullptr);
}

void ClearCanvas(FrameCanvas& canvas) {
    for (int i = 0; i < 2; ++i) {
        std::memset(canvas.pictures[i], kClearIndex, kFramePixels);
        std::fill(std::begin(canvas.dots[i]), std::end(canvas.dots[i]), RowSpan{0, 0});
    }
    std::fill(std::begin(canvas.changed), std::end(canvas.changed), RowSpan{0, 0});
    canvas.last = 0;
}

void DrawNextFrame(const FramePlan& plan, FrameCanvas& canvas) {
    const RowSpan* before = canvas.dots[canvas.last];
    canvas.last = 1 - canvas.last;
    // The picture that becomes the last frame holds the frame before the one before: everything
    // but its dots is clear already.
    std::uint8_t* picture = canvas.pictures[canvas.last];
    RowSpan* dots = canvas.dots[canvas.last];
    for (std::int32_t y = 0; y < kScreenHeight; ++y) {
        if (dots[y].left < dots[y].right) {
            std::memset(picture + static_cast<std::ptrdiff_t>(y) * kScreenWidth + dots[y].left,
                        kClearIndex, static_cast<std::size_t>(dots[y].right - dots[y].left));
        }
        dots[y] = RowSpan{0, 0};
    }
    DrawDots(plan, picture, dots);
    for (std::int32_t y = 0; y < kScreenHeight; ++y) canvas.changed[y] = Union(before[y], dots[y]);
}
