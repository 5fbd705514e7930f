#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

#include "display/render_frame.h"
#include "saver_test.h"

namespace {

using namespace saver_test;
using Strings = std::vector<std::string>;
using Screen = std::vector<std::uint8_t>;

class RenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        FreshProgram();
        window = MakeSaverWindow();
        ASSERT_EQ(InitDisplay(window), 1);
        host::ClearCalls();
        std::srand(5);
    }
    static Screen Front() { return Screen(host::FrontBuffer(), host::FrontBuffer() + 800 * 600); }
    static std::uint8_t At(const Screen& s, int x, int y) { return s[y * 800 + x]; }
    // The ramp's index at picture row r of columns 794 and 795.
    static std::uint8_t Ramp(int r) {
        static constexpr std::array<std::uint8_t, 20> ramp = {
            31, 31, 29, 29, 27, 27, 25, 25, 23, 23, 22, 22, 21, 21, 20, 20, 19, 19, 18, 18};
        return ramp[r];
    }
    // The frame that the motion state and projection call for, drawn independently of the
    // platform's blits: black, then every dot in table order, cut at the screen's edges.
    static Screen Expected() {
        Screen screen(800 * 600, 0);
        for (int i = 0; i < kPointsPerFigure; ++i) {
            const int row = ShadeRow(Projected.depth[i]);
            const DotRect dot = DotRectOf(i);
            for (int dy = 0; dy < 2; ++dy) {
                for (int dx = 0; dx < 2; ++dx) {
                    const int x = dot.left + dx, y = dot.top + dy;
                    if (x >= 0 && x < 800 && y >= 0 && y < 600)
                        screen[y * 800 + x] = Ramp(row + dy);
                }
            }
        }
        return screen;
    }
    static void ExpectSameFrame(const Screen& got, const Screen& want) {
        int wrong = 0, firstX = -1, firstY = -1;
        for (int i = 0; i < 800 * 600; ++i) {
            if (got[i] != want[i] && wrong++ == 0) firstX = i % 800, firstY = i / 800;
        }
        EXPECT_EQ(wrong, 0) << "first at (" << firstX << ", " << firstY << ")";
    }
    // The log, one line a call: "name:object arguments".
    static Strings Log() {
        Strings out;
        for (const host::Call& call : host::Calls()) {
            std::string line = call.name;
            if (!call.object.empty()) line += ":" + call.object;
            if (!call.detail.empty()) line += " " + call.detail;
            out.push_back(line);
        }
        return out;
    }
    static std::string Hex(DWORD flags) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(flags));
        return text;
    }
    // The calls of the frame just drawn, up to its first flip: the pulse to this red, the clear
    // that waits, one keyed dot blit per point in table order that does not wait, and the flip
    // that waits.
    static Strings FrameCalls(int pulseRed) {
        Strings calls = {
            "IDirectDrawSurface::GetPalette:primary palette",
            "IDirectDrawPalette::Release:palette count=2",
            "IDirectDrawPalette::SetEntries:palette first=253 count=1 (" +
                std::to_string(pulseRed) + ",0,0,0)",
            "IDirectDrawSurface::SetPalette:primary palette",
            "IDirectDrawSurface::Blt:backbuffer dst=(0,0)-(800,600) src=null flags=" +
                Hex(DDBLT_COLORFILL | DDBLT_WAIT) + " fill=0",
        };
        for (int i = 0; i < kPointsPerFigure; ++i) {
            const int row = ShadeRow(Projected.depth[i]);
            const DotRect dot = DotRectOf(i);
            char text[160];
            std::snprintf(text, sizeof text,
                          "IDirectDrawSurface::Blt:backbuffer dst=(%d,%d)-(%d,%d) "
                          "src=sprite(794,%d)-(796,%d) flags=%s",
                          dot.left, dot.top, dot.left + 2, dot.top + 2, row, row + 2,
                          Hex(DDBLT_KEYSRC).c_str());
            calls.push_back(text);
        }
        calls.push_back("IDirectDrawSurface::Flip:primary flags=" + Hex(DDFLIP_WAIT));
        return calls;
    }
    // Compared whole, reporting the first difference rather than thousands of lines.
    static void ExpectSameCalls(const Strings& got, const Strings& want) {
        const auto [g, w] = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
        if (g == got.end() && w == want.end()) return;
        ADD_FAILURE() << "the calls differ at " << (g - got.begin()) << " (" << got.size()
                      << " made, " << want.size() << " expected): made \""
                      << (g == got.end() ? "nothing" : *g) << "\", expected \""
                      << (w == want.end() ? "nothing" : *w) << "\"";
    }
    HWND window = nullptr;
};

TEST_F(RenderTest, OneFrameMakesItsCallsInOrder) {
    EXPECT_EQ(RenderFrame(window), 1);
    ExpectSameCalls(Log(), FrameCalls(224));
}

