/*
 * PlanFrame counts, moves and projects once per call, then stores in the global Plan the frame
 * number, the pulse colour from PulseColour, and each figure point's square and ramp row. SetUp
 * resets Motion and Plan and reseeds std::rand, so every case starts from frame 0 with figure 0.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "figures/frame_plan.h"

namespace {

class PlanTest : public ::testing::Test {
protected:
    void SetUp() override {
        Motion = MotionState{};
        Plan = FramePlan{};
        std::srand(1);
    }
};

TEST_F(PlanTest, PulseFallsToBlackAndClimbsBackOverThirtyOneFrames) {
    const struct {
        std::int32_t frame;
        int red;
    } cases[] = {{1, 224}, {14, 16}, {15, 0}, {16, 16}, {30, 240}, {31, 240}, {46, 0}, {62, 240}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frame);
        const PaletteColour colour = PulseColour(c.frame);
        EXPECT_EQ(colour.red, c.red);
        EXPECT_EQ(colour.green, 0);
        EXPECT_EQ(colour.blue, 0);
    }
}

TEST_F(PlanTest, EachPlanCountsMovesAndProjectsOnce) {
    PlanFrame();
    EXPECT_EQ(Plan.frame, 1);
    EXPECT_EQ(Motion.frame, 1);
    EXPECT_EQ(Plan.pulse.red, 224);
    EXPECT_EQ(Motion.spin, 182);
    EXPECT_EQ(Motion.centreX, 399);
    // Figure 0 ends in fillers at the origin: the last dot sits on the centre, from ramp row 5.
    const PlannedDot& last = Plan.dots[kPointsPerFigure - 1];
    EXPECT_EQ(last.square.left, 399);
    EXPECT_EQ(last.square.top, 299);
    EXPECT_EQ(last.square.right, 401);
    EXPECT_EQ(last.square.bottom, 301);
    EXPECT_EQ(last.row, 5);

    // After 135 frames the tilt is 2 * 135 = 270, so the figure is edge-on.
    for (int frame = 2; frame <= 135; ++frame) PlanFrame();
    EXPECT_EQ(Plan.frame, 135);
    EXPECT_EQ(Motion.tilt, 270);
    EXPECT_EQ(Motion.centreX, 265);
    // Edge-on: every dot's top edge is the centre's row or the one above it.
    for (const PlannedDot& dot : Plan.dots) {
        EXPECT_TRUE(dot.square.top == 164 || dot.square.top == 165) << dot.square.top;
        EXPECT_EQ(dot.square.bottom - dot.square.top, 2);
        EXPECT_GE(dot.row, 0);
        EXPECT_LE(dot.row, 18);
    }
}

}  // namespace
