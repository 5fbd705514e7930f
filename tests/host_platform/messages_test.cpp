/*
 * Tests the host's window and message model: the messages that creation, showing, painting and
 * destruction send, the order GetMessageA hands out posted input, quit and timer ticks, default
 * processing, message boxes that run their own loop, and the cursor. Tests advance the host clock
 * and post input through host:: calls, and read back what TestProc recorded in received. A test
 * can set answer to override the default processing of chosen messages.
 */
#include "fixture.h"

namespace {

using host_test::answer;
using host_test::MakeWindow;
using host_test::Messages;
using host_test::PlatformTest;
using host_test::received;
using Ids = std::vector<UINT>;

// GetMessageA's result is ignored, so Next returns WM_QUIT like any other message.
MSG Next() {
    MSG msg{};
    GetMessageA(&msg, nullptr, 0, 0);
    return msg;
}

TEST_F(PlatformTest, CreationSendsItsMessagesAndCanBeRefused) {
    HWND window = MakeWindow("One");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(Messages(), (Ids{WM_NCCREATE, WM_CREATE}));
    // The first window the program creates becomes the main window.
    EXPECT_EQ(host::MainWindow(), window);
    const host::WindowInfo info = host::Window(window);
    EXPECT_EQ(info.cls, "One");
    EXPECT_EQ(info.style, WS_POPUP);
    EXPECT_EQ(info.exStyle, WS_EX_TOPMOST);
    EXPECT_EQ(info.w, 1024);
    // WS_POPUP without WS_VISIBLE leaves the window hidden until ShowWindow.
    EXPECT_FALSE(info.visible);

    WNDCLASSA again{};
    again.lpfnWndProc = host_test::TestProc;
    again.lpszClassName = "ONE";
    // Class names are compared without case, so "ONE" clashes with "One" and RegisterClassA
    // returns 0.
    EXPECT_EQ(RegisterClassA(&again), 0);  // registered once, whatever the case

    // Answering -1 to WM_CREATE refuses creation: the window still gets WM_DESTROY and
    // WM_NCDESTROY, and MakeWindow returns null.
    answer = [](HWND, UINT m, WPARAM, LPARAM, LRESULT* r) {
        if (m != WM_CREATE) return false;
        *r = -1;
        return true;
    };
    received.clear();
    EXPECT_EQ(MakeWindow("Two"), nullptr);
    EXPECT_EQ(Messages(), (Ids{WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}));
    // Refusing at WM_NCCREATE stops before WM_CREATE, so only WM_NCDESTROY follows.
    answer = [](HWND, UINT m, WPARAM, LPARAM, LRESULT* r) {
        if (m != WM_NCCREATE) return false;
        *r = FALSE;
        return true;
    };
    received.clear();
    EXPECT_EQ(MakeWindow("Three"), nullptr);
    EXPECT_EQ(Messages(), (Ids{WM_NCCREATE, WM_NCDESTROY}));
}

TEST_F(PlatformTest, ShowingActivatesAndUpdatingPaints) {
    HWND window = MakeWindow();
    received.clear();
    // The first show returns FALSE because the window was hidden before, and it activates the
    // window, with WA_ACTIVE in WM_ACTIVATE.
    EXPECT_FALSE(ShowWindow(window, SW_SHOWDEFAULT));
    EXPECT_EQ(Messages(), (Ids{WM_SHOWWINDOW, WM_ACTIVATE, WM_SETFOCUS}));
    EXPECT_EQ(received[1].wParam, WA_ACTIVE);
    received.clear();
    // The window is already visible, so this show returns TRUE and sends nothing.
    EXPECT_TRUE(ShowWindow(window, SW_SHOWDEFAULT));
    EXPECT_TRUE(received.empty());
    EXPECT_TRUE(UpdateWindow(window));
    EXPECT_EQ(Messages(), (Ids{WM_PAINT, WM_ERASEBKGND}));
    received.clear();
    EXPECT_TRUE(UpdateWindow(window));  // painted: nothing more to do
    EXPECT_TRUE(received.empty());
    EXPECT_TRUE(host::Window(window).visible);
}

// The tick has been due since 50, before the key was posted, yet it comes last: posted input
// first, then the quit, then timer ticks.
TEST_F(PlatformTest, GetMessageTakesPostedThenQuitThenTicks) {
    HWND window = MakeWindow();
    SetTimer(window, 1, 50, nullptr);
    host::AdvanceClock(50);
    host::PostInput(WM_KEYDOWN, 0x41, 0);
    PostQuitMessage(3);
    MSG msg{};
    EXPECT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_KEYDOWN);
    EXPECT_EQ(msg.hwnd, window);
    // GetMessageA returns FALSE for WM_QUIT, with PostQuitMessage's code in wParam.
    EXPECT_FALSE(GetMessageA(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 3u);
    EXPECT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_TIMER);
    EXPECT_EQ(msg.wParam, 1u);
    EXPECT_EQ(msg.lParam, 0);
}