TEST_F(RenderTest, FirstFrameDrawsFigureZeroAroundTheCentre) {
    EXPECT_EQ(RenderFrame(window), 1);
    EXPECT_EQ(Motion.frame, 1);
    EXPECT_EQ(host::Presents(), 1);
    const Screen front = Front();
    // The fillers' dot: ramp rows 5 and 6 at (399, 299)-(401, 301).
    EXPECT_EQ(At(front, 399, 299), 27);
    EXPECT_EQ(At(front, 400, 299), 27);
    EXPECT_EQ(At(front, 399, 300), 25);
    EXPECT_EQ(At(front, 400, 300), 25);
    ExpectSameFrame(front, Expected());
    EXPECT_EQ(CountCalls("IDirectDrawSurface::Blt"), 1 + kPointsPerFigure);
}

TEST_F(RenderTest, FramesMatchTheirMotionThroughACardChangeAndTheBounces) {
    host::SetLogging(false);
    // Frame 135 turns the card edge-on and changes it; 201 and 301 bounce near the edges, where
    // the widest cards reach past the screen and the clipper cuts their dots.
    for (int frame = 1; frame <= 320; ++frame) {
        RenderFrame(window);
        if (frame == 1 || frame == 134 || frame == 135 || frame == 136 || frame == 201 ||
            frame == 301 || frame == 320) {
            SCOPED_TRACE(frame);
            ExpectSameFrame(Front(), Expected());
        }
    }
    EXPECT_EQ(host::Presents(), 320);
}

TEST_F(RenderTest, DotsAtTheEdgesAreCutAndDotsOffScreenDrawNothing) {
    // Put the card far to the left and high, so that dots cross and leave the screen.
    Motion.centreX = 1;
    Motion.centreY = 2;
    Motion.velocityX = 0;
    Motion.velocityY = 0;
    RenderFrame(window);
    int outside = 0, crossing = 0;
    for (int i = 0; i < kPointsPerFigure; ++i) {
        const DotRect d = DotRectOf(i);
        if (d.right <= 0 || d.bottom <= 0)
            ++outside;
        else if (d.left < 0 || d.top < 0)
            ++crossing;
    }
    EXPECT_GT(outside, 0);
    EXPECT_GT(crossing, 0);
    ExpectSameFrame(Front(), Expected());
    EXPECT_EQ(host::Presents(), 1);
}

TEST_F(RenderTest, PaletteEntry253Pulses) {
    const std::pair<int, int> expected[] = {{1, 224}, {15, 0}, {30, 240}, {31, 240}, {46, 0}};
    host::SetLogging(false);
    int frame = 0;
    for (const auto& [at, red] : expected) {
        while (frame < at) RenderFrame(window), ++frame;
        const auto palette = host::DisplayPalette();
        EXPECT_EQ(palette[253].peRed, red) << at;
        EXPECT_EQ(palette[253].peGreen, 0);
        EXPECT_EQ(palette[253].peBlue, 0);
    }
}

TEST_F(RenderTest, ReferenceCountsStayLevelOverManyFrames) {
    host::SetLogging(false);
    const int palette = host::RefCount(Display.palette);
    const int primary = host::RefCount(Display.primary);
    const int sprite = host::RefCount(Display.sprite);
    const int back = host::RefCount(Display.backBuffer);
    const int live = host::LiveObjects();
    for (int i = 0; i < 200; ++i) RenderFrame(window);
    EXPECT_EQ(host::RefCount(Display.palette), palette);
    EXPECT_EQ(host::RefCount(Display.primary), primary);
    EXPECT_EQ(host::RefCount(Display.sprite), sprite);
    EXPECT_EQ(host::RefCount(Display.backBuffer), back);
    EXPECT_EQ(host::LiveObjects(), live);
    ReleaseDisplay();
    EXPECT_EQ(host::LiveObjects(), 0);
}

TEST_F(RenderTest, ALostSurfaceIsRestoredAndFlippedAgainInTheSameCall) {
    RenderFrame(window);
    host::LoseSurfaces();
    host::ClearCalls();
    EXPECT_EQ(RenderFrame(window), 1);
    // Restore both, reload the picture, flip again: the frame is not drawn a second time.
    Strings expected = FrameCalls(208);
    const std::size_t lostFlip = expected.size() - 1;
    const Strings recovery = {
        "IDirectDrawSurface::Restore:primary",
        "IDirectDrawSurface::Restore:sprite",
        "FindResourceA name=chara",
        "LoadResource",
        "LockResource",
        "SizeofResource",
        "GetModuleHandleA",
        "LoadImageA name=chara",
        "CreateCompatibleDC",
        "SelectObject",
        "IDirectDrawSurface::GetDC:sprite",
        "StretchBlt (0,0) 800x220 from (0,0) 800x220 rop=" + Hex(SRCCOPY),
        "IDirectDrawSurface::ReleaseDC:sprite",
        "SelectObject",
        "DeleteObject",
        "DeleteDC",
        "IDirectDrawSurface::Flip:primary flags=" + Hex(DDFLIP_WAIT),
    };
    expected.insert(expected.end(), recovery.begin(), recovery.end());
    ExpectSameCalls(Log(), expected);
    ASSERT_GT(host::Calls().size(), lostFlip);
    EXPECT_EQ(host::Calls()[lostFlip].result, DDERR_SURFACELOST);
    EXPECT_EQ(host::Presents(), 2);
    // The next frame is whole again.
    RenderFrame(window);
    ExpectSameFrame(Front(), Expected());
}

