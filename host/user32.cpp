// Windows, the thread's message queue, timers on a test-driven clock, the cursor, modal message
// boxes and the default window procedure.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "host.h"
#include "platform_state.h"

namespace host::detail {
namespace {

// Handles are made by arithmetic rather than by allocation: the window at table index i gets
// kWindowBase + kWindowStep * (i + 1), so the first window is 0x10010 and the second 0x10020, and
// the base value itself is never a handle.
constexpr std::uintptr_t kWindowBase = 0x10000;
constexpr std::uintptr_t kWindowStep = 0x10;
constexpr std::uintptr_t kStockIcon = 0x27F00;
constexpr std::uintptr_t kStockCursor = 0x37F00;
constexpr WORD kStandardId = 32512;   // IDI_APPLICATION, IDC_ARROW
// A requested period of 0 or 5 ms becomes 10 ms, and 25 ms stays 25 ms.
constexpr UINT kMinimumTimerMs = 10;  // shorter periods are raised to this, as documented
// A bound on how many times GetMessageA runs the idle hook in a row without getting a message, so
// a hook that keeps returning true without ever posting or making anything due still ends in a
// loud failure.
constexpr long kIdleLimit = 10'000'000;
constexpr std::uintptr_t kPaintDc = 0x50010;  // what WM_ERASEBKGND carries; not a GDI object

struct WindowClass {
    std::string name;
    std::string menuName;
    WNDCLASSA wc;
};

// Program windows and foreign windows from AddWindow share one table and one handle scheme. A
// destroyed window keeps its record with alive cleared, so its handle can still be looked up but
// is never reused.
struct Window {
    std::string cls, title;
    DWORD style = 0, exStyle = 0;
    int x = 0, y = 0, w = 0, h = 0;
    bool visible = false;
    bool alive = true;
    // Set on entry to DestroyNow so that a DestroyWindow made from inside the WM_DESTROY or
    // WM_NCDESTROY handler does not send those messages a second time.
    bool destroying = false;
    bool foreign = false;
    bool needsPaint = false;
    bool needsErase = false;
    WNDCLASSA wc{};
};

struct Timer {
    HWND window;
    UINT_PTR id;
    // Period and next are in clock milliseconds; next is the absolute time of the next tick, not a
    // countdown.
    unsigned period;
    std::uint64_t next;
};

// All of the user-side platform state in one value, so that ResetUser can put everything back with
// a single assignment.
struct UserState {
    std::deque<WindowClass> classes;  // a deque keeps the class names where WNDCLASSA points
    std::vector<Window> windows;
    // Set by the first CreateWindowExA that gets as far as adding a window record, and kept after
    // that window is destroyed.
    HWND mainWindow = nullptr;
    HWND active = nullptr;
    HWND focus = nullptr;
    std::deque<MSG> posted;
    bool quitPending = false;
    WPARAM quitCode = 0;
    std::vector<Timer> timers;
    // Kept as 64 bits here; message timestamps and host::Now truncate it to 32 bits.
    std::uint64_t now = 0;
    POINT cursor{0, 0};
    // ShowCursor moves this by one per call with no bound, so it can go negative.
    int cursorCount = 0;
    std::function<bool()> idleHook;
    std::function<unsigned(const MessageBoxRecord&)> boxHook;
    std::vector<MessageBoxRecord> boxes;
    int openBoxes = 0;
};

// A function-local static, so the state exists before the first platform call whatever order the
// program's statics are built in.
UserState& User() {
    static UserState state;
    return state;
}

HWND HandleOf(std::size_t index) {
    return reinterpret_cast<HWND>(kWindowBase + kWindowStep * (index + 1));
}

// The window record of a handle that was ever made in this run, or null.
Window* Lookup(HWND handle) {
    // Reverses HandleOf: 0x10020 gives (0x20 / 0x10) - 1 = 1. Null, values at or below the base,
    // values off the step grid and indexes past the table all give null.
    const auto value = reinterpret_cast<std::uintptr_t>(handle);
    if (value <= kWindowBase || (value - kWindowBase) % kWindowStep != 0) return nullptr;
    const std::size_t index = (value - kWindowBase) / kWindowStep - 1;
    if (index >= User().windows.size()) return nullptr;
    return &User().windows[index];
}

Window* LiveWindow(HWND handle) {
    Window* window = Lookup(handle);
    return window != nullptr && window->alive ? window : nullptr;
}

Window* LiveProgramWindow(HWND handle) {
    Window* window = LiveWindow(handle);
    return window != nullptr && !window->foreign ? window : nullptr;
}

LPARAM PackPoint(int x, int y) {
    // Each coordinate is cut to 16 bits as a signed value, so negative positions survive: x = -1
    // becomes 0xFFFF in the low word, y in the high word.
    const auto low = static_cast<std::uint16_t>(static_cast<std::int16_t>(x));
    const auto high = static_cast<std::uint16_t>(static_cast<std::int16_t>(y));
    return static_cast<LPARAM>((static_cast<std::uint32_t>(high) << 16) | low);
}

// Every queued message carries the clock as its time and the cursor's screen position, both as
// they are at the moment of posting.
MSG Stamped(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG msg{};
    msg.hwnd = window;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = static_cast<DWORD>(User().now);
    msg.pt = User().cursor;
    return msg;
}

// A message that the platform itself hands to a window procedure, synchronously.
LRESULT Deliver(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    // Messages for destroyed or foreign windows are dropped and 0 is returned. The procedure is
    // read from the class copy held in the window record.
    Window* window = LiveProgramWindow(handle);
    if (window == nullptr) return 0;
    const WNDPROC proc = window->wc.lpfnWndProc;
    const Use use = Begin(Api::WndProc);
    if (use.logged()) SetDetail(use, MessageName(message));
    return End(use, proc(handle, message, wParam, lParam));
}

void SetFocusTo(HWND handle) {
    // Nothing is sent when focus does not change. The old window hears WM_KILLFOCUS naming the new
    // one before the new one hears WM_SETFOCUS naming the old one.
    UserState& user = User();
    if (user.focus == handle) return;
    const HWND previous = user.focus;
    user.focus = handle;
    if (previous != nullptr) Deliver(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(handle), 0);
    Deliver(handle, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
}

void DestroyNow(HWND handle) {
    Window* window = LiveProgramWindow(handle);
    if (window == nullptr || window->destroying) return;
    window->destroying = true;
    Deliver(handle, WM_DESTROY, 0, 0);
    Deliver(handle, WM_NCDESTROY, 0, 0);
    window = Lookup(handle);  // the procedure may have made windows: the table may have moved
    window->alive = false;
    window->visible = false;
    UserState& user = User();
    // A dead window's timers go at once, so TakeMessage never produces a WM_TIMER for a handle
    // that is gone.
    std::erase_if(user.timers, [handle](const Timer& t) { return t.window == handle; });
    if (user.active == handle) user.active = nullptr;
    if (user.focus == handle) user.focus = nullptr;
}

// The next message in the order GetMessageA takes them: posted messages, the quit message,
// paint, then a due tick. False when there is nothing to take.
bool TakeMessage(MSG* msg) {
    // Posted messages are drained before anything else, so a steady stream of posts holds back
    // paint and timer messages. A quit only comes out once the posted queue is empty.
    UserState& user = User();
    if (!user.posted.empty()) {
        *msg = user.posted.front();
        user.posted.pop_front();
        return true;
    }
    if (user.quitPending) {
        user.quitPending = false;
        *msg = Stamped(nullptr, WM_QUIT, user.quitCode, 0);
        return true;
    }
    // Paint is produced without clearing needsPaint, so the same WM_PAINT comes back on every call
    // until the window procedure validates it, here through DefWindowProcA.
    for (std::size_t i = 0; i < user.windows.size(); ++i) {
        const Window& window = user.windows[i];
        if (window.alive && !window.foreign && window.visible && window.needsPaint) {
            *msg = Stamped(HandleOf(i), WM_PAINT, 0, 0);
            return true;
        }
    }
    Timer* due = nullptr;
    // Among the due timers the one with the earliest next time wins, and on a tie the one set
    // first wins.
    for (Timer& timer : user.timers) {
        if (timer.next <= user.now && (due == nullptr || timer.next < due->next)) due = &timer;
    }
    if (due != nullptr) {
        // Ticks missed while nobody asked come as one: the timer keeps its phase.
        while (due->next <= user.now) due->next += due->period;
        *msg = Stamped(due->window, WM_TIMER, due->id, 0);
        return true;
    }
    return false;
}

// Returns the largest 64-bit value when no timers exist, so RunModalLoop then jumps straight to
// the box's end.
std::uint64_t NextTick() {
    std::uint64_t next = std::numeric_limits<std::uint64_t>::max();
    for (const Timer& timer : User().timers) next = std::min(next, timer.next);
    return next;
}

// The modal loop of an open message box: every posted message and due tick goes to its window
// procedure while the clock runs to the box's end. A quit message ends the box early and is
// posted again for the loop outside.
void RunModalLoop(std::uint64_t end) {
    UserState& user = User();
    // Example: the box opens at 100 for 50 ms with a tick due at 120. The queue is drained, the
    // clock moves to 120, that tick is delivered, then the clock moves to 130, 140 and finally
    // 150, where the loop returns. With 0 ms the queue is drained once and the clock stays put.
    for (;;) {
        MSG msg{};
        while (TakeMessage(&msg)) {
            if (msg.message == WM_QUIT) {
                user.quitPending = true;
                user.quitCode = msg.wParam;
                return;
            }
            // Messages are handed straight to the window procedure, logged as "WndProc", and not
            // through DispatchMessageA.
            Deliver(msg.hwnd, msg.message, msg.wParam, msg.lParam);
        }
        if (user.now >= end) return;
        user.now = std::min(end, NextTick());
    }
}

}  // namespace

bool IsProgramWindow(HWND window) {
    return LiveProgramWindow(window) != nullptr;
}

// The clock, queue, windows, classes, timers, cursor and hooks all go back to their defaults.
// Window handles from the previous run are no longer in the table, so Lookup gives null for them.
void ResetUser() {
    User() = UserState{};
}

}  // namespace host::detail

using namespace host::detail;

HWND WINAPI FindWindowA(LPCSTR className, LPCSTR windowName) {
    const Use use = Begin(Api::FindWindowA);
    if (use.logged()) {
        SetDetail(use, Format("class=%s title=%s", className ? className : "(any)",
                              windowName ? windowName : "(any)"));
    }
    if (use.faulted) return End(use, static_cast<HWND>(nullptr));
    if (className != nullptr && IS_INTRESOURCE(className)) Fail("FindWindowA by class atom");
    const auto& windows = User().windows;
    // Foreign windows are searched as well. Matching ignores case, a null argument matches
    // anything, and the earliest-created live match is returned.
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const Window& window = windows[i];
        if (!window.alive) continue;
        if (className != nullptr && !SameNameIgnoringCase(window.cls.c_str(), className)) continue;
        if (windowName != nullptr && !SameNameIgnoringCase(window.title.c_str(), windowName)) {
            continue;
        }
        return End(use, HandleOf(i));
    }
    return End(use, static_cast<HWND>(nullptr));
}

