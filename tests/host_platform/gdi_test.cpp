/*
 * Tests the host's bitmap resources and GDI objects, and how they copy onto a DirectDraw surface.
 * A test registers bytes with host::SetBitmapResource, then finds them by name, loads them with
 * LoadImageA, selects the bitmap into a memory DC and copies it through the sprite surface's DC.
 * Dib builds those bytes as an 8-bit packed DIB. Colours supplies a grey table with one duplicated
 * and one unique entry, which GdiCopyTest also installs as the primary's palette, so the copy has
 * to match colours to palette indices. Most tests end by checking that host::LiveGdiObjects is
 * back to zero.
 */
#include <cstring>
#include <filesystem>

#include "fixture.h"

namespace {

using host_test::DisplayTest;
using host_test::PlatformTest;
using Bytes = std::vector<std::uint8_t>;

// A packed 8-bit DIB, as a bitmap resource holds it: header, 256 colours, rows bottom-up.
Bytes Dib(int width, int height, const std::vector<RGBQUAD>& colours,
          const std::vector<std::uint8_t>& topDownPixels) {
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 8;
    header.biCompression = BI_RGB;
    header.biClrUsed = 256;
    // The colour table always takes room for 256 entries; entries past colours.size() stay zero,
    // and the pixel rows are appended after the table.
    Bytes bytes(sizeof header + 256 * sizeof(RGBQUAD));
    std::memcpy(bytes.data(), &header, sizeof header);
    std::memcpy(bytes.data() + sizeof header, colours.data(), colours.size() * sizeof(RGBQUAD));
    // Rows are padded to a multiple of four bytes, and the padding is zero: width 4 gives a stride
    // of 4, width 5 gives 8.
    const int stride = (width + 3) / 4 * 4;
    // A positive biHeight means the rows are stored bottom-up, so the last top-down row is written
    // first.
    for (int row = height - 1; row >= 0; --row) {
        for (int x = 0; x < stride; ++x) {
            bytes.push_back(x < width ? topDownPixels[static_cast<std::size_t>(row * width + x)]
                                      : std::uint8_t{0});
        }
    }
    return bytes;
}

// Index k holds grey k, except that index 9 repeats the colour of index 5 and index 255 holds
// a colour found nowhere else.
std::vector<RGBQUAD> Colours() {
    std::vector<RGBQUAD> colours(256);
    for (int k = 0; k < 256; ++k) {
        const auto v = static_cast<BYTE>(k);
        colours[static_cast<std::size_t>(k)] = RGBQUAD{v, v, v, 0};
    }
    // The duplicate at 9 and the unique red at 255 are what TheCopyMatchesColoursNotIndices
    // checks.
    colours[9] = colours[5];
    colours[255] = RGBQUAD{0, 0, 250, 0};
    return colours;
}

class GdiCopyTest : public DisplayTest {
protected:
    void SetUp() override {
        DisplayTest::SetUp();
        PALETTEENTRY entries[256];
        const std::vector<RGBQUAD> colours = Colours();
        // RGBQUAD stores blue, green, red, while PALETTEENTRY stores red, green, blue, so the
        // fields are taken by name and not by position.
        for (int k = 0; k < 256; ++k) {
            const RGBQUAD& q = colours[static_cast<std::size_t>(k)];
            entries[k] = PALETTEENTRY{q.rgbRed, q.rgbGreen, q.rgbBlue, 0};
        }
        ASSERT_EQ(device->CreatePalette(DDPCAPS_8BIT, entries, &palette, nullptr), DD_OK);
        ASSERT_EQ(primary->SetPalette(palette), DD_OK);
    }