TEST_F(RenderTest, AFailedRestoreEndsTheFrameWithoutAFlip) {
    host::LoseSurfaces();
    host::FailCall("IDirectDrawSurface::Restore", 1, DDERR_WRONGMODE);
    EXPECT_EQ(RenderFrame(window), 1);
    EXPECT_EQ(CountCalls("IDirectDrawSurface::Flip"), 1);
    EXPECT_EQ(host::Presents(), 0);
    // The surfaces stay lost; the next tick tries again and succeeds.
    EXPECT_EQ(RenderFrame(window), 1);
    EXPECT_EQ(host::Presents(), 1);
    EXPECT_EQ(Motion.frame, 2);
}

TEST_F(RenderTest, AFlipThatKeepsFailingIsGivenUp) {
    host::FailCallFrom("IDirectDrawSurface::Flip", 1, DDERR_GENERIC);
    EXPECT_EQ(RenderFrame(window), 1);
    EXPECT_EQ(CountCalls("IDirectDrawSurface::Flip"), kFlipAttempts);
    host::ClearCalls();
    // A loss that every restore seems to repair but every flip reports again ends too.
    host::FailCallFrom("IDirectDrawSurface::Flip", 1, DDERR_SURFACELOST);
    EXPECT_EQ(RenderFrame(window), 1);
    EXPECT_EQ(CountCalls("IDirectDrawSurface::Flip"), kFlipAttempts);
    EXPECT_EQ(host::Presents(), 0);
}

TEST_F(RenderTest, TicksWithoutADisplayTouchNothing) {
    ReleaseDisplay();
    host::ClearCalls();
    EXPECT_EQ(RenderFrame(window), 1);
    EXPECT_TRUE(host::Calls().empty());
    EXPECT_EQ(Motion.frame, 0);

    FreshProgram();
    window = MakeSaverWindow();
    host::ClearCalls();
    EXPECT_EQ(RenderFrame(window), 1);  // before any setup
    EXPECT_TRUE(host::Calls().empty());
}

TEST_F(RenderTest, ARestoreWhoseReloadTookTheFailurePathEndsTheFrame) {
    // The reload cannot find the resource: the failure path releases everything and destroys
    // the window while the restore itself reports success.
    host::LoseSurfaces();
    host::FailCall("FindResourceA", 2, 0);
    EXPECT_EQ(RenderFrame(window), 1);
    EXPECT_EQ(CountCalls("IDirectDrawSurface::Flip"), 1);
    EXPECT_EQ(host::LiveObjects(), 0);
    EXPECT_FALSE(host::WindowExists(window));
    EXPECT_EQ(MessageTexts(), (Strings{kSetupFailed}));
    host::ClearCalls();
    EXPECT_EQ(RenderFrame(window), 1);
    EXPECT_TRUE(host::Calls().empty());
}

TEST_F(RenderTest, TicksDuringARecoveryMessageStartNoFrameInsideTheFrame) {
    SetTimer(window, kFrameTimer, kFramePeriodMs, nullptr);
    host::LoseSurfaces();
    host::FailCall("LoadImageA", 2, 0);  // the reload after the restore
    host::SetMessageBoxHook([](const host::MessageBoxRecord&) { return 400u; });
    EXPECT_EQ(RenderFrame(window), 1);
    EXPECT_EQ(MessageTexts(), (Strings{kImageNotLoaded}));
    EXPECT_GE(CountMessages("WM_TIMER"), 7);  // the ticks did arrive
    EXPECT_EQ(Motion.frame, 1);
    EXPECT_EQ(host::Presents(), 1);  // flipped again after the restore
}

TEST_F(RenderTest, AKeyDuringARecoveryMessageEndsTheSaverCleanly) {
    host::LoseSurfaces();
    host::FailCall("IDirectDrawSurface::GetDC", 2, DDERR_GENERIC);
    host::SetMessageBoxHook([](const host::MessageBoxRecord&) {
        host::PostInput(WM_KEYDOWN, 0x41, 0);
        return 100u;
    });
    EXPECT_EQ(RenderFrame(window), 1);
    EXPECT_EQ(MessageTexts(), (Strings{kNoDeviceContext}));
    EXPECT_EQ(host::LiveObjects(), 0);
    EXPECT_EQ(host::LiveGdiObjects(), 0);
    EXPECT_EQ(host::Presents(), 0);
}

}  // namespace
