// When a mouse movement ends the saver. Platform-free, so that every program that shows the
// animation in a window of its own ends on the same movement as the Windows saver.
#pragma once

#include <cstdint>

// Ticks while fewer frames than this have been drawn set the reference position.
inline constexpr std::int32_t kSamplingLimit = 10;
// Movement is tested only once more frames than this have been drawn.
inline constexpr std::int32_t kWatchLimit = 10;
// A cursor more than this many pixels away on either axis ends the saver.
inline constexpr std::int32_t kMovementThreshold = 5;

// Whether a tick's cursor reading, taken with framesDrawn frames drawn, becomes the reference
// position; later readings are the current position.
constexpr bool ReadingIsReference(std::int32_t framesDrawn) {
    return framesDrawn < kSamplingLimit;
}

// Whether a mouse movement, noticed with framesDrawn frames drawn, ends the saver: each axis on
// its own, so a square around the reference is tolerated, not a circle.
constexpr bool MovementEnds(std::int32_t framesDrawn, std::int32_t referenceX,
                            std::int32_t referenceY, std::int32_t currentX, std::int32_t currentY) {
    if (framesDrawn <= kWatchLimit) return false;
    const std::int64_t dx = std::int64_t{currentX} - referenceX;
    const std::int64_t dy = std::int64_t{currentY} - referenceY;
    return dx > kMovementThreshold || -dx > kMovementThreshold || dy > kMovementThreshold ||
           -dy > kMovementThreshold;
}
