// What the native program takes from the sprite sheet's bitmap: its colour table and the dot
// ramp's cells. The build generates both from resources/chara.bmp, so they cannot differ from
// what the Windows program loads.
#pragma once

#include <cstdint>

#include "figures/layout.h"
#include "figures/motion.h"

struct SheetColour {
    std::uint8_t red, green, blue;
};

extern const SheetColour kSheetColours[kPaletteEntries];

// Picture rows 0 to 19 of the ramp's two columns, as palette indices.
extern const std::uint8_t kDotRampCells[kDotRampRows][kDotSize];