ATOM WINAPI RegisterClassA(const WNDCLASSA* windowClass) {
    if (windowClass == nullptr || windowClass->lpszClassName == nullptr) {
        Fail("RegisterClassA without a class name");
    }
    const Use use = Begin(Api::RegisterClassA);
    if (use.logged()) SetDetail(use, Format("class=%s", windowClass->lpszClassName));
    // A faulted call returns the fault value as the atom and registers nothing.
    if (use.faulted) return End(use, static_cast<ATOM>(use.fault));
    if (IS_INTRESOURCE(windowClass->lpszClassName)) Fail("RegisterClassA with an atom as name");
    if (windowClass->lpfnWndProc == nullptr) Fail("RegisterClassA without a window procedure");
    if (windowClass->cbClsExtra != 0 || windowClass->cbWndExtra != 0) {
        Fail("RegisterClassA: extra class or window bytes are not modelled");
    }
    UserState& user = User();
    for (const WindowClass& known : user.classes) {
        if (SameNameIgnoringCase(known.name.c_str(), windowClass->lpszClassName)) {
            return End(use, ATOM{0});  // a class is registered once
        }
    }
    // The stored WNDCLASSA is pointed at this record's own strings rather than the caller's, which
    // may not live past the call. The deque keeps those strings in place as more classes are
    // added.
    WindowClass& added = user.classes.emplace_back();
    added.name = windowClass->lpszClassName;
    added.wc = *windowClass;
    added.wc.lpszClassName = added.name.c_str();
    if (windowClass->lpszMenuName != nullptr) {
        added.menuName = windowClass->lpszMenuName;
        added.wc.lpszMenuName = added.menuName.c_str();
    }
    // Atoms count up from 0xC000 in registration order: the first class gets 0xC000 and the second
    // 0xC001.
    return End(use, static_cast<ATOM>(0xC000 + user.classes.size() - 1));
}

HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x,
                            int y, int width, int height, HWND parent, HMENU menu,
                            HINSTANCE instance, LPVOID param) {
    if (className == nullptr || IS_INTRESOURCE(className)) {
        Fail("CreateWindowExA needs a class name; atoms are not modelled");
    }
    const Use use = Begin(Api::CreateWindowExA);
    if (use.logged()) {
        SetDetail(use, Format("class=%s title=%s style=0x%X ex=0x%X (%d,%d) %dx%d", className,
                              windowName ? windowName : "", style, exStyle, x, y, width, height));
    }
    if (use.faulted) return End(use, static_cast<HWND>(nullptr));
    if (parent != nullptr || menu != nullptr || (style & WS_CHILD) != 0) {
        Fail("CreateWindowExA: child windows, owners and menus are not modelled");
    }
    if ((style & WS_VISIBLE) != 0)
        Fail("CreateWindowExA: windows created visible are not modelled");
    UserState& user = User();
    const WindowClass* found = nullptr;
    for (const WindowClass& known : user.classes) {
        if (SameNameIgnoringCase(known.name.c_str(), className)) found = &known;
    }
    // An unregistered class gives null without a window record, leaving mainWindow untouched.
    if (found == nullptr) return End(use, static_cast<HWND>(nullptr));

    Window window;
    window.cls = found->name;
    window.title = windowName != nullptr ? windowName : "";
    window.style = style;
    window.exStyle = exStyle;
    window.x = x;
    window.y = y;
    window.w = width;
    window.h = height;
    window.wc = found->wc;
    // The record and the handle exist before WM_NCCREATE, so the window procedure can already use
    // the handle. From this point the window counts as the main window even if creation then
    // fails.
    user.windows.push_back(window);
    const HWND handle = HandleOf(user.windows.size() - 1);
    if (user.mainWindow == nullptr) user.mainWindow = handle;

    CREATESTRUCTA create{};
    create.lpCreateParams = param;
    create.hInstance = instance;
    create.cx = width;
    create.cy = height;
    create.x = x;
    create.y = y;
    create.style = static_cast<LONG>(style);
    create.lpszName = windowName;
    create.lpszClass = className;
    create.dwExStyle = exStyle;
    const auto createParam = reinterpret_cast<LPARAM>(&create);
    // A procedure that refuses WM_NCCREATE gets only WM_NCDESTROY, and no WM_DESTROY. A WM_CREATE
    // result of -1 goes through the full DestroyNow sequence instead.
    if (Deliver(handle, WM_NCCREATE, 0, createParam) == FALSE) {
        Deliver(handle, WM_NCDESTROY, 0, 0);
        // Looked up again, because the procedure may have created windows and moved the table.
        Lookup(handle)->alive = false;
        return End(use, static_cast<HWND>(nullptr));
    }
    if (Deliver(handle, WM_CREATE, 0, createParam) == -1) {
        DestroyNow(handle);
        return End(use, static_cast<HWND>(nullptr));
    }
    return End(use, handle);
}

