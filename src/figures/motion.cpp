#include "figures/motion.h"

#include <cmath>
#include <cstdlib>
#include <limits>

MotionState Motion;
Projection Projected;

namespace {
constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();
}

void CountFrame() {
    if (Motion.frame == kInt32Max) Motion.frame -= kFrameWrap;
    ++Motion.frame;
}

void AdvanceMotion() {
    if (Motion.spin > kInt32Max - Motion.spinStep) Motion.spin -= kSpinWrap;
    Motion.spin += Motion.spinStep;
    Motion.tilt = (Motion.tilt + Motion.tiltStep) % 360;
    if (Motion.tilt == kEdgeOnTilt) Motion.figure = std::rand() % kFigureCount;

    Motion.centreX += Motion.velocityX;
    Motion.centreY += Motion.velocityY;
    // Tested after the move and never clamped: the centre steps one pixel past a limit and
    // comes back on the next frame.
    if (Motion.centreX < kLeftLimit || Motion.centreX > kRightLimit) {
        Motion.velocityX = -Motion.velocityX;
    }
    if (Motion.centreY < kTopLimit || Motion.centreY > kBottomLimit) {
        Motion.velocityY = -Motion.velocityY;
    }
}

void ProjectFigure() {
    const int base = Motion.figure * kPointsPerFigure;
    ProjectPoints(FigureX + base, FigureY + base, FigureZ + base);
}

void ProjectPoints(const double* xs, const double* ys, const double* zs) {
    // The spin angle is used as it stands: reducing it modulo 360 would change the picture,
    // since 360 * kDegree is not 2 pi.
    const double a1 = Motion.spin * kDegree;
    const double a2 = Motion.tilt * kDegree;
    const double s1 = std::sin(a1), c1 = std::cos(a1);
    const double s2 = std::sin(a2), c2 = std::cos(a2);

    for (int p = 0; p < kPointsPerFigure; ++p) {
        const double x = xs[p], y = ys[p], z = zs[p];
        const double u = x * s1 + y * c1;
        Projected.h[p] = kScale * (x * c1 - y * s1);
        Projected.v[p] = kScale * u * c2 - kScale * z * s2;
        Projected.depth[p] = kScale * u * s2 + kScale * z * c2;
    }
}

int ShadeRow(double depth) {
    // Outside these bounds the row is pinned anyway; deciding them first keeps the conversion
    // below within range for any depth.
    if (!(depth > -41.0)) return 0;
    if (depth >= 130.0) return kDarkestRow;
    const std::int32_t t = static_cast<std::int32_t>(depth);  // toward zero
    std::int32_t row = (t + kShadeOffset) / kShadeBand;       // toward zero
    if (row > kDarkestRow) row = kDarkestRow;
    if (row < 0) row = 0;
    return row;
}

DotRect DotRectOf(int i) {
    const auto left = static_cast<std::int32_t>(Motion.centreX + Projected.h[i]);
    const auto top = static_cast<std::int32_t>(Motion.centreY + Projected.v[i]);
    return {left, top, left + kDotSize, top + kDotSize};
}
