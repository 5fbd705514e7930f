// The numbers of the picture's layout that the display code, the tests and the tools share: the
// screen, the sprite sheet and where the dot ramp lies in it, the palette entries with a role,
// and the shape of the sheet's bitmap resource.
#pragma once

#include <cstddef>

// The screen: 800 x 600 palette indices.
inline constexpr int kScreenWidth = 800;
inline constexpr int kScreenHeight = 600;
inline constexpr int kScreenBits = 8;

// The sprite sheet: the picture that every dot is copied from.
inline constexpr int kSheetWidth = 800;
inline constexpr int kSheetHeight = 220;
// The dot ramp: ten 2 x 2 grey cells, lightest at the top, in these two columns of the sheet.
inline constexpr int kDotRampColumn = 794;
inline constexpr int kDotRampRows = 20;

// Palette entries with a role: the colour a frame is cleared with, the sheet's background (the
// source colour key, never copied by a dot), and the entry whose colour pulses every frame.
inline constexpr int kClearIndex = 0;
inline constexpr int kColorKeyIndex = 1;
inline constexpr int kPulseEntry = 253;

// The sheet's bitmap resource: a 40-byte info header, a colour table of 256 four-byte entries,
// then the pixels, one byte each, bottom row first.
inline constexpr std::size_t kBitmapHeaderSize = 40;
inline constexpr std::size_t kPaletteEntries = 256;
inline constexpr std::size_t kColorTableBytes = kPaletteEntries * 4;
inline constexpr std::size_t kSheetPixelsOffset = kBitmapHeaderSize + kColorTableBytes;
inline constexpr std::size_t kSheetPixelBytes = std::size_t{kSheetWidth} * kSheetHeight;
inline constexpr std::size_t kSheetBytes = kSheetPixelsOffset + kSheetPixelBytes;
