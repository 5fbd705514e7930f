// Drives a whole run of the saver on the host platform: what the user and the clock do each
// time the program waits for its next message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "saver_test.h"

namespace saver_test {

struct Step {
    enum Kind { kTick, kPost, kCursor, kMove } kind;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    int x = 0, y = 0;
};

inline Step Tick() {
    return {Step::kTick};
}
inline Step Post(UINT message, WPARAM w = 0, LPARAM l = 0) {
    return {Step::kPost, message, w, l};
}
// The cursor moves without a message yet (between two messages of a motion).
inline Step Cursor(int x, int y) {
    return {Step::kCursor, 0, 0, 0, x, y};
}
// The cursor moves and the window hears of it.
inline Step Move(int x, int y) {
    return {Step::kMove, 0, 0, 0, x, y};
}

inline std::vector<Step> Ticks(int n) {
    return std::vector<Step>(static_cast<std::size_t>(n), Tick());
}

inline std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The program's path as the system starts a saver, before its arguments.
inline constexpr const char* kProgramPath = "C:\\Windows\\System32\\mizuvane.scr";

// Runs WinMain in a process whose whole command line is wholeLine, handing WinMain the text
// handed (what a start-up passes, which the saver does not rely on); each time the program would
// wait, the next step happens. Running out of steps before the saver ends aborts the run (the
// host platform refuses to wait for ever). Returns WinMain's result.
inline int RunCommandLine(const std::string& wholeLine, const char* handed,
                          const std::vector<Step>& steps, std::size_t* stepsTaken = nullptr) {
    std::size_t next = 0;
    host::SetIdleHook([&]() {
        if (next >= steps.size()) return false;
        const Step& step = steps[next++];
        switch (step.kind) {
            case Step::kTick:
                host::AdvanceClock(kFramePeriodMs);
                break;
            case Step::kPost:
                host::PostInput(step.message, step.wParam, step.lParam);
                break;
            case Step::kCursor:
                host::SetCursorPos(step.x, step.y);
                break;
            case Step::kMove:
                host::MoveMouse(step.x, step.y);
                break;
        }
        return true;
    });
    host::SetCommandLine(wholeLine);
    std::vector<char> line(handed, handed + std::char_traits<char>::length(handed) + 1);
    // The module handle is the start-up's business: keep its call out of the program's log.
    HINSTANCE module = GetModuleHandleA(nullptr);
    host::ClearCalls();
    const int result = WinMain(module, nullptr, line.data(), SW_SHOWDEFAULT);
    if (stepsTaken != nullptr) *stepsTaken = next;
    host::SetIdleHook(nullptr);
    return result;
}

// Runs the saver started with these arguments after the program's path, as the system starts it.
inline int RunSaver(const char* arguments, const std::vector<Step>& steps,
                    std::size_t* stepsTaken = nullptr) {
    std::string wholeLine = kProgramPath;
    if (*arguments != '\0') wholeLine = wholeLine + " " + arguments;
    return RunCommandLine(wholeLine, arguments, steps, stepsTaken);
}

}  // namespace saver_test
