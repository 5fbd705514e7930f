// The pointer readings that the saver's movement rule (shell/movement.h) compares, for every
// program that shows the animation on its own: one reading taken each frame, before it is drawn,
// and a movement judged against them when the window system reports one.
#pragma once

#include <cstdint>

struct PointerWatch {
    bool referenced = false;  // a reading has come
    std::int32_t referenceX = 0, referenceY = 0;
    std::int32_t currentX = 0, currentY = 0;
};

// framesDrawn: the frames drawn before this reading. The first reading is the reference however
// late it comes: a pointer that first enters a compositor's surface after the first frames has
// not moved by where it entered.
void TakePointerReading(PointerWatch& watch, std::int32_t framesDrawn, std::int32_t x,
                        std::int32_t y);
bool MotionEnds(const PointerWatch& watch, std::int32_t framesDrawn);
