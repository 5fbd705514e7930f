// The Windows saver's mouse rule, as every native program that runs in its own window or on its
// own surfaces applies it.
#include <gtest/gtest.h>

#include <vector>

#include "native/pointer_watch.h"

namespace {

// Readings come once a frame, before it is drawn; framesDrawn is the count before the reading.
struct Reading {
    std::int32_t framesDrawn;
    std::int32_t x, y;
    bool motionEnds;  // a pointer motion right after this reading ends the program
};

TEST(PointerWatch, TheWindowsSaversMouseRule) {
    const std::vector<std::vector<Reading>> runs = {
        // Large moves during the first ten frames only move the reference.
        {{0, 10, 10, false},
         {5, 300, 300, false},
         {9, 500, 500, false},
         {10, 500, 500, false},
         {11, 505, 495, false},
         {12, 506, 500, true}},
        // After the tenth frame's reading the reference stays; 5 pixels are tolerated.
        {{9, 100, 100, false},
         {10, 105, 100, false},
         {11, 105, 105, false},
         {12, 100, 94, true},
         {13, 95, 105, false}},
        // Each axis on its own: 5 and 5 is inside the square, though over 5 as a distance.
        {{9, 0, 0, false}, {20, 5, -5, false}, {21, -5, 6, true}},
        // No reading until the pointer first comes, late: where it came is the reference.
        {{30, 700, 400, false}, {31, 703, 404, false}, {32, 706, 400, true}},
    };
    for (std::size_t r = 0; r < runs.size(); ++r) {
        PointerWatch watch;
        for (const Reading& step : runs[r]) {
            TakePointerReading(watch, step.framesDrawn, step.x, step.y);
            // The motion is tested after the frame has been drawn.
            EXPECT_EQ(MotionEnds(watch, step.framesDrawn + 1), step.motionEnds)
                << "run " << r << ", reading at " << step.framesDrawn;
        }
    }
    // Ten frames drawn is not yet enough, whatever the readings say.
    PointerWatch watch{true, 0, 0, 100, 100};
    EXPECT_FALSE(MotionEnds(watch, 10));
    EXPECT_TRUE(MotionEnds(watch, 11));
}

}  // namespace