BOOL WINAPI ShowWindow(HWND handle, int showCommand) {
    const Use use = Begin(Api::ShowWindow);
    if (use.logged()) SetDetail(use, Format("cmd=%d", showCommand));
    if (use.faulted) return End(use, static_cast<BOOL>(use.fault));
    Window* window = LiveWindow(handle);
    if (window == nullptr) return End(use, FALSE);
    if (window->foreign) Fail("ShowWindow on another program's window");
    // Only the plain show commands are accepted; showing minimised, maximised or hidden is not.
    if (showCommand != SW_SHOWNORMAL && showCommand != SW_SHOW && showCommand != SW_SHOWDEFAULT) {
        Fail("ShowWindow: show command %d is not modelled", showCommand);
    }
    // The result reports whether the window was visible before the call: TRUE when it already was,
    // FALSE after showing it now.
    if (window->visible) return End(use, TRUE);
    Deliver(handle, WM_SHOWWINDOW, TRUE, 0);
    // The WM_SHOWWINDOW handler may have created windows, which moves the table, or destroyed this
    // one, hence the fresh lookup and the alive check.
    window = Lookup(handle);
    if (!window->alive) return End(use, FALSE);
    window->visible = true;
    window->needsPaint = true;
    window->needsErase = true;
    UserState& user = User();
    // Showing a window makes it active, and DefWindowProcA's handling of WM_ACTIVATE then gives it
    // the focus.
    if (user.active != handle) {
        const HWND previous = user.active;
        user.active = handle;
        Deliver(handle, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(previous));
    }
    return End(use, FALSE);
}

