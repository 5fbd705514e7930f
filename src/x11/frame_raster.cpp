#include "x11/frame_raster.h"

#include <algorithm>
#include <cstring>

#include "x11/sheet_colours.h"

// The plan's pulse colour is not drawn: it recolours palette entry 253, which no dot and no
// cleared pixel uses, so it never changes the picture. The native program shows the sheet's
// colour table as it stands.
void DrawPlannedFrame(const FramePlan& plan, std::uint8_t* frame) {
    std::memset(frame, kClearIndex, kFramePixels);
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
        }
    }
}
