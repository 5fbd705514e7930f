// The committed sprite sheet and icon: that they are the generator's output, and that the sheet
// keeps what the saver relies on (header, palette entries, dot ramp, background, colours that
// survive the GDI copy).
#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sheetgen.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes ReadResource(const std::string& name) {
    std::ifstream file(std::string(MIZUVANE_RESOURCES) + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::uint32_t U16(const Bytes& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes.at(at) | bytes.at(at + 1) << 8);
}

std::uint32_t U32(const Bytes& bytes, std::size_t at) {
    return U16(bytes, at) | U16(bytes, at + 2) << 16;
}

std::int32_t I32(const Bytes& bytes, std::size_t at) {
    return static_cast<std::int32_t>(U32(bytes, at));
}

TEST(SheetFiles, CommittedFilesAreTheGeneratorOutput) {
    const Bytes sheet = ReadResource("chara.bmp");
    const Bytes icon = ReadResource("mizuvane.ico");
    ASSERT_FALSE(sheet.empty()) << "resources/chara.bmp is missing";
    ASSERT_FALSE(icon.empty()) << "resources/mizuvane.ico is missing";
    // Regenerate with the regenerate_sheet target when these fail after a change to the generator.
    EXPECT_TRUE(sheet == sheetgen::MakeSheetFile()) << "resources/chara.bmp is out of date";
    EXPECT_TRUE(icon == sheetgen::MakeIconFile()) << "resources/mizuvane.ico is out of date";
}

// The sheet as the resource holds it: the file without its 14-byte header.
class Sheet : public testing::Test {
protected:
    static constexpr std::size_t kDibBytes = 177064;
    static constexpr std::size_t kPixels = 40 + 256 * 4;

    void SetUp() override {
        file_ = ReadResource("chara.bmp");
        ASSERT_EQ(file_.size(), 14 + kDibBytes);
        dib_.assign(file_.begin() + 14, file_.end());
    }

    // Picture coordinates: row 0 at the top; the pixel array stores the bottom row first.
    std::uint8_t Pixel(std::int32_t x, std::int32_t y) const {
        return dib_.at(kPixels + static_cast<std::size_t>((219 - y) * 800 + x));
    }

    std::array<std::uint8_t, 3> Colour(std::size_t index) const {
        const std::size_t at = 40 + 4 * index;
        return {dib_.at(at + 2), dib_.at(at + 1), dib_.at(at)};  // stored blue, green, red
    }

    Bytes file_;
    Bytes dib_;
};

TEST_F(Sheet, Headers) {
    EXPECT_EQ(file_[0], 'B');
    EXPECT_EQ(file_[1], 'M');
    EXPECT_EQ(U32(file_, 2), 14 + kDibBytes);  // bfSize
    EXPECT_EQ(U32(file_, 10), 14 + kPixels);   // bfOffBits

    EXPECT_EQ(U32(dib_, 0), 40u);    // biSize
    EXPECT_EQ(I32(dib_, 4), 800);    // biWidth
    EXPECT_EQ(I32(dib_, 8), 220);    // biHeight, positive: bottom-up
    EXPECT_EQ(U16(dib_, 12), 1u);    // biPlanes
    EXPECT_EQ(U16(dib_, 14), 8u);    // biBitCount
    EXPECT_EQ(U32(dib_, 16), 0u);    // biCompression
    EXPECT_EQ(U32(dib_, 20), 0u);    // biSizeImage
    EXPECT_EQ(I32(dib_, 24), 0);     // biXPelsPerMeter
    EXPECT_EQ(I32(dib_, 28), 0);     // biYPelsPerMeter
    EXPECT_EQ(U32(dib_, 32), 256u);  // biClrUsed
    EXPECT_EQ(U32(dib_, 36), 0u);    // biClrImportant
}

TEST_F(Sheet, PaletteEntriesTheSaverUses) {
    using Rgb = std::array<std::uint8_t, 3>;
    EXPECT_EQ(Colour(0), (Rgb{0, 0, 0}));
    EXPECT_EQ(Colour(1), (Rgb{128, 0, 0}));
    for (std::size_t k = 0; k < 16; ++k) {
        const auto level = static_cast<std::uint8_t>(17 * k);
        EXPECT_EQ(Colour(16 + k), (Rgb{level, level, level})) << "grey " << k;
    }
    EXPECT_EQ(Colour(253), (Rgb{255, 0, 255}));
}