TEST_F(PlatformTest, MissedTicksComeAsOneAndTheTimerKeepsItsPhase) {
    HWND window = MakeWindow();
    SetTimer(window, 7, 50, nullptr);
    // Ten ticks are due by 520, at 50, 100 and so on up to 500, but GetMessageA hands out only
    // one.
    host::AdvanceClock(520);
    EXPECT_EQ(Next().message, WM_TIMER);
    std::vector<unsigned> idleAt;
    // The hook runs each time GetMessageA would wait, and moves the clock 10 ms on: it runs at
    // 520, 530 and 540, three calls, before the tick due at 550.
    host::SetIdleHook([&] {
        idleAt.push_back(host::Now());
        host::AdvanceClock(10);
        return true;
    });
    EXPECT_EQ(Next().message, WM_TIMER);
    EXPECT_EQ(host::Now(), 550u);  // due at 550, not at 570
    EXPECT_EQ(idleAt.size(), 3u);
    EXPECT_TRUE(KillTimer(window, 7));
    EXPECT_FALSE(KillTimer(window, 7));
    host::SetIdleHook(nullptr);
    // With no hook and nothing due, GetMessageA aborts instead of blocking.
    EXPECT_DEATH(Next(), "GetMessageA would wait for ever");
}

TEST_F(PlatformTest, DestroyingSendsItsMessagesEndsTimersAndForgetsTheWindow) {
    HWND window = MakeWindow("Mizuvane");
    SetTimer(window, 1, 50, nullptr);
    host::PostInput(WM_KEYUP, 0x41, 0);
    received.clear();
    EXPECT_TRUE(DestroyWindow(window));
    EXPECT_EQ(Messages(), (Ids{WM_DESTROY, WM_NCDESTROY}));
    EXPECT_FALSE(host::WindowExists(window));
    // A destroyed window is no longer found by name.
    EXPECT_EQ(FindWindowA("Mizuvane", "Mizuvane"), nullptr);
    EXPECT_FALSE(DestroyWindow(window));
    // The message posted before stays in the queue, but reaches no procedure.
    const MSG msg = Next();
    EXPECT_EQ(msg.message, WM_KEYUP);
    // DispatchMessageA returns 0 for a message whose window is gone.
    EXPECT_EQ(DispatchMessageA(&msg), 0);
    EXPECT_EQ(Messages(), (Ids{WM_DESTROY, WM_NCDESTROY}));
    host::AdvanceClock(500);
    EXPECT_DEATH(Next(), "wait for ever");  // no tick: the timer went with the window
}

TEST_F(PlatformTest, FindWindowSeesForeignWindowsToo) {
    EXPECT_EQ(FindWindowA("Mizuvane", "Mizuvane"), nullptr);
    // host::AddWindow makes a window the program did not create; FindWindowA ignores case in the
    // class name but not in the title.
    HWND foreign = host::AddWindow("Mizuvane", "Mizuvane");
    EXPECT_EQ(FindWindowA("mizuvane", "Mizuvane"), foreign);
    EXPECT_EQ(FindWindowA("Mizuvane", "Other"), nullptr);
    EXPECT_EQ(host::MainWindow(), nullptr);  // not the program's
}

TEST_F(PlatformTest, AltF4ClosesTheWindowThroughTheDefaultProcessing) {
    HWND window = MakeWindow();
    received.clear();
    // Bit 29 of lParam is the context code that says Alt is held.
    host::PostInput(WM_SYSKEYDOWN, VK_F4, LPARAM{1} << 29);
    // Two queued messages are dispatched, and the five recorded messages come from them and from
    // the default processing they set off.
    for (int i = 0; i < 2; ++i) {
        MSG msg = Next();
        DispatchMessageA(&msg);
    }
    EXPECT_EQ(Messages(), (Ids{WM_SYSKEYDOWN, WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY, WM_NCDESTROY}));
    EXPECT_EQ(received[1].wParam, SC_CLOSE);
    EXPECT_FALSE(host::WindowExists(window));
}

TEST_F(PlatformTest, DefaultProcessingOfOtherInputChangesNothing) {
    HWND window = MakeWindow();
    received.clear();
    // Without bit 29 set, F4 carries no Alt, so the default processing leaves the window open.
    EXPECT_EQ(DefWindowProcA(window, WM_SYSKEYDOWN, VK_F4, 0), 0);  // F4 without Alt
    EXPECT_EQ(DefWindowProcA(window, WM_SYSKEYUP, 0x12, LPARAM{1} << 29), 0);
    EXPECT_EQ(DefWindowProcA(window, WM_MBUTTONDOWN, 0, 0), 0);
    EXPECT_EQ(DefWindowProcA(window, WM_MOUSEWHEEL, 120 << 16, 0), 0);
    EXPECT_EQ(DefWindowProcA(window, WM_RBUTTONUP, 0, (20 << 16) | 10), 0);
    // Of these inputs, only the right button release sends a message, WM_CONTEXTMENU, with the
    // same lParam.
    EXPECT_EQ(Messages(), (Ids{WM_CONTEXTMENU}));  // what a right button release brings
    EXPECT_EQ(received[0].lParam, (20 << 16) | 10);
    EXPECT_TRUE(host::WindowExists(window));
    // 0x0400 is WM_USER; default processing of a message the host does not model aborts the test.
    EXPECT_DEATH(DefWindowProcA(window, 0x0400, 0, 0), "not modelled");
}

