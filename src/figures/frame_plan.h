// What one frame shows, worked out without a display: the frame's number, the colour of the
// pulsing palette entry, and for every point of the card its 2 x 2 square on the screen and the
// dot ramp's row that it is copied from. The saver presents a plan with DirectDraw; anything else
// that shows the animation presents the same plan.
#pragma once

#include <cstdint>

#include "figures/figure_table.h"
#include "figures/motion.h"

struct PaletteColour {
    std::uint8_t red, green, blue;
};

struct PlannedDot {
    DotRect square;    // on the screen; may reach past its edges, where it is cut
    std::int32_t row;  // the ramp row of the square's top pixels, 0 (brightest) to 18
};

struct FramePlan {
    std::int32_t frame;  // the frame's number, from 1
    PaletteColour pulse;
    // In drawing order: a later dot covers an earlier one where they overlap.
    PlannedDot dots[kPointsPerFigure];
};

extern FramePlan Plan;

// The pulse falls from full red to black and climbs back over 31 frames.
PaletteColour PulseColour(std::int32_t frame);

// Plans the next frame into Plan: counts it, gives the pulse its colour, moves the card and
// projects it.
void PlanFrame();