BOOL WINAPI UpdateWindow(HWND handle) {
    const Use use = Begin(Api::UpdateWindow);
    if (use.faulted) return End(use, static_cast<BOOL>(use.fault));
    Window* window = LiveWindow(handle);
    if (window == nullptr) return End(use, FALSE);
    // WM_PAINT is sent directly and skips the queue. Nothing is sent for a hidden window, for a
    // window that needs no paint, or for a foreign window, but the call still reports TRUE.
    if (!window->foreign && window->visible && window->needsPaint) {
        Deliver(handle, WM_PAINT, 0, 0);
    }
    return End(use, TRUE);
}

int WINAPI ShowCursor(BOOL show) {
    const Use use = Begin(Api::ShowCursor);
    if (use.logged()) SetDetail(use, Format("show=%d", show));
    if (use.faulted) return End(use, static_cast<int>(use.fault));
    User().cursorCount += show ? 1 : -1;
    return End(use, User().cursorCount);
}

UINT_PTR WINAPI SetTimer(HWND handle, UINT_PTR id, UINT elapse, TIMERPROC timerProc) {
    const Use use = Begin(Api::SetTimer);
    if (use.logged()) SetDetail(use, Format("id=%zu ms=%u", static_cast<std::size_t>(id), elapse));
    if (use.faulted) return End(use, static_cast<UINT_PTR>(use.fault));
    if (timerProc != nullptr) Fail("SetTimer: timer callbacks are not modelled");
    if (handle == nullptr) Fail("SetTimer: thread timers (no window) are not modelled");
    if (LiveProgramWindow(handle) == nullptr) return End(use, UINT_PTR{0});
    // Setting a timer again for the same window and id replaces the old one and restarts its phase
    // from now. The result is the id, or 1 when the id is 0.
    const unsigned period = std::max(elapse, kMinimumTimerMs);
    UserState& user = User();
    std::erase_if(user.timers, [&](const Timer& t) { return t.window == handle && t.id == id; });
    user.timers.push_back(Timer{handle, id, period, user.now + period});
    return End(use, id != 0 ? id : UINT_PTR{1});
}

BOOL WINAPI KillTimer(HWND handle, UINT_PTR id) {
    const Use use = Begin(Api::KillTimer);
    if (use.logged()) SetDetail(use, Format("id=%zu", static_cast<std::size_t>(id)));
    if (use.faulted) return End(use, static_cast<BOOL>(use.fault));
    // Only an exact window and id pair is removed, and FALSE means no such timer existed.
    const auto removed = std::erase_if(
        User().timers, [&](const Timer& t) { return t.window == handle && t.id == id; });
    return End(use, removed != 0 ? TRUE : FALSE);
}

BOOL WINAPI GetMessageA(LPMSG msg, HWND window, UINT filterMin, UINT filterMax) {
    if (msg == nullptr) Fail("GetMessageA without a message record");
    const Use use = Begin(Api::GetMessageA);
    // A faulted call returns before any checks and leaves the message record unfilled.
    if (use.faulted) return End(use, static_cast<BOOL>(use.fault));
    if (window != nullptr || filterMin != 0 || filterMax != 0) {
        Fail("GetMessageA: window and message filters are not modelled");
    }
    UserState& user = User();
    // Each empty poll runs the idle hook once, and the loop polls again after it returns.
    for (long idle = 0; !TakeMessage(msg); ++idle) {
        if (!user.idleHook) {
            Fail(
                "GetMessageA would wait for ever: nothing is posted or due and no idle hook is "
                "set");
        }
        const auto hook = user.idleHook;  // the hook may replace itself
        if (!hook()) Fail("GetMessageA would wait for ever: the idle hook has nothing more to do");
        if (idle >= kIdleLimit) {
            Fail("GetMessageA would wait for ever: the idle hook ran %ld times without a message",
                 idle);
        }
    }
    if (use.logged()) SetDetail(use, MessageName(msg->message));
    // FALSE only for WM_QUIT; everything else gives TRUE, which is what ends a standard message
    // loop.
    return End(use, msg->message == WM_QUIT ? FALSE : TRUE);
}

