/*
 * Exercises the saver's display setup, release, failure path and surface restore against the host
 * layer, which logs every call. Each test is checked by the calls logged, the objects left alive
 * and the message boxes shown. DisplayTest gives each test a fresh program and window with an
 * empty log, so expected lists start at the step under test. The parameterized suites make one
 * host call fail, chosen by name and occurrence, and check that setup takes the failure path with
 * everything released and the window gone. RestoreTest starts from a working display whose
 * surfaces have been marked lost.
 */
#include <cstring>

#include "saver_test.h"

namespace {

using namespace saver_test;
using Strings = std::vector<std::string>;

class DisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        FreshProgram();
        window = MakeSaverWindow();
        // Clearing after the window is made keeps window creation out of every expected call list,
        // so a test's log begins with its own calls.
        host::ClearCalls();
    }
    // The objects that the saver released, in order.
    static Strings Released() {
        // Keeps only calls whose name ends in ::Release and records their object label. For
        // example, IDirectDrawPalette::Release on the palette yields "palette", which gives the
        // release order without the rest of the log.
        Strings out;
        for (const host::Call& call : host::Calls()) {
            if (call.name.ends_with("::Release")) out.push_back(call.object);
        }
        return out;
    }
    HWND window = nullptr;
};

// Both calls must log nothing: with no setup yet there is nothing to let go, and repeating the
// release must change nothing.
TEST_F(DisplayTest, ReleaseBeforeAnySetupDoesNothing) {
    ReleaseDisplay();
    ReleaseDisplay();
    EXPECT_TRUE(host::Calls().empty());
}

TEST_F(DisplayTest, SetupMakesTheWholeDisplayInOrder) {
    ASSERT_EQ(InitDisplay(window), 1);
    EXPECT_TRUE(DisplayReady());
    // Each entry is a call name followed by the label of the object it was made on. The second
    // CreateSurface on device makes the sprite surface, as the Lock:sprite right after it shows.
    const Strings expected = {
        "DirectDrawCreate",
        "IDirectDraw::SetCooperativeLevel:device",
        "IDirectDraw::SetDisplayMode:device",
        "IDirectDraw::CreateSurface:device",
        "IDirectDrawSurface::GetAttachedSurface:primary",
        "IDirectDraw::CreateSurface:device",
        "IDirectDrawSurface::Lock:sprite",
        "IDirectDrawSurface::Unlock:sprite",
        "FindResourceA",
        "LoadResource",
        "LockResource",
        "SizeofResource",
        "IDirectDraw::CreatePalette:device",
        "IDirectDrawSurface::SetPalette:primary",
        "GetModuleHandleA",
        "LoadImageA",
        "CreateCompatibleDC",
        "SelectObject",
        "IDirectDrawSurface::GetDC:sprite",
        "StretchBlt",
        "IDirectDrawSurface::ReleaseDC:sprite",
        "SelectObject",
        "DeleteObject",
        "DeleteDC",
        "IDirectDrawSurface::SetColorKey:sprite",
        "IDirectDraw::CreateClipper:device",
        "IDirectDrawClipper::SetClipList:clipper",
        "IDirectDrawSurface::SetClipper:backbuffer",
    };
    // The list is compared whole and in order, so an added, dropped or reordered step fails here.
    EXPECT_EQ(CallsMatching(""), expected);
    const host::DisplayMode mode = host::Mode();
    EXPECT_EQ(mode.w, 800);
    EXPECT_EQ(mode.h, 600);
    EXPECT_EQ(mode.bpp, 8);
    EXPECT_TRUE(mode.exclusive);
    // No GDI object may outlive setup: the memory DC and the loaded bitmap used for the picture
    // copy are deleted before SetColorKey.
    EXPECT_EQ(host::LiveGdiObjects(), 0);
    EXPECT_TRUE(host::MessageBoxes().empty());
    EXPECT_TRUE(host::WindowExists(window));
}