// The documented probes of the loaded picture, then every pixel: the ramp cells hold their greys
// and everything else is the key index.
TEST_F(Sheet, DotRampAndBackground) {
    struct Probe {
        std::int32_t x, y;
        std::uint8_t index;
    };
    for (const Probe& p :
         {Probe{794, 0, 31}, Probe{795, 1, 31}, Probe{794, 18, 18}, Probe{795, 19, 18},
          Probe{794, 20, 1}, Probe{793, 0, 1}, Probe{0, 0, 1}, Probe{799, 219, 1}}) {
        EXPECT_EQ(Pixel(p.x, p.y), p.index) << "(" << p.x << ", " << p.y << ")";
    }

    constexpr std::array<std::uint8_t, 10> kRamp{31, 29, 27, 25, 23, 22, 21, 20, 19, 18};
    std::size_t wrong = 0;
    for (std::int32_t y = 0; y < 220; ++y) {
        for (std::int32_t x = 0; x < 800; ++x) {
            const bool ramp = (x == 794 || x == 795) && y < 20;
            const std::uint8_t want = ramp ? kRamp[static_cast<std::size_t>(y / 2)] : 1;
            if (Pixel(x, y) != want && ++wrong <= 5) {
                ADD_FAILURE() << "(" << x << ", " << y << ") holds " << int{Pixel(x, y)}
                              << ", want " << int{want};
            }
        }
    }
    EXPECT_EQ(wrong, 0u);
}

// GDI copies the picture by colour: a colour that stands at two indices may come back at the
// other one, and index 0 and 255 do not come back at all.
TEST_F(Sheet, ShownColoursSurviveTheGdiCopy) {
    std::set<std::size_t> used;
    for (std::size_t i = kPixels; i < dib_.size(); ++i) used.insert(dib_[i]);
    EXPECT_EQ(used.count(0), 0u);
    EXPECT_EQ(used.count(255), 0u);
    for (const std::size_t index : used) {
        for (std::size_t other = 0; other < 256; ++other) {
            if (other != index) {
                EXPECT_NE(Colour(other), Colour(index))
                    << "colour of index " << index << " also at " << other;
            }
        }
    }
}

TEST(Icon, OneImage32By32With16Colours) {
    const Bytes icon = ReadResource("mizuvane.ico");
    ASSERT_EQ(icon.size(), 6u + 16u + 744u);
    // ICONDIR
    EXPECT_EQ(U16(icon, 0), 0u);
    EXPECT_EQ(U16(icon, 2), 1u);  // an icon, not a cursor
    EXPECT_EQ(U16(icon, 4), 1u);  // one image
    // ICONDIRENTRY
    EXPECT_EQ(icon[6], 32);
    EXPECT_EQ(icon[7], 32);
    EXPECT_EQ(icon[8], 16);  // colours
    EXPECT_EQ(U16(icon, 10), 1u);
    EXPECT_EQ(U16(icon, 12), 4u);
    EXPECT_EQ(U32(icon, 14), 744u);
    EXPECT_EQ(U32(icon, 18), 22u);
    // The image: colour rows and mask rows together make the height 64.
    const std::size_t at = 22;
    EXPECT_EQ(U32(icon, at), 40u);
    EXPECT_EQ(I32(icon, at + 4), 32);
    EXPECT_EQ(I32(icon, at + 8), 64);
    EXPECT_EQ(U16(icon, at + 12), 1u);
    EXPECT_EQ(U16(icon, at + 14), 4u);
    EXPECT_EQ(U32(icon, at + 16), 0u);

    // Where the mask lets the desktop through, the colour must be 0 or it would tint it; and
    // the drawing must have both parts.
    const std::size_t xor_at = at + 40 + 16 * 4;
    const std::size_t and_at = xor_at + 512;
    std::size_t clear = 0;
    for (std::size_t p = 0; p < 32 * 32; ++p) {
        const bool transparent = (icon[and_at + p / 8] >> (7 - p % 8) & 1) != 0;
        const std::uint32_t nibble = (icon[xor_at + p / 2] >> (p % 2 == 0 ? 4 : 0)) & 0xFu;
        if (transparent) {
            ++clear;
            EXPECT_EQ(nibble, 0u) << "pixel " << p;
        }
    }
    EXPECT_GT(clear, 0u);
    EXPECT_LT(clear, 32u * 32u);
}

}  // namespace
