#include "figures/frame_plan.h"

#include <cstdlib>

FramePlan Plan;

PaletteColour PulseColour(std::int32_t frame) {
    const int red = std::abs(frame % 31 - 15) * 16;
    return {static_cast<std::uint8_t>(red), 0, 0};
}

void PlanFrame() {
    CountFrame();
    Plan.frame = Motion.frame;
    Plan.pulse = PulseColour(Motion.frame);

    AdvanceMotion();
    ProjectFigure();
    for (int i = 0; i < kPointsPerFigure; ++i) {
        Plan.dots[i] = PlannedDot{DotRectOf(i), ShadeRow(Projected.depth[i])};
    }
}