TEST_F(DisplayTest, ReleaseRunsInItsFixedOrderOnceAndKeepsTheChainPointers) {
    ASSERT_EQ(InitDisplay(window), 1);
    // A copy taken before release, so the back-buffer and clipper pointers can be compared after
    // it.
    const DisplayObjects made = Display;
    host::ClearCalls();

    ReleaseDisplay();
    // Release goes palette, sprite, primary, device. The back buffer and clipper get no Release
    // call of their own, yet the live-object count still reaches zero.
    EXPECT_EQ(Released(), (Strings{"palette", "sprite", "primary", "device"}));
    EXPECT_EQ(host::LiveObjects(), 0);
    EXPECT_EQ(Display.device, nullptr);
    EXPECT_EQ(Display.primary, nullptr);
    EXPECT_EQ(Display.sprite, nullptr);
    EXPECT_EQ(Display.palette, nullptr);
    // These two keep their old values after release; only the four released pointers are set to
    // null.
    EXPECT_EQ(Display.backBuffer, made.backBuffer);
    EXPECT_EQ(Display.clipper, made.clipper);
    EXPECT_FALSE(DisplayReady());

    // A second release logs nothing now that the four released pointers are null.
    host::ClearCalls();
    ReleaseDisplay();
    EXPECT_TRUE(host::Calls().empty());
}

TEST_F(DisplayTest, FailDisplaySetupTwiceInARow) {
    ASSERT_EQ(InitDisplay(window), 1);
    host::ClearCalls();

    // The failure path releases the same four objects in the same order as ReleaseDisplay,
    // destroys the window, shows one box owned by it and returns 0.
    EXPECT_EQ(FailDisplaySetup(window), 0);
    EXPECT_EQ(Released(), (Strings{"palette", "sprite", "primary", "device"}));
    EXPECT_FALSE(host::WindowExists(window));
    ASSERT_EQ(host::MessageBoxes().size(), 1u);
    const host::MessageBoxRecord& box = host::MessageBoxes()[0];
    EXPECT_EQ(box.owner, window);
    EXPECT_EQ(box.text, kSetupFailed);
    EXPECT_EQ(box.caption, "Mizuvane");
    EXPECT_EQ(box.type, static_cast<UINT>(MB_OK));

    host::ClearCalls();
    // On the second run nothing is left to release, yet the box is shown again, so the texts hold
    // kSetupFailed twice.
    EXPECT_EQ(FailDisplaySetup(window), 0);
    EXPECT_TRUE(Released().empty());
    EXPECT_EQ(MessageTexts(), (Strings{kSetupFailed, kSetupFailed}));

    // The window's destruction reached the window procedure, which asked the loop to end.
    MSG message{};
    // GetMessageA returns 0 only when it takes WM_QUIT, here carrying exit code 0.
    EXPECT_EQ(GetMessageA(&message, nullptr, 0, 0), 0);
    EXPECT_EQ(message.wParam, 0u);
}

// Ticks reach the window procedure while a setup message box is open: after the failure path
// has released the display, and while the loader's own box is open with the device still alive.
struct TickCase {
    const char* name;
    // The host call that fails on its first occurrence, returning result.
    const char* call;
    long result;
    Strings messages;
    // One entry per message box, in order: whether Display.device was still set when that box
    // opened.
    std::vector<bool> deviceAtEachBox;
};
void PrintTo(const TickCase& c, std::ostream* out) {
    *out << c.name;
}

class SetupMessageTicksTest : public DisplayTest, public ::testing::WithParamInterface<TickCase> {};

