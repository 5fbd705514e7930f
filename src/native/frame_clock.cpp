#include "native/frame_clock.h"

#include "figures/motion.h"

namespace {

constexpr std::int64_t kPeriodNs = std::int64_t{kFramePeriodMs} * 1'000'000;

std::int64_t Nanoseconds(const timespec& t) {
    return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

std::int64_t Now() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return Nanoseconds(now);
}

timespec FromNanoseconds(std::int64_t ns) {
    timespec t{};
    t.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    t.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    return t;
}

}  // namespace

void StartClock(FrameClock& clock) {
    clock.deadline = FromNanoseconds(Now());
}

bool FrameDue(const FrameClock& clock) {
    return Now() >= Nanoseconds(clock.deadline);
}

void AdvanceClock(FrameClock& clock) {
    const std::int64_t now = Now();
    std::int64_t next = Nanoseconds(clock.deadline) + kPeriodNs;
    // More than a period late: this frame's slot is gone too.
    if (next + kPeriodNs < now) next = now;
    clock.deadline = FromNanoseconds(next);
}

std::int32_t MillisecondsLeft(const FrameClock& clock) {
    const std::int64_t left = Nanoseconds(clock.deadline) - Now();
    if (left <= 0) return 0;
    return static_cast<std::int32_t>((left + 999'999) / 1'000'000);
}