BOOL WINAPI TranslateMessage(const MSG* msg) {
    if (msg == nullptr) Fail("TranslateMessage without a message");
    const Use use = Begin(Api::TranslateMessage);
    if (use.logged()) SetDetail(use, MessageName(msg->message));
    if (use.faulted) return End(use, static_cast<BOOL>(use.fault));
    // Character messages are not generated: the saver reacts to the keys themselves.
    const UINT m = msg->message;
    const bool key = m == WM_KEYDOWN || m == WM_KEYUP || m == WM_SYSKEYDOWN || m == WM_SYSKEYUP;
    return End(use, key ? TRUE : FALSE);
}

LRESULT WINAPI DispatchMessageA(const MSG* msg) {
    if (msg == nullptr) Fail("DispatchMessageA without a message");
    const Use use = Begin(Api::DispatchMessageA);
    if (use.logged()) SetDetail(use, MessageName(msg->message));
    if (use.faulted) return End(use, static_cast<LRESULT>(use.fault));
    // A WM_TIMER with a nonzero lParam names a timer callback, and this platform never produces
    // one.
    if (msg->message == WM_TIMER && msg->lParam != 0) {
        Fail("DispatchMessageA: timer callbacks are not modelled");
    }
    // Messages for destroyed or foreign windows return 0 without reaching any procedure.
    Window* window = LiveProgramWindow(msg->hwnd);
    if (window == nullptr) return End(use, LRESULT{0});
    const WNDPROC proc = window->wc.lpfnWndProc;
    return End(use, proc(msg->hwnd, msg->message, msg->wParam, msg->lParam));
}

LRESULT WINAPI DefWindowProcA(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    const Use use = Begin(Api::DefWindowProcA);
    if (use.logged()) SetDetail(use, MessageName(message));
    if (use.faulted) return End(use, static_cast<LRESULT>(use.fault));
    // Lookup, not LiveWindow: the default procedure also serves windows that are partly created or
    // being destroyed.
    Window* window = Lookup(handle);
    if (window == nullptr || window->foreign) Fail("DefWindowProcA for a window it does not know");
    LRESULT result = 0;
    switch (message) {
        case WM_NCCREATE:
            result = TRUE;
            break;
        case WM_CREATE:
        case WM_DESTROY:
        case WM_NCDESTROY:
        case WM_SHOWWINDOW:
        case WM_ACTIVATEAPP:
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_CHAR:
        case WM_SYSKEYUP:
        case WM_SYSCHAR:
        case WM_TIMER:
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_MBUTTONUP:
        // These messages need nothing from the default procedure and return 0.
        case WM_MOUSEWHEEL:  // a top-level window has no parent to pass the wheel to
        case WM_CONTEXTMENU:
            break;
        case WM_ACTIVATE:
            // Activation without minimising gives the window the keyboard focus.
            if ((wParam & 0xFFFF) != WA_INACTIVE && (wParam >> 16) == 0 && window->alive) {
                SetFocusTo(handle);
            }
            break;
        case WM_SETCURSOR:
            // In the client area the class cursor is set and the message is done with.
            result = (lParam & 0xFFFF) == HTCLIENT ? TRUE : FALSE;
            break;
        case WM_ERASEBKGND:
            window->needsErase = false;
            // Nonzero tells the caller that the background was erased, which is so only when the
            // class has a brush.
            result = window->wc.hbrBackground != nullptr ? 1 : 0;
            break;
        case WM_PAINT:
            if (window->needsErase) {
                // A pending erase goes to the procedure before the paint is finished. The lookup
                // after it is needed because that handler may have moved the window table.
                Deliver(handle, WM_ERASEBKGND, kPaintDc, 0);
                window = Lookup(handle);
                window->needsErase = false;
            }
            window->needsPaint = false;
            break;
        case WM_RBUTTONUP: {
            // The click position is relative to the client area, and the window's origin turns it
            // into screen coordinates. Example: a window at (100, 50) and a click at (10, 20) give
            // a context menu at (110, 70).
            const auto cx = static_cast<std::int16_t>(lParam & 0xFFFF);
            const auto cy = static_cast<std::int16_t>((lParam >> 16) & 0xFFFF);
            Deliver(handle, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(handle),
                    PackPoint(window->x + cx, window->y + cy));
            break;
        }
        case WM_SYSKEYDOWN:
            // Alt+F4 asks the window to close, through a posted system command.
            if (wParam == VK_F4 && (lParam & (LPARAM{1} << 29)) != 0 && window->alive) {
                User().posted.push_back(Stamped(handle, WM_SYSCOMMAND, SC_CLOSE, 0));
            }
            break;
        case WM_SYSCOMMAND:
            // The low four bits of a system command are masked off before the comparison with
            // SC_CLOSE.
            if ((wParam & 0xFFF0) != SC_CLOSE) {
                Fail("DefWindowProcA: system command 0x%zX is not modelled",
                     static_cast<std::size_t>(wParam));
            }
            Deliver(handle, WM_CLOSE, 0, 0);
            break;
        case WM_CLOSE:
            // The default answer to WM_CLOSE is to destroy the window, so a program that wants to
            // stay open has to handle WM_CLOSE itself.
            DestroyNow(handle);
            break;
        default:
            Fail("DefWindowProcA: message %s is not modelled", MessageName(message).c_str());
    }
    return End(use, result);
}

