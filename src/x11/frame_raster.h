// Draws a frame's plan into an 8-bit 800 x 600 picture of palette indices, as the Windows
// program's blits do on its back buffer: cleared to black, then every dot in plan order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "figures/frame_plan.h"
#include "figures/layout.h"

inline constexpr std::size_t kFramePixels = std::size_t{kScreenWidth} * kScreenHeight;

// frame: kFramePixels indices, row by row from the top, 800 to a row.
void DrawPlannedFrame(const FramePlan& plan, std::uint8_t* frame);
