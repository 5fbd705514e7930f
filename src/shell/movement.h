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