TEST_P(SetupMessageTicksTest, TicksWhileTheBoxIsOpenDrawNothing) {
    const TickCase& c = GetParam();
    // Ticks can only arrive if the frame timer runs; the advanced clock then makes one due at
    // once.
    SetTimer(window, kFrameTimer, kFramePeriodMs, nullptr);
    host::AdvanceClock(60);  // a tick is due before setup even starts
    host::FailCall(c.call, 1, c.result);
    std::vector<bool> deviceAtEachBox;
    std::vector<int> ticksAtEachBox;
    // Runs as each box opens, recording the device state and the WM_TIMER count seen so far.
    host::SetMessageBoxHook([&](const host::MessageBoxRecord&) {
        deviceAtEachBox.push_back(Display.device != nullptr);
        ticksAtEachBox.push_back(CountMessages("WM_TIMER"));
        return 500u;
    });

    EXPECT_EQ(InitDisplay(window), 0);
    host::SetMessageBoxHook(nullptr);
    EXPECT_EQ(MessageTexts(), c.messages);
    EXPECT_EQ(deviceAtEachBox, c.deviceAtEachBox);
    ASSERT_FALSE(ticksAtEachBox.empty());
    // With two boxes, the ticks counted are those between the first and second box. With one box,
    // they are every tick from the first box to the end of setup.
    const int afterFirstBox =
        ticksAtEachBox.size() > 1 ? ticksAtEachBox[1] : CountMessages("WM_TIMER");
    EXPECT_GE(afterFirstBox - ticksAtEachBox[0], 1);  // ticks came while the first box was open
    EXPECT_EQ(Motion.frame, 0);                       // and found no display to draw on
    // Neither a blit nor a flip may happen: a tick inside setup must not start a frame.
    EXPECT_EQ(CountCalls("IDirectDrawSurface::Blt"), 0);
    EXPECT_EQ(CountCalls("IDirectDrawSurface::Flip"), 0);
    EXPECT_FALSE(host::WindowExists(window));
    EXPECT_EQ(host::LiveObjects(), 0);
}

// ModeRefused shows only the failure box, after the device is gone. BitmapNotLoaded shows the
// loader's box while the device is alive, then the failure box once it is released.
INSTANTIATE_TEST_SUITE_P(Boxes, SetupMessageTicksTest,
                         ::testing::Values(TickCase{"ModeRefused",
                                                    "IDirectDraw::SetDisplayMode",
                                                    DDERR_INVALIDMODE,
                                                    {kSetupFailed},
                                                    {false}},
                                           TickCase{"BitmapNotLoaded",
                                                    "LoadImageA",
                                                    0,
                                                    {kImageNotLoaded, kSetupFailed},
                                                    {true, false}}),
                         CaseName());

struct FaultCase {
    const char* name;
    const char* call;  // null: the resource bytes are replaced instead
    // Which occurrence of call fails. For example, 2 on IDirectDraw::CreateSurface lets the
    // primary through and fails the sprite surface.
    int nth;
    long result;
    Strings messages;
    // Labels of the objects released, in release order.
    Strings released;
};

void PrintTo(const FaultCase& c, std::ostream* out) {
    *out << c.name;
}

class SetupFaultTest : public DisplayTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(SetupFaultTest, EachStepFailingTakesTheFailurePath) {
    const FaultCase& c = GetParam();
    if (c.call != nullptr) {
        host::FailCall(c.call, c.nth, c.result);
    } else {
        // A copy of the sheet is changed and installed as the resource, so the loader reads the
        // bad header through the normal resource calls.
        std::vector<std::uint8_t> bytes = host::SheetBytes();
        bytes[0] = 41;  // a header size the loader does not know
        host::SetBitmapResource(bytes);
    }

    EXPECT_EQ(InitDisplay(window), 0);
    EXPECT_EQ(MessageTexts(), c.messages);
    for (const auto& box : host::MessageBoxes()) {
        EXPECT_EQ(box.owner, window);
        EXPECT_EQ(box.caption, "Mizuvane");
        EXPECT_EQ(box.type, static_cast<UINT>(MB_OK));
    }
    // Only what had been made before the failing step is released, each object once.
    EXPECT_EQ(Released(), c.released);
    EXPECT_EQ(host::LiveObjects(), 0);
    EXPECT_EQ(host::LiveGdiObjects(), 0);
    EXPECT_FALSE(host::WindowExists(window));
    EXPECT_FALSE(DisplayReady());
    // On every case the steps after the picture load never run: no colour key and no clipper.
    EXPECT_EQ(CountCalls("IDirectDrawSurface::SetColorKey"), 0);
    EXPECT_EQ(CountCalls("IDirectDraw::CreateClipper"), 0);
    MSG message{};
    // Every case ends with WM_QUIT posted through the window's destruction.
    EXPECT_EQ(GetMessageA(&message, nullptr, 0, 0), 0);
}