    // Loads the resource as the saver does and copies it 1:1 onto the sprite surface.
    void CopyOntoSprite() {
        auto bitmap = static_cast<HBITMAP>(LoadImageA(GetModuleHandleA(nullptr), "chara",
                                                      IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
        ASSERT_NE(bitmap, nullptr);
        HDC memory = CreateCompatibleDC(nullptr);
        // previous is kept because the bitmap can be deleted only after it is selected out again,
        // as ABitmapSelectedIntoADcCannotBeDeleted shows.
        HGDIOBJ previous = SelectObject(memory, bitmap);
        HDC target = nullptr;
        ASSERT_EQ(sprite->GetDC(&target), DD_OK);
        // The source and destination are both 4 x 2, so nothing is stretched, and the sprite from
        // x = 4 onward is left untouched.
        EXPECT_TRUE(StretchBlt(target, 0, 0, 4, 2, memory, 0, 0, 4, 2, SRCCOPY));
        EXPECT_EQ(sprite->ReleaseDC(target), DD_OK);
        SelectObject(memory, previous);
        EXPECT_TRUE(DeleteObject(bitmap));
        EXPECT_TRUE(DeleteDC(memory));
    }

    IDirectDrawPalette* palette = nullptr;
};

TEST_F(GdiCopyTest, TheCopyMatchesColoursNotIndices) {
    host::SetBitmapResource(Dib(4, 2, Colours(), {5, 9, 31, 1, 0, 255, 254, 128}));
    // Index 77 appears nowhere in the bitmap, so any pixel that still holds it was not written by
    // the copy.
    Fill(sprite, 77);
    CopyOntoSprite();
    // For 255's red 250, the distance to grey g is 2 g^2 + (250 - g)^2, which is least at g = 250
    // / 3, giving 83.
    const std::uint8_t expected[2][4] = {
        {5, 5, 31, 1},      // index 9 stands for the colour of 5, which comes first
        {0, 83, 254, 128},  // 255's colour is unique but never comes back: the nearest grey
    };
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) EXPECT_EQ(At(sprite, x, y), expected[y][x]) << x << "," << y;
    }
    EXPECT_EQ(At(sprite, 4, 0), 77);  // outside the copy
    EXPECT_EQ(host::LiveGdiObjects(), 0);
}

TEST_F(GdiCopyTest, AColourMissingFromThePaletteGoesToTheNearest) {
    std::vector<RGBQUAD> colours = Colours();
    colours[3] = RGBQUAD{0, 0, 200, 0};  // pure red: nearest is the grey with the least distance
    host::SetBitmapResource(Dib(4, 2, colours, {3, 3, 3, 3, 3, 3, 3, 3}));
    CopyOntoSprite();
    // Distance to grey g: 2 g^2 + (200 - g)^2, least at g = 67. Index 255 (250, 0, 0) is
    // nearer still, but the copy never lands on 255.
    EXPECT_EQ(At(sprite, 0, 0), 67);
}

TEST_F(GdiCopyTest, ABitmapSelectedIntoADcCannotBeDeleted) {
    host::SetBitmapResource(Dib(4, 2, Colours(), Bytes(8, 0)));
    auto bitmap = static_cast<HBITMAP>(
        LoadImageA(GetModuleHandleA(nullptr), "CHARA", IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    ASSERT_NE(bitmap, nullptr);
    HDC memory = CreateCompatibleDC(nullptr);
    HDC other = CreateCompatibleDC(nullptr);
    // The count is the loaded bitmap plus the two memory DCs.
    EXPECT_EQ(host::LiveGdiObjects(), 3);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    EXPECT_NE(previous, nullptr);
    EXPECT_EQ(SelectObject(other, bitmap), nullptr);  // one DC at a time
    EXPECT_FALSE(DeleteObject(bitmap));
    EXPECT_EQ(host::LiveGdiObjects(), 3);
    // Selecting previous back returns the bitmap, and the bitmap can then be deleted.
    EXPECT_EQ(SelectObject(memory, previous), static_cast<HGDIOBJ>(bitmap));
    EXPECT_TRUE(DeleteObject(bitmap));
    // The handle is already gone, so a second delete fails.
    EXPECT_FALSE(DeleteObject(bitmap));
    EXPECT_TRUE(DeleteDC(memory));
    EXPECT_TRUE(DeleteDC(other));
    EXPECT_EQ(host::LiveGdiObjects(), 0);
}

TEST_F(PlatformTest, ResourcesFindTheSheetByNameInAnyCase) {
    const Bytes bytes = Dib(4, 2, Colours(), Bytes(8, 3));
    host::SetBitmapResource(bytes);
    for (const char* name : {"chara", "CHARA", "Chara"}) {
        EXPECT_NE(FindResourceA(nullptr, name, RT_BITMAP), nullptr) << name;
    }
    EXPECT_EQ(FindResourceA(nullptr, "other", RT_BITMAP), nullptr);
    // Only the string name is registered, so a numeric id finds nothing.
    EXPECT_EQ(FindResourceA(nullptr, MAKEINTRESOURCEA(108), RT_BITMAP), nullptr);
    // A module handle finds the sheet just as nullptr does.
    HRSRC resource = FindResourceA(GetModuleHandleA(nullptr), "chara", RT_BITMAP);
    const void* data = LockResource(LoadResource(nullptr, resource));
    ASSERT_EQ(SizeofResource(nullptr, resource), bytes.size());
    EXPECT_EQ(std::memcmp(data, bytes.data(), bytes.size()), 0);
    host::RemoveBitmapResource();
    EXPECT_EQ(FindResourceA(nullptr, "chara", RT_BITMAP), nullptr);
    EXPECT_EQ(
        LoadImageA(GetModuleHandleA(nullptr), "chara", IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION),
        nullptr);
}

// Each case damages a copy of a valid DIB. Offset 40 cuts right after the 40-byte header, 12 is
// biPlanes, 14 is biBitCount and 16 is biCompression. biClrUsed sits at 32, so byte 33 set to 2
// turns 256 (0x100) into 512 (0x200).
TEST_F(PlatformTest, LoadImageRefusesBytesThatHoldNoWholeBitmap) {
    const Bytes good = Dib(4, 2, Colours(), Bytes(8, 3));
    struct Case {
        const char* what;
        std::size_t offset;  // where to change a byte, or the size to cut to
        int value;           // -1: cut the bytes there
    };
    for (const Case& c :
         {Case{"truncated pixels", good.size() - 1, -1}, Case{"only a header", 40, -1},
          Case{"nothing", 0, -1}, Case{"header size", 0, 41}, Case{"core header", 0, 12},
          Case{"two planes", 12, 2}, Case{"24 bits", 14, 24}, Case{"run-length coded", 16, 1},
          Case{"more than 256 colours", 33, 2}}) {
        SCOPED_TRACE(c.what);
        Bytes bytes = good;
        if (c.value < 0) {
            bytes.resize(c.offset);
        } else {
            bytes[c.offset] = static_cast<std::uint8_t>(c.value);
        }
        host::SetBitmapResource(bytes);
        EXPECT_EQ(
            LoadImageA(GetModuleHandleA(nullptr), "chara", IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION),
            nullptr);
    }
    // None of the refused loads leaves a GDI object behind.
    EXPECT_EQ(host::LiveGdiObjects(), 0);
}

TEST_F(PlatformTest, TheRealSheetIsTheBitmapFileWithoutItsFileHeader) {
    if (!std::filesystem::exists(host::SheetPath())) GTEST_SKIP() << "no sheet yet";
    const Bytes& sheet = host::SheetBytes();
    // The file has 14 more bytes, the size of a BITMAPFILEHEADER, which the resource leaves out.
    ASSERT_EQ(sheet.size() + 14, std::filesystem::file_size(host::SheetPath()));
    BITMAPINFOHEADER header;
    std::memcpy(&header, sheet.data(), sizeof header);
    // 40 is the size of a BITMAPINFOHEADER, as opposed to the 12-byte core header.
    EXPECT_EQ(header.biSize, 40u);
    HRSRC resource = FindResourceA(nullptr, "chara", RT_BITMAP);
    ASSERT_NE(resource, nullptr);
    EXPECT_EQ(SizeofResource(nullptr, resource), sheet.size());
    EXPECT_EQ(
        std::memcmp(LockResource(LoadResource(nullptr, resource)), sheet.data(), sheet.size()), 0);
}

}  // namespace
