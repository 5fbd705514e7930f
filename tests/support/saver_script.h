// Drives a whole run of the saver on the host platform: what the user and the clock do each
// time the program waits for its next message.
#pragma once

#include <cstddef>
#include <cstdint>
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

// Runs WinMain with the command line; each time the program would wait, the next step happens.
// Running out of steps before the saver ends aborts the run (the host platform refuses to wait
// for ever). Returns WinMain's result.
inline int RunSaver(const char* commandLine, const std::vector<Step>& steps,
                    std::size_t* stepsTaken = nullptr) {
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
    std::vector<char> line(commandLine,
                           commandLine + std::char_traits<char>::length(commandLine) + 1);
    // The module handle is the start-up's business: keep its call out of the program's log.
    HINSTANCE module = GetModuleHandleA(nullptr);
    host::ClearCalls();
    const int result = WinMain(module, nullptr, line.data(), SW_SHOWDEFAULT);
    if (stepsTaken != nullptr) *stepsTaken = next;
    host::SetIdleHook(nullptr);
    return result;
}

}  // namespace saver_test