void WINAPI PostQuitMessage(int exitCode) {
    const Use use = Begin(Api::PostQuitMessage);
    if (use.logged()) SetDetail(use, Format("code=%d", exitCode));
    if (use.faulted) return;
    // Only one quit is held at a time: a second PostQuitMessage before the first is taken replaces
    // its code.
    User().quitPending = true;
    User().quitCode = static_cast<WPARAM>(exitCode);
}

BOOL WINAPI DestroyWindow(HWND handle) {
    const Use use = Begin(Api::DestroyWindow);
    if (use.faulted) return End(use, static_cast<BOOL>(use.fault));
    Window* window = LiveWindow(handle);
    if (window == nullptr) return End(use, FALSE);
    if (window->foreign) return End(use, FALSE);  // another thread's window cannot be destroyed
    DestroyNow(handle);
    return End(use, TRUE);
}

BOOL WINAPI GetCursorPos(LPPOINT point) {
    if (point == nullptr) Fail("GetCursorPos without a point");
    const Use use = Begin(Api::GetCursorPos);
    if (use.faulted) return End(use, static_cast<BOOL>(use.fault));
    *point = User().cursor;
    if (use.logged()) SetDetail(use, Format("(%d,%d)", point->x, point->y));
    return End(use, TRUE);
}

int WINAPI GetSystemMetrics(int index) {
    const Use use = Begin(Api::GetSystemMetrics);
    if (use.logged()) {
        SetDetail(use, index == SM_CXSCREEN   ? "SM_CXSCREEN"
                       : index == SM_CYSCREEN ? "SM_CYSCREEN"
                                              : Format("%d", index));
    }
    if (use.faulted) return End(use, static_cast<int>(use.fault));
    if (index != SM_CXSCREEN && index != SM_CYSCREEN) {
        Fail("GetSystemMetrics: index %d is not modelled", index);
    }
    int w = 0;
    int h = 0;
    // The size comes from the display part, so a mode switch there shows up here.
    ScreenSize(&w, &h);
    return End(use, index == SM_CXSCREEN ? w : h);
}

HICON WINAPI LoadIconA(HINSTANCE instance, LPCSTR name) {
    const Use use = Begin(Api::LoadIconA);
    if (use.faulted) return End(use, static_cast<HICON>(nullptr));
    // Only the system's standard resource is accepted, with a null instance. The result is a fixed
    // handle value, not an object with a lifetime.
    if (instance != nullptr || name != MAKEINTRESOURCEA(kStandardId)) {
        Fail("LoadIconA: only the system's IDI_APPLICATION is modelled");
    }
    if (use.logged()) SetDetail(use, "IDI_APPLICATION");
    return End(use, reinterpret_cast<HICON>(kStockIcon));
}

HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name) {
    const Use use = Begin(Api::LoadCursorA);
    if (use.faulted) return End(use, static_cast<HCURSOR>(nullptr));
    if (instance != nullptr || name != MAKEINTRESOURCEA(kStandardId)) {
        Fail("LoadCursorA: only the system's IDC_ARROW is modelled");
    }
    if (use.logged()) SetDetail(use, "IDC_ARROW");
    return End(use, reinterpret_cast<HCURSOR>(kStockCursor));
}

int WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    // A missing caption is recorded as "Error".
    host::MessageBoxRecord record{owner, Utf8(text), caption != nullptr ? Utf8(caption) : "Error",
                                  type};
    const Use use = Begin(Api::MessageBoxW);
    if (use.logged()) SetDetail(use, record.text);
    if (use.faulted) return End(use, static_cast<int>(use.fault));
    if (type != MB_OK) Fail("MessageBoxW: box type 0x%X is not modelled", type);
    UserState& user = User();
    user.boxes.push_back(record);
    ++user.openBoxes;
    unsigned openFor = 0;
    // The hook runs after the box has been counted as open, so OpenMessageBoxes shows it from
    // inside the hook.
    if (user.boxHook) {
        const auto hook = user.boxHook;  // the hook may replace itself
        openFor = hook(record);
    }
    // The clock is read after the hook has returned, because the hook may have advanced it. The
    // box always ends with IDOK.
    RunModalLoop(User().now + openFor);
    --User().openBoxes;
    return End(use, IDOK);
}

namespace host {

void AdvanceClock(unsigned ms) {
    User().now += ms;
}

// Truncates the 64-bit clock to unsigned.
unsigned Now() {
    return static_cast<unsigned>(User().now);
}

void SetIdleHook(std::function<bool()> hook) {
    User().idleHook = std::move(hook);
}

void PostInput(UINT msg, WPARAM w, LPARAM l) {
    UserState& user = User();
    // Posting before the program has made any window fails loudly. Posting after the main window
    // is gone is dropped without a word.
    if (user.mainWindow == nullptr) Fail("PostInput: the program has made no window");
    if (LiveProgramWindow(user.mainWindow) == nullptr) return;  // a post to a gone window fails
    user.posted.push_back(Stamped(user.mainWindow, msg, w, l));
}

void SetCursorPos(int x, int y) {
    User().cursor = POINT{x, y};
}

// The cursor moves even when the post is dropped. The message carries client coordinates relative
// to the main window's origin: a cursor at (300, 200) over a window at (100, 50) posts (200, 150).
void MoveMouse(int x, int y) {
    SetCursorPos(x, y);
    const detail::Window* window = Lookup(User().mainWindow);
    const int left = window != nullptr ? window->x : 0;
    const int top = window != nullptr ? window->y : 0;
    PostInput(WM_MOUSEMOVE, 0, PackPoint(x - left, y - top));
}

int CursorCount() {
    return User().cursorCount;
}

const std::vector<MessageBoxRecord>& MessageBoxes() {
    return User().boxes;
}

void SetMessageBoxHook(std::function<unsigned(const MessageBoxRecord&)> hook) {
    User().boxHook = std::move(hook);
}

int OpenMessageBoxes() {
    return User().openBoxes;
}

// A foreign window is visible, has no window procedure, is never painted and is never chosen as
// MainWindow, but FindWindowA finds it.
HWND AddWindow(const char* cls, const char* title) {
    detail::Window window;
    window.cls = cls != nullptr ? cls : "";
    window.title = title != nullptr ? title : "";
    window.foreign = true;
    window.visible = true;
    User().windows.push_back(window);
    return HandleOf(User().windows.size() - 1);
}

HWND MainWindow() {
    return User().mainWindow;
}

bool WindowExists(HWND window) {
    return LiveWindow(window) != nullptr;
}

WindowInfo Window(HWND handle) {
    // Destroyed windows are still answered, with visible false, and only a handle that never
    // existed fails.
    const detail::Window* window = Lookup(handle);
    if (window == nullptr) Fail("Window: %p was never a window", static_cast<void*>(handle));
    return WindowInfo{window->cls, window->title, window->style, window->exStyle, window->x,
                      window->y,   window->w,     window->h,     window->visible, window->wc};
}

}  // namespace host
