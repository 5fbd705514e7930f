#include "native/frame_canvas.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "native/sheet_colours.h"

namespace {

RowSpan Union(RowSpan a, RowSpan b) {
    if (a.left >= a.right) return b;
    if (b.left >= b.right) return a;
    return {std::min(a.left, b.left), std::max(a.right, b.right)};
}

// Every dot in plan order; lit, when given, is widened on each row to the dots' squares.
void DrawDots(const FramePlan& plan, std::uint8_t* frame, RowSpan* lit) {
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
                // The sheet's background is the colour key: never copied.
                if (cells[x - square.left] != kColorKeyIndex) line[x] = cells[x - square.left];
            }
            if (lit != nullptr && left < right) {
                lit[y] = Union(lit[y],
                               {static_cast<std::int16_t>(left), static_cast<std::int16_t>(right)});
            }
        }
    }
}

// The picture that the next frame is drawn in, black again where its old frame was lit.
KeptFrame& StartNextFrame(FrameCanvas& canvas) {
    KeptFrame& next = canvas.kept[(canvas.newest + 1) % kKeptFrames];
    for (std::int32_t y = 0; y < kScreenHeight; ++y) {
        const RowSpan span = next.lit[y];
        if (span.left < span.right) {
            std::memset(next.pixels + static_cast<std::ptrdiff_t>(y) * kScreenWidth + span.left,
                        kClearIndex, static_cast<std::size_t>(span.right - span.left));
        }
        next.lit[y] = RowSpan{0, 0};
    }
    next.number = ++canvas.newest;
    return next;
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
    for (KeptFrame& frame : canvas.kept) {
        frame.number = kNoFrame;
        std::memset(frame.pixels, kClearIndex, kFramePixels);
        std::fill(std::begin(frame.lit), std::end(frame.lit), RowSpan{0, 0});
    }
    canvas.newest = 0;
    canvas.kept[0].number = 0;
}

void DrawNextFrame(const FramePlan& plan, FrameCanvas& canvas) {
    KeptFrame& next = StartNextFrame(canvas);
    DrawDots(plan, next.pixels, next.lit);
}

void TakeNextFrame(const std::uint8_t* picture, FrameCanvas& canvas) {
    KeptFrame& next = StartNextFrame(canvas);
    std::memcpy(next.pixels, picture, kFramePixels);
    for (std::int32_t y = 0; y < kScreenHeight; ++y) {
        const std::uint8_t* line = picture + static_cast<std::ptrdiff_t>(y) * kScreenWidth;
        std::int32_t left = 0, right = kScreenWidth;
        while (left < right && line[left] == kClearIndex) ++left;
        while (right > left && line[right - 1] == kClearIndex) --right;
        next.lit[y] = RowSpan{static_cast<std::int16_t>(left), static_cast<std::int16_t>(right)};
    }
}

const KeptFrame* FindFrame(const FrameCanvas& canvas, std::int64_t number) {
    if (number < 0 || number > canvas.newest || canvas.newest - number >= kKeptFrames) {
        return nullptr;
    }
    const KeptFrame& frame = canvas.kept[number % kKeptFrames];
    return frame.number == number ? &frame : nullptr;
}