TEST_F(PlatformTest, AMessageBoxDispatchesDueTicksWhileOpen) {
    HWND window = MakeWindow();
    SetTimer(window, 1, 50, nullptr);
    received.clear();
    std::vector<int> depth;
    host::SetMessageBoxHook([&](const host::MessageBoxRecord& box) {
        depth.push_back(host::OpenMessageBoxes());
        EXPECT_EQ(box.text, "DirectDrawのセットアップに失敗");
        // The returned 120 is how many host milliseconds the box stays open, so ticks at 50 and
        // 100 are dispatched while it is open.
        return 120u;
    });
    EXPECT_EQ(MessageBoxW(window, L"DirectDrawのセットアップに失敗", L"Mizuvane", MB_OK), IDOK);
    EXPECT_EQ(Messages(), (Ids{WM_TIMER, WM_TIMER}));
    EXPECT_EQ(host::Now(), 120u);
    EXPECT_EQ(host::OpenMessageBoxes(), 0);
    // The hook ran once, while exactly one box was open.
    EXPECT_EQ(depth, (std::vector<int>{1}));
    ASSERT_EQ(host::MessageBoxes().size(), 1u);
    EXPECT_EQ(host::MessageBoxes()[0].owner, window);
    EXPECT_EQ(host::MessageBoxes()[0].caption, "Mizuvane");
    EXPECT_EQ(host::MessageBoxes()[0].type, MB_OK);
    // The box is logged when it opens, before what its loop dispatched.
    std::vector<std::string> log;
    for (const host::Call& call : host::Calls()) log.push_back(call.name + " " + call.detail);
    const std::vector<std::string> expected = {
        "SetTimer id=1 ms=50", "MessageBoxW DirectDrawのセットアップに失敗",
        "WndProc WM_TIMER",    "DefWindowProcA WM_TIMER",
        "WndProc WM_TIMER",    "DefWindowProcA WM_TIMER",
    };
    // Only the last six calls are compared, because creating the window logged calls before these.
    EXPECT_EQ(std::vector<std::string>(log.end() - 6, log.end()), expected);
}

TEST_F(PlatformTest, BoxesNestAndAQuitEndsThemEarly) {
    HWND window = MakeWindow();
    SetTimer(window, 1, 50, nullptr);
    int ticks = 0;
    answer = [&](HWND hwnd, UINT m, WPARAM, LPARAM, LRESULT*) {
        if (m != WM_TIMER) return false;
        ++ticks;
        if (ticks == 1) MessageBoxW(hwnd, L"inner", L"Mizuvane", MB_OK);
        if (ticks == 3) PostQuitMessage(0);
        return true;
    };
    std::vector<int> depth;
    host::SetMessageBoxHook([&](const host::MessageBoxRecord&) {
        depth.push_back(host::OpenMessageBoxes());
        // Each box would stay open 1000 ms, but the quit at tick 3 ends both boxes at 150.
        return 1000u;
    });
    MessageBoxW(window, L"outer", L"Mizuvane", MB_OK);
    // Tick 1 opens the inner box, whose loop takes ticks 2 and 3; tick 3's quit ends the inner
    // box, is posted again, and ends the outer one as well.
    EXPECT_EQ(depth, (std::vector<int>{1, 2}));
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(host::Now(), 150u);
    ASSERT_EQ(host::MessageBoxes().size(), 2u);
    EXPECT_EQ(host::MessageBoxes()[1].text, "inner");
    // The quit that ended the outer box is left in the queue for the program's own loop.
    EXPECT_EQ(Next().message, WM_QUIT);
}

TEST_F(PlatformTest, TheCursorHasAPositionAndADisplayCount) {
    HWND window = MakeWindow();
    // The display count starts at 0; each FALSE lowers it by one and each TRUE raises it by one.
    EXPECT_EQ(ShowCursor(FALSE), -1);
    EXPECT_EQ(ShowCursor(FALSE), -2);
    EXPECT_EQ(ShowCursor(TRUE), -1);
    EXPECT_EQ(host::CursorCount(), -1);
    host::MoveMouse(30, 40);
    POINT point{};
    EXPECT_TRUE(GetCursorPos(&point));
    EXPECT_EQ(point.x, 30);
    EXPECT_EQ(point.y, 40);
    const MSG msg = Next();
    // Moving the mouse also posts WM_MOUSEMOVE to the window, with y in the high word and x in the
    // low word of lParam.
    EXPECT_EQ(msg.message, WM_MOUSEMOVE);
    EXPECT_EQ(msg.hwnd, window);
    EXPECT_EQ(msg.lParam, (40 << 16) | 30);
    host::FailCall("GetCursorPos", 2, 0);
    // The position moves to 1, 2 so that any write by the failing call would show in point.
    host::SetCursorPos(1, 2);
    EXPECT_FALSE(GetCursorPos(&point));  // a failed call writes nothing
    EXPECT_EQ(point.x, 30);
}

}  // namespace
