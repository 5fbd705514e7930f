#include <cstdlib>
#include <cstring>

#include "saver_script.h"
#include "shell/command_line.h"

namespace {

using namespace saver_test;
using Strings = std::vector<std::string>;

// Each whole run happens in a process of its own, as the program's state is process-wide.
class ShellTest : public ::testing::Test {};

constexpr WPARAM kKeyA = 0x41;

TEST_F(ShellTest, ANormalRunFromStartThroughTicksToAKey) {
    EXPECT_EQ(
        InFreshProcess([] {
            host::SetScreenSize(1024, 768);
            EXPECT_EQ(RunSaver("/s", Ticks(5) + std::vector{Post(WM_KEYDOWN, kKeyA)}), 0);

            Strings order;
            for (const host::Call& call : host::Calls()) {
                if (call.name.find("::") != std::string::npos) continue;
                if (call.name == "GetMessageA" || call.name == "TranslateMessage" ||
                    call.name == "DispatchMessageA" || call.name == "WndProc" ||
                    call.name == "GetCursorPos" || call.name == "ShowCursor" ||
                    call.name == "DefWindowProcA")
                    continue;
                order.push_back(call.name);
                if (call.name == "DirectDrawCreate") break;
            }
            EXPECT_EQ(order,
                      (Strings{"FindWindowA", "GetCommandLineA", "lstrlenA", "CoInitialize",
                               "LoadIconA", "LoadCursorA", "GetStockObject", "RegisterClassA",
                               "GetSystemMetrics", "GetSystemMetrics", "CreateWindowExA",
                               "ShowWindow", "SetTimer", "UpdateWindow", "DirectDrawCreate"}));
            EXPECT_EQ(host::Calls().back().name, "KillTimer");
            EXPECT_EQ(Motion.frame, 5);
            EXPECT_EQ(host::Presents(), 5);
            EXPECT_EQ(host::LiveObjects(), 0);
            EXPECT_EQ(host::LiveGdiObjects(), 0);
            EXPECT_TRUE(host::MessageBoxes().empty());
            // Hidden once at start and once more on every tick.
            EXPECT_EQ(host::CursorCount(), -6);

            const host::WindowInfo info = host::Window(host::MainWindow());
            EXPECT_EQ(info.cls, "Mizuvane");
            EXPECT_EQ(info.title, "Mizuvane");
            EXPECT_EQ(info.exStyle, static_cast<DWORD>(WS_EX_TOPMOST));
            EXPECT_EQ(info.style & ~static_cast<DWORD>(WS_VISIBLE), static_cast<DWORD>(WS_POPUP));
            EXPECT_EQ(info.x, 0);
            EXPECT_EQ(info.y, 0);
            // The screen's size when the saver started, not the 800 x 600 mode it set.
            EXPECT_EQ(info.w, 1024);
            EXPECT_EQ(info.h, 768);
            EXPECT_EQ(info.wc.style, 0u);
            EXPECT_EQ(info.wc.lpfnWndProc, &SaverWndProc);
            EXPECT_EQ(info.wc.hIcon, LoadIconA(nullptr, IDI_APPLICATION));
            EXPECT_EQ(info.wc.hCursor, LoadCursorA(nullptr, IDC_ARROW));
            EXPECT_EQ(info.wc.hbrBackground, GetStockObject(LTGRAY_BRUSH));
            EXPECT_EQ(info.wc.lpszMenuName, nullptr);
        }),
        0);
}

// A refused switch ends the process through exit(0) before COM is touched. An exit handler
// makes the child fail when anything was made first; WinMain returning is a failure too.
TEST_F(ShellTest, EveryRefusedSwitchEndsTheProcessAtOnce) {
    const char* const lines[] = {"-p",  "/p", "-P",      "/P",         "-c",
                                 "/c",  "-C", "/C",      "-a",         "/a",
                                 "-A",  "/A", "/c:1234", "/s /p 1234", "C:\\saver-art\\x.scr",
                                 "x/Ay"};
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        EXPECT_EQ(InFreshProcess([line] {
                      std::atexit([] {
                          if (host::CallCount("CoInitialize") != 0 ||
                              host::CallCount("RegisterClassA") != 0 || host::MainWindow()) {
                              std::_Exit(55);
                          }
                      });
                      RunSaver(line, {});
                      ADD_FAILURE() << "WinMain returned";
                  }),
                  0);
    }
}