// Cases up to NoPalette have no palette to release. From PaletteNotAttached on a palette exists,
// so all four objects go.
const Strings kAllButPalette = {"sprite", "primary", "device"};
const Strings kAll = {"palette", "sprite", "primary", "device"};

// Cases follow setup's call order. Early device and surface failures show one kSetupFailed.
// Resource, header and palette failures show kSetupFailed twice, some after their own resource
// box. Bitmap and device-context failures show their own box and then one kSetupFailed.
INSTANTIATE_TEST_SUITE_P(
    Steps, SetupFaultTest,
    ::testing::Values(
        FaultCase{"NoDevice", "DirectDrawCreate", 1, DDERR_GENERIC, {kSetupFailed}, {}},
        FaultCase{"NoExclusiveMode",
                  "IDirectDraw::SetCooperativeLevel",
                  1,
                  DDERR_GENERIC,
                  {kSetupFailed},
                  {"device"}},
        FaultCase{"ModeRefused",
                  "IDirectDraw::SetDisplayMode",
                  1,
                  DDERR_INVALIDMODE,
                  {kSetupFailed},
                  {"device"}},
        FaultCase{"NoPrimary",
                  "IDirectDraw::CreateSurface",
                  1,
                  DDERR_OUTOFVIDEOMEMORY,
                  {kSetupFailed},
                  {"device"}},
        FaultCase{"NoBackBuffer",
                  "IDirectDrawSurface::GetAttachedSurface",
                  1,
                  DDERR_NOTFOUND,
                  {kSetupFailed},
                  {"primary", "device"}},
        FaultCase{"NoSpriteSurface",
                  "IDirectDraw::CreateSurface",
                  2,
                  DDERR_OUTOFVIDEOMEMORY,
                  {kSetupFailed},
                  {"primary", "device"}},
        FaultCase{"SpriteNotLockable",
                  "IDirectDrawSurface::Lock",
                  1,
                  DDERR_SURFACELOST,
                  {kSetupFailed},
                  kAllButPalette},
        FaultCase{
            "ResourceMissing", "FindResourceA", 1, 0, {kSetupFailed, kSetupFailed}, kAllButPalette},
        FaultCase{"ResourceNotLoadable",
                  "LoadResource",
                  1,
                  0,
                  {kCannotLoadResource, kSetupFailed, kSetupFailed},
                  kAllButPalette},
        FaultCase{"ResourceNotLockable",
                  "LockResource",
                  1,
                  0,
                  {kCannotLoadResource, kSetupFailed, kSetupFailed},
                  kAllButPalette},
        FaultCase{"WrongHeaderSize", nullptr, 0, 0, {kSetupFailed, kSetupFailed}, kAllButPalette},
        FaultCase{"NoPalette",
                  "IDirectDraw::CreatePalette",
                  1,
                  DDERR_GENERIC,
                  {kSetupFailed, kSetupFailed},
                  kAllButPalette},
        FaultCase{"PaletteNotAttached",
                  "IDirectDrawSurface::SetPalette",
                  1,
                  DDERR_GENERIC,
                  {kSetupFailed, kSetupFailed},
                  kAll},
        FaultCase{"BitmapNotLoaded", "LoadImageA", 1, 0, {kImageNotLoaded, kSetupFailed}, kAll},
        FaultCase{"NoDeviceContext",
                  "IDirectDrawSurface::GetDC",
                  1,
                  DDERR_GENERIC,
                  {kNoDeviceContext, kSetupFailed},
                  kAll}),
    CaseName());

// A clipper that cannot be made is not fatal: setup still succeeds, skips the two calls through it
// and shows no box.
TEST_F(DisplayTest, MissingClipperLeavesSetupRunningWithoutCallingThroughIt) {
    host::FailCall("IDirectDraw::CreateClipper", 1, DDERR_OUTOFMEMORY);
    ASSERT_EQ(InitDisplay(window), 1);
    EXPECT_EQ(Display.clipper, nullptr);
    EXPECT_EQ(CountCalls("IDirectDrawClipper::SetClipList"), 0);
    EXPECT_EQ(CountCalls("IDirectDrawSurface::SetClipper"), 0);
    EXPECT_TRUE(DisplayReady());
    EXPECT_TRUE(host::MessageBoxes().empty());
}

