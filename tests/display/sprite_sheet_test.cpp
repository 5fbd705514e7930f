/*
 * Drives LoadSpriteSheet against the simulated host platform. Each case resets the program, makes
 * a saver window, installs a bitmap resource and builds the display as setup does. It then checks
 * the SheetLoad result, the palette, the sprite surface's pixels, the message boxes and any
 * objects left alive. host::FailCall makes one chosen platform call fail so each refusal path can
 * be reached. MakeSurfaces clears the call log as its last step, so any call count read afterwards
 * covers the load alone.
 */
#include "saver_test.h"

namespace {

using namespace saver_test;
using Strings = std::vector<std::string>;
using Bytes = std::vector<std::uint8_t>;

// The colour table follows the header directly, so entry k's blue, green, red and reserved bytes
// sit at kColorTable + 4k through kColorTable + 4k + 3.
constexpr std::size_t kColorTable = kBitmapHeaderSize;
// Offset of the first pixel byte in the resource, used below as a truncation boundary.
constexpr std::size_t kPixels = kSheetPixelsOffset;

class SpriteSheetTest : public ::testing::Test {
protected:
    // FreshProgram runs first so that the window belongs to a program state with nothing left over
    // from an earlier case.
    void SetUp() override {
        FreshProgram();
        window = MakeSaverWindow();
    }
    // The display as setup leaves it just before the sheet is loaded.
    void MakeSurfaces() {
        // The steps follow setup's order: the cooperative level is set before the mode, then a
        // primary flip chain with one back buffer, then an offscreen surface the size of the
        // sheet.
        ASSERT_EQ(DirectDrawCreate(nullptr, &Display.device, nullptr), DD_OK);
        ASSERT_EQ(Display.device->SetCooperativeLevel(window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN),
                  DD_OK);
        ASSERT_EQ(Display.device->SetDisplayMode(kScreenWidth, kScreenHeight, kScreenBits), DD_OK);
        DDSURFACEDESC primary{};
        primary.dwSize = sizeof primary;
        primary.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
        primary.dwBackBufferCount = 1;
        primary.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
        ASSERT_EQ(Display.device->CreateSurface(&primary, &Display.primary, nullptr), DD_OK);
        DDSURFACEDESC sprite{};
        sprite.dwSize = sizeof sprite;
        sprite.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
        sprite.dwWidth = kSheetWidth;
        sprite.dwHeight = kSheetHeight;
        sprite.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
        ASSERT_EQ(Display.device->CreateSurface(&sprite, &Display.sprite, nullptr), DD_OK);
        // The log is emptied so that counts such as CountCalls("StretchBlt") measure only what the
        // load itself does.
        host::ClearCalls();
    }
    SheetLoad Load() { return LoadSpriteSheet(window, Display.sprite, "chara"); }
    // Reads the host's pixel memory directly, without Lock, so nothing is logged; row y starts at
    // byte y * pitch.
    std::uint8_t SpritePixel(int x, int y) {
        int pitch = 0;
        const std::uint8_t* pixels = host::Pixels(Display.sprite, &pitch);
        return pixels[y * pitch + x];
    }
    HWND window = nullptr;
};

TEST_F(SpriteSheetTest, FirstLoadBuildsThePaletteFromTheColourTable) {
    Bytes bytes = host::SheetBytes();
    // Reserved bytes and a short biClrUsed must not matter: 256 entries, flags 0.
    for (std::size_t k = 0; k < kPaletteEntries; ++k) bytes[kColorTable + 4 * k + 3] = 0x5a;
    // Bytes 32 and 33 hold biClrUsed; a value of 16 claims a short table, yet all 256 entries must
    // still be read.
    bytes[32] = 16;  // biClrUsed, little-endian
    bytes[33] = 0;
    host::SetBitmapResource(bytes);
    MakeSurfaces();

    // On failure, prints the message texts so the refusal reason shows in the output.
    ASSERT_EQ(Load(), SheetLoad::kLoaded) << ::testing::PrintToString(MessageTexts());
    EXPECT_TRUE(PaletteBuilt);
    ASSERT_NE(Display.palette, nullptr);
    const auto palette = host::DisplayPalette();
    for (std::size_t k = 0; k < 256; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(palette[k].peBlue, bytes[kColorTable + 4 * k]);
        EXPECT_EQ(palette[k].peGreen, bytes[kColorTable + 4 * k + 1]);
        EXPECT_EQ(palette[k].peRed, bytes[kColorTable + 4 * k + 2]);
        EXPECT_EQ(palette[k].peFlags, 0);
    }
    // Fixed values from the sheet's own table check the byte-to-channel mapping independently of
    // the loop above.
    EXPECT_EQ(palette[1].peRed, 128);
    EXPECT_EQ(palette[253].peRed, 255);
    EXPECT_EQ(palette[253].peBlue, 255);
    EXPECT_TRUE(host::MessageBoxes().empty());
    // Every GDI object the load made must be gone once it returns.
    EXPECT_EQ(host::LiveGdiObjects(), 0);
}

TEST_F(SpriteSheetTest, TheSheetLandsOnTheSurfaceWithItsRamp) {
    MakeSurfaces();
    ASSERT_EQ(Load(), SheetLoad::kLoaded);
    // Each sample pairs a surface point with the palette index expected there: x 794 and 795 step
    // down from 31 in the top rows to 18 by row 18, and every other sample reads 1.
    const struct {
        int x, y;
        std::uint8_t index;
    } samples[] = {{794, 0, 31}, {795, 1, 31}, {794, 18, 18}, {795, 19, 18}, {794, 20, 1},
                   {793, 0, 1},  {0, 0, 1},    {794, 8, 23},  {795, 11, 22}, {799, 219, 1}};
    for (const auto& s : samples) EXPECT_EQ(SpritePixel(s.x, s.y), s.index) << s.x << "," << s.y;
}

TEST_F(SpriteSheetTest, LaterLoadsOnlyRecopyThePicture) {
    MakeSurfaces();
    ASSERT_EQ(Load(), SheetLoad::kLoaded);
    IDirectDrawPalette* palette = Display.palette;
    // Counts from here on cover only the second load, which must reuse the palette and redo only
    // the picture copy.
    host::ClearCalls();

    ASSERT_EQ(Load(), SheetLoad::kLoaded);
    EXPECT_EQ(CountCalls("IDirectDraw::CreatePalette"), 0);
    EXPECT_EQ(CountCalls("IDirectDrawSurface::SetPalette"), 0);
    EXPECT_EQ(CountCalls("StretchBlt"), 1);
    EXPECT_EQ(Display.palette, palette);
}

TEST_F(SpriteSheetTest, AFailedPaletteStepStaysBuilt) {
    MakeSurfaces();
    // The first CreatePalette fails; the load reports kSetupFailed, but PaletteBuilt is set
    // anyway.
    host::FailCall("IDirectDraw::CreatePalette", 1, DDERR_GENERIC);
    EXPECT_EQ(Load(), SheetLoad::kSetupFailed);
    EXPECT_TRUE(PaletteBuilt);
}

TEST_F(SpriteSheetTest, ABitmapThatDoesNotLoadReleasesNothingAndKeepsTheWindow) {
    MakeSurfaces();
    // LoadImageA returns 0 on its first use; this is a soft refusal with one message, and the
    // window and the device both survive.
    host::FailCall("LoadImageA", 1, 0);
    EXPECT_EQ(Load(), SheetLoad::kRefused);
    EXPECT_EQ(MessageTexts(), (Strings{kImageNotLoaded}));
    EXPECT_TRUE(host::WindowExists(window));
    EXPECT_NE(Display.device, nullptr);
    // On a first call the palette is made and attached all the same.
    EXPECT_NE(Display.palette, nullptr);
    EXPECT_EQ(host::DisplayPalette()[1].peRed, 128);
}

TEST_F(SpriteSheetTest, NoDeviceContextLeavesNoGdiObjectBehind) {
    MakeSurfaces();
    // GetDC fails on its first use; the load must not leave a memory DC or bitmap behind.
    host::FailCall("IDirectDrawSurface::GetDC", 1, DDERR_GENERIC);
    EXPECT_EQ(Load(), SheetLoad::kRefused);
    EXPECT_EQ(MessageTexts(), (Strings{kNoDeviceContext}));
    EXPECT_EQ(host::LiveGdiObjects(), 0);
    EXPECT_TRUE(host::WindowExists(window));
}

TEST_F(SpriteSheetTest, ReloadsLeaveNoGdiObjectBehind) {
    MakeSurfaces();
    // Each load creates and deletes exactly one compatible DC, so five loads give five of each.
    for (int i = 0; i < 5; ++i) ASSERT_EQ(Load(), SheetLoad::kLoaded);
    EXPECT_EQ(host::LiveGdiObjects(), 0);
    EXPECT_EQ(CountCalls("CreateCompatibleDC"), 5);
    EXPECT_EQ(CountCalls("DeleteDC"), 5);
}

// A resource shorter than its header, colour table or pixels is refused before anything is
// read past its end (the sanitizer sees any such read: the bytes are held in a buffer of
// exactly their size).
TEST_F(SpriteSheetTest, ATruncatedResourceFailsCleanly) {
    const std::size_t full = host::SheetBytes().size();
    // Sizes cover empty, inside the header, around 40 bytes, one short of and exactly at the pixel
    // start, and one byte short of the whole sheet.
    for (std::size_t size : {std::size_t{0}, std::size_t{20}, std::size_t{39}, std::size_t{40},
                             kPixels - 1, kPixels, full - 1}) {
        SCOPED_TRACE(size);
        // Each size needs a fresh program and window, because this failure destroys the window.
        FreshProgram();
        window = MakeSaverWindow();
        Bytes bytes(host::SheetBytes().begin(),
                    host::SheetBytes().begin() + static_cast<long>(size));
        host::SetBitmapResource(bytes);
        MakeSurfaces();
        EXPECT_EQ(Load(), SheetLoad::kSetupFailed);
        EXPECT_EQ(MessageTexts(), (Strings{kCannotLoadResource, kSetupFailed}));
        EXPECT_FALSE(host::WindowExists(window));
        // A setup failure releases every display object.
        EXPECT_EQ(host::LiveObjects(), 0);
    }
}

TEST_F(SpriteSheetTest, AHeaderThatClaimsMorePixelsThanTheResourceHoldsIsRefused) {
    Bytes bytes = host::SheetBytes();
    // Bytes 8 and 9 are the low bytes of biHeight; 0x7fff rows need far more pixel bytes than
    // follow.
    bytes[8] = 0xff;  // biHeight far beyond the bytes that follow
    bytes[9] = 0x7f;
    host::SetBitmapResource(bytes);
    MakeSurfaces();
    EXPECT_EQ(Load(), SheetLoad::kSetupFailed);
    EXPECT_EQ(MessageTexts(), (Strings{kCannotLoadResource, kSetupFailed}));
}

}  // namespace
