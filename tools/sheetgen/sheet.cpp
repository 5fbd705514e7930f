// The sprite sheet: the display palette and the picture that every dot is copied from.
//
// The picture is the key colour (index 1) everywhere except the dot ramp, ten 2 x 2 grey cells
// at the right edge. GDI copies the picture onto the sprite surface by colour, not by index, so
// every colour that a pixel uses must stand at exactly one index, and never at 0 or 255, which
// the copy does not map back.
#include <array>
#include <cstdint>
#include <vector>

#include "le_bytes.h"
#include "sheetgen.h"

namespace sheetgen {
namespace {

constexpr std::int32_t kWidth = 800;
constexpr std::int32_t kHeight = 220;
constexpr std::uint32_t kPaletteSize = 256;
constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kPixelOffset = kInfoHeaderSize + kPaletteSize * 4;
constexpr std::uint32_t kPixelBytes = static_cast<std::uint32_t>(kWidth * kHeight);

constexpr std::uint8_t kKeyIndex = 1;
constexpr Rgb kKeyColour{128, 0, 0};
constexpr std::uint32_t kGreyRampStart = 16;
constexpr std::uint32_t kPulseIndex = 253;
constexpr Rgb kPulseColour{255, 0, 255};

// The dot ramp: columns 794 and 795, one index per 2-row cell from the top, lightest first.
constexpr std::int32_t kRampColumn = 794;
constexpr std::array<std::uint8_t, 10> kRampCells{31, 29, 27, 25, 23, 22, 21, 20, 19, 18};

// Single colours at 2 to 15: a small set of water and shore tones.
constexpr std::array<Rgb, 14> kSingles{{
    {8, 24, 56},      // night water
    {16, 48, 96},     // deep sea
    {24, 88, 152},    // open sea
    {56, 136, 200},   // shallows
    {120, 192, 232},  // surf
    {200, 236, 248},  // foam
    {232, 216, 168},  // sand
    {176, 144, 96},   // wet sand
    {96, 72, 48},     // driftwood
    {40, 104, 72},    // kelp
    {88, 168, 120},   // sea grass
    {248, 200, 80},   // sunlight
    {240, 128, 88},   // evening
    {112, 88, 160},   // dusk
}};

// Ramps of 16 at 32 to 255, one hue each. Each runs from near black up to the full hue at step 7
// and then towards white without reaching it, so no step repeats a grey or another ramp's step.
constexpr std::array<Rgb, 14> kRampHues{{
    {32, 64, 192},   // deep blue
    {64, 160, 248},  // sky
    {0, 184, 216},   // cyan
    {0, 160, 136},   // teal
    {48, 176, 64},   // green
    {136, 168, 40},  // moss
    {240, 176, 32},  // amber
    {240, 112, 16},  // orange
    {232, 88, 96},   // coral
    {216, 56, 128},  // rose
    {144, 80, 208},  // violet
    {80, 64, 176},   // indigo
    {96, 128, 160},  // slate
    {200, 40, 200},  // orchid
}};

std::uint8_t RampChannel(std::uint8_t hue, std::uint32_t step) {
    const std::uint32_t h = hue;
    const std::uint32_t value = step < 8 ? h * (step + 1) / 8 : h + (255 - h) * (step - 7) / 9;
    return static_cast<std::uint8_t>(value);
}

std::array<Rgb, kPaletteSize> MakePalette() {
    std::array<Rgb, kPaletteSize> palette{};
    palette[0] = Rgb{0, 0, 0};
    palette[kKeyIndex] = kKeyColour;
    for (std::uint32_t i = 0; i < kSingles.size(); ++i) {
        palette[2 + i] = kSingles[i];
    }
    for (std::uint32_t k = 0; k < 16; ++k) {
        const auto level = static_cast<std::uint8_t>(17 * k);
        palette[kGreyRampStart + k] = Rgb{level, level, level};
    }
    for (std::uint32_t ramp = 0; ramp < kRampHues.size(); ++ramp) {
        const Rgb hue = kRampHues[ramp];
        for (std::uint32_t step = 0; step < 16; ++step) {
            palette[32 + 16 * ramp + step] =
                Rgb{RampChannel(hue.red, step), RampChannel(hue.green, step),
                    RampChannel(hue.blue, step)};
        }
    }
    // The frame drawing rewrites this entry on every frame; no pixel uses it.
    palette[kPulseIndex] = kPulseColour;
    return palette;
}

// Picture rows from the top; the caller stores them bottom-up.
std::uint8_t PictureIndex(std::int32_t x, std::int32_t y) {
    const bool in_ramp = (x == kRampColumn || x == kRampColumn + 1) && y >= 0 &&
                         y < static_cast<std::int32_t>(2 * kRampCells.size());
    return in_ramp ? kRampCells[static_cast<std::size_t>(y / 2)] : kKeyIndex;
}

}  // namespace

std::vector<std::uint8_t> MakeSheetFile() {
    std::vector<std::uint8_t> out;
    out.reserve(kFileHeaderSize + kPixelOffset + kPixelBytes);

    // BITMAPFILEHEADER
    PutU8(out, 'B');
    PutU8(out, 'M');
    PutU32(out, kFileHeaderSize + kPixelOffset + kPixelBytes);  // bfSize
    PutU16(out, 0);                                             // bfReserved1
    PutU16(out, 0);                                             // bfReserved2
    PutU32(out, kFileHeaderSize + kPixelOffset);                // bfOffBits

    // The resource's bytes begin here. The loader reads all 256 entries whatever biClrUsed says;
    // it is stated anyway so that other readers agree.
    PutInfoHeader(out, kWidth, kHeight, 8, 0, kPaletteSize);
    for (const Rgb& colour : MakePalette()) {
        PutQuad(out, colour);
    }
    // 800 bytes a row need no padding.
    for (std::int32_t row = 0; row < kHeight; ++row) {
        const std::int32_t y = kHeight - 1 - row;
        for (std::int32_t x = 0; x < kWidth; ++x) {
            out.push_back(PictureIndex(x, y));
        }
    }
    return out;
}

}  // namespace sheetgen
