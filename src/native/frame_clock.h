// Frames on absolute deadlines, one period apart, so that the pace does not drift with the time a
// frame takes. After a long stall (a suspended process) the clock starts afresh rather than
// racing to catch up.
#pragma once

#include <time.h>

#include <cstdint>

struct FrameClock {
    timespec deadline{};  // when the next frame is due, on CLOCK_MONOTONIC
};

// The first frame is due at once.
void StartClock(FrameClock& clock);
bool FrameDue(const FrameClock& clock);
// The frame that was due has been drawn: the next is due one period after it was.
void AdvanceClock(FrameClock& clock);
// Milliseconds until the next frame is due, rounded up; 0 when it is due.
std::int32_t MillisecondsLeft(const FrameClock& clock);