TEST_F(ShellTest, NonRefusedCommandLinesRun) {
    for (const char* line : {"", "/s", "/S", "-s", "/s 12345"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(InFreshProcess([line] {
                      EXPECT_EQ(RunSaver(line, Ticks(2) + std::vector{Post(WM_KEYDOWN, kKeyA)}), 0);
                      EXPECT_EQ(Motion.frame, 2);
                      EXPECT_EQ(host::CallCount("lstrlenA"), 1);
                  }),
                  0);
    }
}

// The arguments are what follows the program's name in the whole command line, cut by the quote
// and blank rules.
TEST(ArgumentsOf, CutsTheProgramNameAndTheBlanksAfterIt) {
    struct Case {
        const char* line;
        const char* arguments;
    };
    const Case cases[] = {
        {"", ""},
        {"mizuvane.scr", ""},
        {"mizuvane.scr \t \t", ""},
        {"C:\\x\\mizuvane.scr /s", "/s"},
        {"C:\\x\\mizuvane.scr\t\t /s  /p ", "/s  /p "},
        {"C:\\x\\mizuvane.scr\x01\x1f/c", "/c"},
        {"\"C:\\Program Files\\mizuvane.scr\" /s", "/s"},
        {"\"\" /s", "/s"},
        // The closing quote ends the name, whatever follows it at once.
        {"\"C:\\x\\mizuvane.scr\"/p", "/p"},
        {"\"C:\\x\\mizuvane.scr\"/s 1", "/s 1"},
        // A quote never closed: the whole rest is the name.
        {"\"C:\\x y\\mizuvane.scr /p", ""},
        // Unquoted, a switch glued to the name belongs to the name.
        {"C:\\x\\mizuvane.scr/p", ""},
        {"C:\\x\\mizuvane.scr/p /s", "/s"},
        // Code page 932 names: lead and trail bytes from 0x80 up are name bytes.
        {"C:\\\x83\x63\x81\x5b\x83\x8b\\my-apps\\mizuvane.scr /s", "/s"},
        {"\x90\x85\\mizuvane.scr", ""},
        {"\"C:\\\x90\x85 \x8e\xd4\\mizuvane.scr\" /S", "/S"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::size_t length = std::strlen(c.line);
        // A pointer into the line itself, at the start of its last part.
        EXPECT_EQ(ArgumentsOf(c.line), c.line + length - std::strlen(c.arguments));
        EXPECT_STREQ(ArgumentsOf(c.line), c.arguments);
    }
}

// Whole runs where the start-up's text (handed) and the arguments of the whole command line
// differ: the saver goes by the whole command line. A refusal must come before COM.
TEST_F(ShellTest, TheSwitchTestSearchesTheArgumentsOfTheWholeCommandLine) {
    struct Case {
        const char* line;
        const char* handed;
        bool refused;
    };
    const Case cases[] = {
        {"\"C:\\x\\mizuvane.scr\"/p", "", true},
        {"\"C:\\x\\mizuvane.scr\"/s", "", false},
        {"C:\\x\\mizuvane.scr /c:1234", "", true},
        // The path's "-a" is not an argument.
        {"C:\\\x83\x63\x81\x5b\x83\x8b\\my-apps\\mizuvane.scr /s",
         "\x83\x63\x81\x5b\x83\x8b\\my-apps\\mizuvane.scr /s", false},
        {"\"C:\\my-apps\\mizuvane.scr\"", "-a", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(InFreshProcess([&c] {
                      if (c.refused) {
                          std::atexit([] {
                              if (host::CallCount("CoInitialize") != 0) std::_Exit(55);
                          });
                          RunCommandLine(c.line, c.handed, {});
                          ADD_FAILURE() << "WinMain returned";
                          return;
                      }
                      EXPECT_EQ(RunCommandLine(c.line, c.handed,
                                               Ticks(2) + std::vector{Post(WM_KEYDOWN, kKeyA)}),
                                0);
                      EXPECT_EQ(Motion.frame, 2);
                  }),
                  0);
    }
}

TEST_F(ShellTest, ASecondStartLeavesTheRunningSaverAlone) {
    EXPECT_EQ(InFreshProcess([] {
                  HWND running = host::AddWindow("Mizuvane", "Mizuvane");
                  // Before the switch test, whatever the command line.
                  EXPECT_EQ(RunSaver("/p", {}), 0);
                  EXPECT_EQ(CallsMatching(""), (Strings{"FindWindowA"}));
                  EXPECT_TRUE(host::WindowExists(running));
              }),
              0);
}

TEST_F(ShellTest, ASetupFailureEndsWithStatusZeroAfterItsMessage) {
    EXPECT_EQ(InFreshProcess([] {
                  host::FailCall("IDirectDraw::SetDisplayMode", 1, DDERR_INVALIDMODE);
                  EXPECT_EQ(RunSaver("/s", {}), 0);
                  EXPECT_EQ(MessageTexts(), (Strings{kSetupFailed}));
                  EXPECT_EQ(host::MessageBoxes()[0].owner, host::MainWindow());
                  EXPECT_FALSE(host::WindowExists(host::MainWindow()));
                  EXPECT_EQ(host::CallCount("KillTimer"), 0);
                  EXPECT_EQ(host::CallCount("GetMessageA"), 0);
                  EXPECT_EQ(host::LiveObjects(), 0);
              }),
              0);
}

TEST_F(ShellTest, NoClassOrNoWindowEndsWithStatusZero) {
    for (const char* call : {"RegisterClassA", "CreateWindowExA"}) {
        SCOPED_TRACE(call);
        EXPECT_EQ(InFreshProcess([call] {
                      host::FailCall(call, 1, 0);
                      EXPECT_EQ(RunSaver("", {}), 0);
                      EXPECT_EQ(host::CallCount("ShowWindow"), 0);
                      EXPECT_EQ(host::CallCount("DirectDrawCreate"), 0);
                  }),
                  0);
    }
}

// Input that ends the saver, and input that does not: after the input, a tick must still draw
// a frame (frame 4) before the final key press ends the run.
TEST_F(ShellTest, WhatEndsTheSaverAndWhatDoesNot) {
    struct Case {
        const char* name;
        Step input;
        bool ends;
    };
    constexpr LPARAM kAltContext = LPARAM{1} << 29;
    const Case cases[] = {
        {"key down", Post(WM_KEYDOWN, kKeyA), true},
        {"key up alone", Post(WM_KEYUP, kKeyA), true},
        {"left button", Post(WM_LBUTTONDOWN, 1), true},
        {"right button", Post(WM_RBUTTONDOWN, 2), true},
        {"alt+f4 closes the window", Post(WM_SYSKEYDOWN, 0x73, kAltContext), true},
        {"middle button", Post(WM_MBUTTONDOWN, 0x10), false},
        {"wheel", Post(WM_MOUSEWHEEL, WPARAM{120} << 16), false},
        {"left release", Post(WM_LBUTTONUP), false},
        {"right release", Post(WM_RBUTTONUP), false},
        {"system key f10", Post(WM_SYSKEYDOWN, 0x79), false},
        {"alt released", Post(WM_SYSKEYUP, 0x12, kAltContext), false},
        {"activation lost", Post(WM_ACTIVATE, 0 /* WA_INACTIVE */), false},
        {"activation back", Post(WM_ACTIVATE, 1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(InFreshProcess([&c] {
                      const auto steps = Ticks(3) + std::vector{c.input} + Ticks(1) +
                                         std::vector{Post(WM_KEYDOWN, kKeyA)};
                      EXPECT_EQ(RunSaver("/s", steps), 0);
                      EXPECT_EQ(Motion.frame, c.ends ? 3 : 4);
                      EXPECT_EQ(host::LiveObjects(), 0);
                  }),
                  0);
    }
}

TEST_F(ShellTest, MouseMovementEndsTheSaverOnlyWhileWatching) {
    struct Case {
        const char* name;
        int dx, dy;
        bool ends;
    };
    const Case cases[] = {
        {"five on both axes", 5, 5, false},
        {"five back on both", -5, -5, false},
        {"six across", 6, 0, true},
        {"six down", 0, 6, true},
        {"six up", 0, -6, true},
        {"six left, five up", -6, -5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            InFreshProcess([&c] {
                // The reference phase: the mouse wanders, which only moves the reference.
                std::vector<Step> steps;
                for (int i = 0; i < 9; ++i) steps = steps + std::vector{Move(10 * i, 400), Tick()};
                steps = steps + std::vector{Cursor(300, 300), Tick()};  // tick 10: reference
                steps = steps + std::vector{Move(400, 400)};  // counter 10: not yet tested
                steps = steps + std::vector{Cursor(300 + c.dx, 300 + c.dy), Tick()};  // tick 11
                steps = steps + std::vector{Move(300 + c.dx, 300 + c.dy), Tick()};
                steps = steps + std::vector{Post(WM_KEYDOWN, kKeyA)};
                EXPECT_EQ(RunSaver("/s", steps), 0);
                EXPECT_EQ(InitialCursorPos.x, 300);
                EXPECT_EQ(InitialCursorPos.y, 300);
                EXPECT_EQ(Motion.frame, c.ends ? 11 : 12);
            }),
            0);
    }
}

TEST_F(ShellTest, AMoveThatReturnsBeforeTheNextTickGoesUnnoticed) {
    EXPECT_EQ(InFreshProcess([] {
                  host::SetCursorPos(300, 300);
                  // Far away and back between two ticks: every message compares the last two
                  // tick readings, which never saw the excursion.
                  const auto steps =
                      Ticks(12) +
                      std::vector{Move(350, 360), Move(330, 300), Move(302, 301), Tick()} +
                      std::vector{Move(302, 301), Tick(), Post(WM_KEYDOWN, kKeyA)};
                  EXPECT_EQ(RunSaver("/s", steps), 0);
                  EXPECT_EQ(Motion.frame, 14);
              }),
              0);
}

TEST_F(ShellTest, AFailedCursorReadingKeepsThePreviousOne) {
    EXPECT_EQ(InFreshProcess([] {
                  host::SetCursorPos(200, 200);
                  // From the 11th tick on the position cannot be read; the saver then compares
                  // the reading it still holds, and a real move goes unseen.
                  host::FailCallFrom("GetCursorPos", 11, 0);
                  const auto steps = Ticks(12) + std::vector{Move(260, 260), Tick(), Move(260, 260),
                                                             Post(WM_KEYUP, kKeyA)};
                  EXPECT_EQ(RunSaver("/s", steps), 0);
                  EXPECT_EQ(CurrentCursorPos.x, 200);
                  EXPECT_EQ(Motion.frame, 13);
              }),
              0);
}

TEST_F(ShellTest, HandledMessagesAreAnsweredWithZeroAndTheRestGoToTheDefault) {
    FreshProgram();
    HWND window = MakeSaverWindow();
    host::ClearCalls();
    for (UINT message : {WM_CREATE, WM_ACTIVATE, WM_MOUSEMOVE}) {
        EXPECT_EQ(SaverWndProc(window, message, 0, 0), 0);
    }
    EXPECT_EQ(CountCalls("DefWindowProcA"), 0);
    EXPECT_EQ(SaverWndProc(window, WM_NCCREATE, 0, 0), TRUE);  // the default's answer
    EXPECT_EQ(CountCalls("DefWindowProcA"), 1);
}

}  // namespace
