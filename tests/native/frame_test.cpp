// The native program draws exactly what the Windows program shows: each frame's plan drawn by
// the native rasteriser is compared, pixel for pixel, with the front buffer that the saver's own
// DirectDraw presentation leaves on the host platform, and the colours with the palette it loads.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "display/render_frame.h"
#include "figures/frame_plan.h"
#include "saver_test.h"
#include "native/frame_canvas.h"
#include "native/sheet_colours.h"

namespace {

class NativeFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        FreshProgram();
        host::SetLogging(false);
        window = MakeSaverWindow();
        ASSERT_EQ(InitDisplay(window), 1);
        std::srand(7);
        ClearCanvas(*canvas);
    }
    // The saver's frame and the native ones, drawn whole and over the frame before, and where
    // they first differ. Called once for every frame.
    void ExpectSameAsSaver() {
        std::vector<std::uint8_t> native(kFramePixels, 0xAA);
        DrawPlannedFrame(Plan, native.data());
        DrawNextFrame(Plan, *canvas);
        const std::uint8_t* front = host::FrontBuffer();
        ASSERT_NE(front, nullptr);
        ExpectSame(front, native.data(), "drawn whole");
        ExpectSame(front, NewestFrame(*canvas).pixels, "drawn over an older frame");
    }
    void ExpectSame(const std::uint8_t* front, const std::uint8_t* native, const char* how) {
        if (std::memcmp(front, native, kFramePixels) == 0) return;
        std::size_t wrong = 0, first = 0;
        for (std::size_t i = 0; i < kFramePixels; ++i) {
            if (front[i] != native[i] && wrong++ == 0) first = i;
        }
        ADD_FAILURE() << "frame " << Plan.frame << " " << how << ": " << wrong
                      << " pixels differ, first at (" << first % kScreenWidth << ", "
                      << first / kScreenWidth << "): saver " << int{front[first]} << ", native "
                      << int{native[first]};
    }
    HWND window = nullptr;
    std::unique_ptr<FrameCanvas> canvas = std::make_unique<FrameCanvas>();
};

TEST_F(NativeFrameTest, EveryFrameThroughACardChangeAndTheBouncesIsTheSaversFrame) {
    // Frame 135 turns the card edge-on (the widest spread of depths: the ramp's first and last
    // rows) and changes it; the centre bounces at frames 201 and 301, near the edges.
    for (int frame = 1; frame <= 320; ++frame) {
        RenderFrame(window);
        ASSERT_EQ(Plan.frame, frame);
        ExpectSameAsSaver();
        if (HasFailure()) return;
    }
}

TEST_F(NativeFrameTest, DotsCutAtTheScreensEdgesAreCutTheSameWay) {
    // Pin the card on each corner in turn, so that dots cross every edge and some leave the
    // screen altogether.
    const std::int32_t corners[][2] = {{1, 2}, {798, 2}, {1, 598}, {799, 599}};
    int cut[4] = {};  // dots cut by the left, top, right and bottom edges
    for (const auto& corner : corners) {
        Motion.centreX = corner[0];
        Motion.centreY = corner[1];
        Motion.velocityX = Motion.velocityY = 0;
        for (int i = 0; i < 30; ++i) {
            RenderFrame(window);
            for (const PlannedDot& dot : Plan.dots) {
                const DotRect& d = dot.square;
                cut[0] += d.left < 0 && d.right > 0;
                cut[1] += d.top < 0 && d.bottom > 0;
                cut[2] += d.left < kScreenWidth && d.right > kScreenWidth;
                cut[3] += d.top < kScreenHeight && d.bottom > kScreenHeight;
            }
            SCOPED_TRACE(corner[0]);
            ExpectSameAsSaver();
            if (HasFailure()) return;
        }
    }
    for (int edge = 0; edge < 4; ++edge) EXPECT_GT(cut[edge], 0) << "edge " << edge;
}

TEST_F(NativeFrameTest, ColoursAreThePaletteTheSaverLoads) {
    const auto palette = host::DisplayPalette();  // before any frame has pulsed entry 253
    for (std::size_t i = 0; i < kPaletteEntries; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(kSheetColours[i].red, palette[i].peRed);
        EXPECT_EQ(kSheetColours[i].green, palette[i].peGreen);
        EXPECT_EQ(kSheetColours[i].blue, palette[i].peBlue);
    }
    EXPECT_EQ(kSheetColours[kClearIndex].red + kSheetColours[kClearIndex].green +
                  kSheetColours[kClearIndex].blue,
              0);
}

}  // namespace
