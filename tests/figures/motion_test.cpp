/*
 * Checks the figure motion code. CountFrame and AdvanceMotion step the global MotionState: its
 * frame counter, spin and tilt angles, the bouncing centre with its velocity, and the current
 * figure. ProjectPoints turns a figure's x, y and z arrays into the global Projected offsets and
 * depths for that pose. ShadeRow maps a depth to a sprite ramp row, and DotRectOf places a
 * projected point's square around the centre. SetUp resets Motion and reseeds std::rand, because
 * figure changes draw from it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <array>
#include <vector>

#include "figures/motion.h"

namespace {

class MotionTest : public ::testing::Test {
protected:
    void SetUp() override {
        Motion = MotionState{};
        std::srand(1);
    }
    // Frames as the frame code runs them: counted, then advanced.
    static void RunFrames(int n) {
        for (int i = 0; i < n; ++i) {
            CountFrame();
            AdvanceMotion();
        }
    }
};

struct Points {
    std::vector<double> x, y, z;
    // Arrays are sized kPointsPerFigure; entries past the list stay 0 and act as fillers at the
    // origin.
    explicit Points(std::initializer_list<std::array<double, 3>> list)
        : x(kPointsPerFigure), y(kPointsPerFigure), z(kPointsPerFigure) {
        int i = 0;
        for (const auto& p : list) {
            x[i] = p[0], y[i] = p[1], z[i] = p[2];
            ++i;
        }
    }
};

TEST_F(MotionTest, WorkedValuesAtFramesOneAndEdgeOn) {
    struct Case {
        int frame;
        std::int32_t spin, tilt, cx, cy;
        double h, v, d;
        int row;
        DotRect dot;
    };
    // Point 0 is (100, 40, 0), point 1 (-100, -40, 0), point 2 a filler at the origin.
    const Case cases[] = {
        {1, 182, 2, 399, 299, -197.0943, -86.8598, -3.0331, 4, {201, 212, 203, 214}},
        {135, 450, 270, 265, 165, -79.9537, -0.0278, -200.0185, 0, {185, 164, 187, 166}},
    };
    const Points points{{100, 40, 0}, {-100, -40, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        Motion = MotionState{};
        RunFrames(c.frame);
        EXPECT_EQ(Motion.frame, c.frame);
        EXPECT_EQ(Motion.spin, c.spin);
        EXPECT_EQ(Motion.tilt, c.tilt);
        EXPECT_EQ(Motion.centreX, c.cx);
        EXPECT_EQ(Motion.centreY, c.cy);
        ProjectPoints(points.x.data(), points.y.data(), points.z.data());
        EXPECT_NEAR(Projected.h[0], c.h, 1e-4);
        EXPECT_NEAR(Projected.v[0], c.v, 1e-4);
        EXPECT_NEAR(Projected.depth[0], c.d, 1e-4);
        // The mirrored point mirrors every offset and depth.
        EXPECT_NEAR(Projected.h[1], -c.h, 1e-4);
        EXPECT_NEAR(Projected.v[1], -c.v, 1e-4);
        EXPECT_NEAR(Projected.depth[1], -c.d, 1e-4);
        EXPECT_EQ(ShadeRow(Projected.depth[0]), c.row);
        const DotRect dot = DotRectOf(0);
        EXPECT_EQ(dot.left, c.dot.left);
        EXPECT_EQ(dot.top, c.dot.top);
        EXPECT_EQ(dot.right, c.dot.right);
        EXPECT_EQ(dot.bottom, c.dot.bottom);
        // A filler lands on the centre, with the middle shade.
        EXPECT_EQ(Projected.h[2], 0.0);
        EXPECT_EQ(Projected.v[2], 0.0);
        EXPECT_EQ(Projected.depth[2], 0.0);
        EXPECT_EQ(ShadeRow(Projected.depth[2]), 5);
        const DotRect centre = DotRectOf(2);
        EXPECT_EQ(centre.left, c.cx);
        EXPECT_EQ(centre.top, c.cy);
    }
    // The mirrored points of the table above.
    Motion = MotionState{};
    RunFrames(1);
    ProjectPoints(points.x.data(), points.y.data(), points.z.data());
    EXPECT_EQ(ShadeRow(Projected.depth[1]), 5);
    EXPECT_EQ(DotRectOf(1).left, 596);
    EXPECT_EQ(DotRectOf(1).top, 385);
    RunFrames(134);
    ProjectPoints(points.x.data(), points.y.data(), points.z.data());
    EXPECT_EQ(ShadeRow(Projected.depth[1]), 18);
    EXPECT_EQ(DotRectOf(1).left, 344);
    EXPECT_EQ(DotRectOf(1).top, 165);
}

TEST_F(MotionTest, EdgeOnTiltLeavesEveryDotWithinTwoRowsOfTheCentre) {
    RunFrames(135);
    // Cosine of 270 degrees through the short degree factor is not 0: offsets stay tiny.
    const Points points{{-120, 70, 0}, {114, -71, 0}, {0, 69, 0}};
    ProjectPoints(points.x.data(), points.y.data(), points.z.data());
    for (int i = 0; i < 3; ++i) {
        EXPECT_LT(std::fabs(Projected.v[i]), 0.04);
        const std::int32_t top = DotRectOf(i).top;
        // Top is trunc(centreY + v), so a tiny negative v such as 164.97 falls to centreY - 1,
        // while a tiny positive v stays on centreY.
        EXPECT_EQ(top, Projected.v[i] < 0 ? Motion.centreY - 1 : Motion.centreY);
    }
}

TEST_F(MotionTest, ShadeRowBandEdges) {
    const std::pair<double, int> cases[] = {
        {-41, 0},  {-40.9, 1}, {-1, 4},   {-0.5, 5}, {9.99, 5},  {10, 6},     {129.9, 17},
        {130, 18}, {254, 18},  {-254, 0}, {-31, 1},  {-30.9, 2}, {1e300, 18}, {-1e300, 0},
    };
    for (const auto& [depth, row] : cases) EXPECT_EQ(ShadeRow(depth), row) << depth;
}

TEST_F(MotionTest, DotRectangleTruncatesTowardZero) {
    Motion.centreX = 0;
    Motion.centreY = 0;
    // Truncation moves toward zero: -0.5 gives 0 rather than -1, and -1.5 gives -1.
    Projected.h[0] = -0.5;
    Projected.v[0] = -1.5;
    const DotRect dot = DotRectOf(0);
    EXPECT_EQ(dot.left, 0);
    EXPECT_EQ(dot.top, -1);
    EXPECT_EQ(dot.right, 2);
    EXPECT_EQ(dot.bottom, 1);
}

TEST_F(MotionTest, CentreBouncesAfterSteppingPastEachLimit) {
    struct Expect {
        int frame;
        std::int32_t cx, cy, vx, vy;
    };
    const Expect path[] = {
        {200, 200, 100, -1, -1}, {201, 199, 99, -1, 1},  {202, 198, 100, -1, 1},
        {300, 100, 198, -1, 1},  {301, 99, 199, 1, 1},   {302, 100, 200, 1, 1},
        {602, 400, 500, 1, 1},   {603, 401, 501, 1, -1}, {604, 402, 500, 1, -1},
    };
    int done = 0;
    for (const Expect& e : path) {
        RunFrames(e.frame - done);
        done = e.frame;
        SCOPED_TRACE(e.frame);
        EXPECT_EQ(Motion.centreX, e.cx);
        EXPECT_EQ(Motion.centreY, e.cy);
        EXPECT_EQ(Motion.velocityX, e.vx);
        EXPECT_EQ(Motion.velocityY, e.vy);
    }
    // The paths repeat every 1204 and 804 frames and keep within one pixel past the limits.
    Motion = MotionState{};
    std::int32_t minX = 400, maxX = 400, minY = 300, maxY = 300;
    // 1204 * 804 / 4 = 242004, the least common multiple of the two periods, so both paths
    // complete whole cycles.
    for (int i = 0; i < 1204 * 804 / 4; ++i) {
        RunFrames(1);
        minX = std::min(minX, Motion.centreX), maxX = std::max(maxX, Motion.centreX);
        minY = std::min(minY, Motion.centreY), maxY = std::max(maxY, Motion.centreY);
        if (Motion.frame % 1204 == 0) {
            EXPECT_EQ(Motion.centreX, 400);
        }
        if (Motion.frame % 804 == 0) {
            EXPECT_EQ(Motion.centreY, 300);
        }
    }
    EXPECT_EQ(minX, 99);
    EXPECT_EQ(maxX, 701);
    EXPECT_EQ(minY, 99);
    EXPECT_EQ(maxY, 501);
}

TEST_F(MotionTest, FigureChangesOnlyWhenTheTiltReachesTwoSeventy) {
    // The expected figures are drawn ahead with the same seed, then the seed is reset so the
    // motion code draws the same sequence.
    std::srand(77);
    std::vector<int> draws;
    for (int i = 0; i < 4; ++i) draws.push_back(std::rand() % kFigureCount);
    std::srand(77);

    int changes = 0;
    // Tilt reaches 270 at frames 135, 315, 495 and 675; stopping at 854 gives exactly four
    // changes, one short of frame 855.
    for (int frame = 1; frame <= 4 * 180 + 134; ++frame) {
        RunFrames(1);
        if (Motion.tilt == 270) {
            ASSERT_EQ((frame - 135) % 180, 0) << frame;
            EXPECT_EQ(Motion.figure, draws[changes]) << frame;
            ++changes;
        } else {
            // Tilt 90 is edge-on too, but the card stays.
            const int expected = changes == 0 ? 0 : draws[changes - 1];
            EXPECT_EQ(Motion.figure, expected) << frame;
        }
        EXPECT_EQ(Motion.spin, 180 + 2 * frame);
        EXPECT_EQ(Motion.tilt, 2 * frame % 360);
    }
    EXPECT_EQ(changes, 4);
}

TEST_F(MotionTest, CountersStayDefinedAndTheSaverKeepsWatchingPastThe32BitLimit) {
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    // The frame counter steps back but the pulse's phase (mod 31) runs on unbroken and the
    // counter stays far above the frames in which the mouse is not yet watched.
    Motion.frame = kMax - 3;
    std::int64_t unbounded = Motion.frame;
    for (int i = 0; i < 10; ++i) {
        CountFrame();
        ++unbounded;
        EXPECT_GT(Motion.frame, 1000000);
        EXPECT_EQ(Motion.frame % 31, unbounded % 31);
    }

    // The spin angle steps back by whole turns, and the pose does not visibly jump.
    Motion.spin = kMax - 5;
    std::int64_t spin = Motion.spin;
    for (int i = 0; i < 10; ++i) {
        AdvanceMotion();
        spin += 2;
        EXPECT_GT(Motion.spin, 0);
        // The spin may only lose whole turns of 360, so sine and cosine of the shown angle match
        // those of the unbounded one.
        EXPECT_EQ((spin - Motion.spin) % 360, 0);
        const double shown = Motion.spin * kDegree;
        const double unwrapped = static_cast<double>(spin) * kDegree;
        EXPECT_NEAR(std::sin(shown), std::sin(unwrapped), 1e-5);
        EXPECT_NEAR(std::cos(shown), std::cos(unwrapped), 1e-5);
    }
}

}  // namespace
