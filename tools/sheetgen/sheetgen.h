// The generator of the saver's sprite sheet and icon. The files in resources/ are one run of it;
// the sheet tests regenerate both in memory and compare them byte for byte.
#pragma once

#include <cstdint>
#include <vector>

namespace sheetgen {

// resources/chara.bmp: a 14-byte file header followed by the packed DIB that the "CHARA"
// bitmap resource holds (header, 256-entry colour table, 800 x 220 pixels, bottom row first).
std::vector<std::uint8_t> MakeSheetFile();

// resources/mizuvane.ico: one 32 x 32 image with 4 bits per pixel.
std::vector<std::uint8_t> MakeIconFile();

}  // namespace sheetgen
