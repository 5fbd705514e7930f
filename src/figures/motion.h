// The animation's pure logic: the motion state, its per-frame advance, and the projection of
// the current figure into screen offsets and depths.
#pragma once

#include <cstdint>

#include "figures/figure_table.h"

struct MotionState {
    std::int32_t frame = 0;   // frames begun; the frame code raises it first thing in every frame
    std::int32_t spin = 180;  // degrees in the card's own plane; never reduced modulo 360
    std::int32_t spinStep = 2;
    std::int32_t tilt = 0;  // degrees about the screen's horizontal axis; 0 is face-on
    std::int32_t tiltStep = 2;
    std::int32_t figure = 0;
    std::int32_t centreX = 400;
    std::int32_t centreY = 300;
    std::int32_t velocityX = -1;
    std::int32_t velocityY = -1;
};

extern MotionState Motion;

// Where each point of the current figure lands this frame, in screen pixels from the centre
// (h to the right, v downward), and its depth, which chooses only its shade.
struct Projection {
    double h[kPointsPerFigure];
    double v[kPointsPerFigure];
    double depth[kPointsPerFigure];
};

extern Projection Projected;

// 3.1415 / 180, not pi / 180: the drift of the pose against the tilt is part of the look.
inline constexpr double kDegree = 0.01745277777777778;
inline constexpr int kScale = 2;  // screen pixels per unit of the card
inline constexpr std::int32_t kEdgeOnTilt = 270;
inline constexpr std::int32_t kLeftLimit = 100;
inline constexpr std::int32_t kRightLimit = 700;
inline constexpr std::int32_t kTopLimit = 100;
inline constexpr std::int32_t kBottomLimit = 500;
inline constexpr std::int32_t kShadeOffset = 50;
inline constexpr std::int32_t kShadeBand = 10;
inline constexpr std::int32_t kDarkestRow = 18;
inline constexpr int kDotSize = 2;

// One frame every 50 ms: the saver's timer, the native program's clock and the recording's frame
// delay all keep this pace.
inline constexpr std::int32_t kFramePeriodMs = 50;

// The saver runs for as long as nobody touches the machine, so both ever-growing counters must
// stay defined past the 32-bit limit. The frame counter steps back by a multiple of 31 (the
// palette pulse's period) and stays far above the first frames, so the pulse runs on smoothly
// and the mouse keeps being watched. The spin angle steps back by a whole number of turns whose
// angle in radians (with kDegree) is within 1e-6 of a multiple of 2 pi, so the pose does not jump.
inline constexpr std::int32_t kFrameWrap = 31 * (1 << 25);
inline constexpr std::int32_t kSpinWrap = 268542360;

// Raises the frame counter by one (the first step of every frame).
void CountFrame();

void AdvanceMotion();

// Projects the current figure of the table into Projected.
void ProjectFigure();
// The same for any 2000 points, with the motion state as it stands.
void ProjectPoints(const double* xs, const double* ys, const double* zs);

// The DotRamp row, 0 (brightest) to 18 (darkest), for a depth.
int ShadeRow(double depth);

struct DotRect {
    std::int32_t left, top, right, bottom;  // right and bottom exclusive
};

// The 2 x 2 screen square of point i of the last projection.
DotRect DotRectOf(int i);