class RestoreTest : public DisplayTest {
protected:
    void SetUp() override {
        DisplayTest::SetUp();
        // Setup must succeed first; then every surface is marked lost and the log cleared, so each
        // test sees only the restore's calls.
        ASSERT_EQ(InitDisplay(window), 1);
        host::LoseSurfaces();
        host::ClearCalls();
    }
};

TEST_F(RestoreTest, RestoresBothAndReloadsThePictureWithoutRebuildingAnything) {
    // Restore brings back the primary and then the sprite, and reloads the picture with one
    // StretchBlt. It repeats none of the palette, colour-key or clipper setup.
    EXPECT_EQ(RestoreSurfaces(window), DD_OK);
    EXPECT_EQ(
        CallsMatching("IDirectDrawSurface::Restore"),
        (Strings{"IDirectDrawSurface::Restore:primary", "IDirectDrawSurface::Restore:sprite"}));
    EXPECT_EQ(CountCalls("StretchBlt"), 1);
    for (const char* call : {"IDirectDraw::CreatePalette", "IDirectDrawSurface::SetPalette",
                             "IDirectDrawSurface::SetColorKey", "IDirectDraw::CreateClipper",
                             "IDirectDrawClipper::SetClipList", "IDirectDrawSurface::SetClipper"}) {
        EXPECT_EQ(CountCalls(call), 0) << call;
    }
    EXPECT_EQ(host::LiveGdiObjects(), 0);
    // The whole picture is back: the restore left garbage in the sprite surface.
    int pitch = 0;
    const std::uint8_t* pixels = host::Pixels(Display.sprite, &pitch);
    const std::vector<std::uint8_t>& sheet = host::SheetBytes();
    int wrong = 0;
    for (int y = 0; y < kSheetHeight; ++y) {
        for (int x = 0; x < kSheetWidth; ++x) {
            // The sheet stores rows bottom-up from kSheetPixelsOffset, kSheetWidth bytes each.
            // Surface row 0 is therefore compared with the sheet's last row, and row y with row
            // kSheetHeight - 1 - y.
            const std::uint8_t want =
                sheet[kSheetPixelsOffset + (kSheetHeight - 1 - y) * kSheetWidth + x];
            if (pixels[y * pitch + x] != want) ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(RestoreTest, AFailedPrimaryRestoreLeavesTheSpriteSurfaceAlone) {
    // The first Restore is the primary's. Its error is returned, and neither the sprite restore
    // nor the reload runs.
    host::FailCall("IDirectDrawSurface::Restore", 1, DDERR_WRONGMODE);
    EXPECT_EQ(RestoreSurfaces(window), DDERR_WRONGMODE);
    EXPECT_EQ(CallsMatching("IDirectDrawSurface::Restore"),
              (Strings{"IDirectDrawSurface::Restore:primary"}));
    EXPECT_EQ(CountCalls("LoadImageA"), 0);
}

TEST_F(RestoreTest, AFailedSpriteRestoreReloadsNothing) {
    // The second Restore is the sprite's. Its error is returned and the picture is not reloaded.
    host::FailCall("IDirectDrawSurface::Restore", 2, DDERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(RestoreSurfaces(window), DDERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(CountCalls("IDirectDrawSurface::Restore"), 2);
    EXPECT_EQ(CountCalls("FindResourceA"), 0);
    EXPECT_EQ(CountCalls("LoadImageA"), 0);
}

TEST_F(RestoreTest, AFailedReloadIsNotReportedByTheRestore) {
    host::FailCall("LoadImageA", 2, 0);  // the first was setup's
    // The reload's failure shows kImageNotLoaded, but the restore still returns DD_OK. The display
    // and window stay up, with no kSetupFailed box.
    EXPECT_EQ(RestoreSurfaces(window), DD_OK);
    EXPECT_EQ(MessageTexts(), (Strings{kImageNotLoaded}));
    EXPECT_TRUE(DisplayReady());
    EXPECT_TRUE(host::WindowExists(window));
}

}  // namespace
