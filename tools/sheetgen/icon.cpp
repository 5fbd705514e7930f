// The program's file icon: a water drop, lit from the upper left, on a transparent ground.
#include <array>
#include <cstdint>
#include <vector>

#include "le_bytes.h"
#include "sheetgen.h"

namespace sheetgen {
namespace {

constexpr std::int32_t kSize = 32;
constexpr std::uint32_t kColours = 16;
constexpr std::uint32_t kXorBytes = kSize * kSize / 2;  // 4 bits a pixel, rows of 16 bytes
constexpr std::uint32_t kAndBytes = kSize * kSize / 8;  // 1 bit a pixel, rows of 4 bytes
constexpr std::uint32_t kImageBytes = 40 + kColours * 4 + kXorBytes + kAndBytes;
constexpr std::uint32_t kDirBytes = 6 + 16;

// Index 0 lies under the transparent part of the mask; 1 is the outline; 2 to 12 shade the
// body from the dark far side to the lit side; 13 and 14 are the glint.
constexpr std::uint8_t kClear = 0;
constexpr std::uint8_t kOutline = 1;
constexpr std::uint8_t kDarkest = 2;
constexpr std::uint8_t kLightest = 12;
constexpr std::uint8_t kGlintEdge = 13;
constexpr std::uint8_t kGlint = 14;

constexpr Rgb kShadeDark{16, 56, 136};
constexpr Rgb kShadeLight{150, 215, 250};

std::array<Rgb, kColours> MakeIconPalette() {
    std::array<Rgb, kColours> palette{};
    palette[kClear] = Rgb{0, 0, 0};
    palette[kOutline] = Rgb{8, 32, 88};
    const std::int32_t steps = kLightest - kDarkest;
    for (std::int32_t i = 0; i <= steps; ++i) {
        auto mix = [&](std::uint8_t dark, std::uint8_t light) {
            return static_cast<std::uint8_t>(dark + (light - dark) * i / steps);
        };
        palette[static_cast<std::size_t>(kDarkest + i)] =
            Rgb{mix(kShadeDark.red, kShadeLight.red), mix(kShadeDark.green, kShadeLight.green),
                mix(kShadeDark.blue, kShadeLight.blue)};
    }
    palette[kGlintEdge] = Rgb{200, 236, 255};
    palette[kGlint] = Rgb{255, 255, 255};
    palette[15] = Rgb{0, 96, 128};  // spare
    return palette;
}

// Shapes are worked in doubled coordinates so that pixel centres are whole numbers:
// pixel (x, y) has its centre at (2x + 1, 2y + 1), y from the top. The drop is a round body
// with a point above it, whose sides are the tangents from the point to the body.
constexpr std::int32_t kTipY = 1;
constexpr std::int32_t kCentreX = 32;
constexpr std::int32_t kCentreY = 43;
constexpr std::int32_t kRadius = 19;
constexpr std::int32_t kTipToCentre = kCentreY - kTipY;

bool InDrop(std::int32_t x, std::int32_t y) {
    if (x < 0 || y < 0 || x >= kSize || y >= kSize) return false;
    const std::int32_t dx = 2 * x + 1 - kCentreX;
    const std::int32_t dy = 2 * y + 1 - kCentreY;
    if (dx * dx + dy * dy <= kRadius * kRadius) return true;
    // Between the point and the tangent points: a cone whose half-angle has the sine
    // kRadius / kTipToCentre.
    const std::int32_t below_tip = 2 * y + 1 - kTipY;
    const std::int32_t run = kTipToCentre * kTipToCentre - kRadius * kRadius;
    return below_tip >= 0 && below_tip * kTipToCentre <= run &&
           dx * dx * run <= kRadius * kRadius * below_tip * below_tip;
}

std::int32_t IntSqrt(std::int32_t value) {
    std::int32_t root = 0;
    while ((root + 1) * (root + 1) <= value) ++root;
    return root;
}

std::uint8_t DropIndex(std::int32_t x, std::int32_t y) {
    if (!InDrop(x, y)) return kClear;
    if (!InDrop(x - 1, y) || !InDrop(x + 1, y) || !InDrop(x, y - 1) || !InDrop(x, y + 1)) {
        return kOutline;
    }
    const std::int32_t px = 2 * x + 1;
    const std::int32_t py = 2 * y + 1;
    // An upright oval glint with a pale rim, up and left of the centre.
    const std::int32_t gx = px - 23;
    const std::int32_t gy = py - 37;
    const std::int32_t glint = gx * gx * 64 + gy * gy * 16;
    if (glint <= 1024) return kGlint;
    if (glint <= 2304) return kGlintEdge;
    // The body darkens with the distance from the light.
    const std::int32_t lx = px - 25;
    const std::int32_t ly = py - 36;
    const std::int32_t shade = kLightest - IntSqrt(lx * lx + ly * ly) * (kLightest - kDarkest) / 32;
    return static_cast<std::uint8_t>(shade < kDarkest ? kDarkest : shade);
}

}  // namespace

std::vector<std::uint8_t> MakeIconFile() {
    std::vector<std::uint8_t> out;
    out.reserve(kDirBytes + kImageBytes);

    // ICONDIR: reserved, type 1 (icon), one image.
    PutU16(out, 0);
    PutU16(out, 1);
    PutU16(out, 1);
    // ICONDIRENTRY
    PutU8(out, kSize);         // width
    PutU8(out, kSize);         // height
    PutU8(out, kColours);      // colour count
    PutU8(out, 0);             // reserved
    PutU16(out, 1);            // planes
    PutU16(out, 4);            // bits per pixel
    PutU32(out, kImageBytes);  // bytes in the image
    PutU32(out, kDirBytes);    // offset of the image

    // The image: the height counts the colour rows and the mask rows together.
    PutInfoHeader(out, kSize, 2 * kSize, 4, kXorBytes + kAndBytes, 0);
    for (const Rgb& colour : MakeIconPalette()) {
        PutQuad(out, colour);
    }
    // Colour rows, bottom row first, left pixel in the high nibble.
    for (std::int32_t y = kSize - 1; y >= 0; --y) {
        for (std::int32_t x = 0; x < kSize; x += 2) {
            PutU8(out, static_cast<std::uint32_t>(DropIndex(x, y) << 4 | DropIndex(x + 1, y)));
        }
    }
    // Mask rows, bottom row first, left pixel in the high bit; a set bit lets the desktop show.
    for (std::int32_t y = kSize - 1; y >= 0; --y) {
        for (std::int32_t x = 0; x < kSize; x += 8) {
            std::uint32_t bits = 0;
            for (std::int32_t i = 0; i < 8; ++i) {
                bits = bits << 1 | (InDrop(x + i, y) ? 0u : 1u);
            }
            PutU8(out, bits);
        }
    }
    return out;
}

}  // namespace sheetgen
