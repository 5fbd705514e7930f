// What the saver's host tests share: a fresh program state, the saver's window, readings of the
// call log, and running a whole program in a process of its own.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "display/display.h"
#include "figures/motion.h"
#include "host.h"
#include "platform/platform.h"
#include "program.h"
#include "shell/shell.h"

namespace saver_test {

inline const char* const kSetupFailed = "DirectDrawのセットアップに失敗";
inline const char* const kCannotLoadResource = "リソースをロードできません";
inline const char* const kImageNotLoaded = "画像のローディングに失敗";
inline const char* const kNoDeviceContext = "デバイスコンテキストの取得に失敗";

// "name" or "name:object" for every logged call whose name contains the filter.
inline std::vector<std::string> CallsMatching(std::string_view filter) {
    std::vector<std::string> out;
    for (const host::Call& call : host::Calls()) {
        if (call.name.find(filter) == std::string::npos) continue;
        out.push_back(call.object.empty() ? call.name : call.name + ":" + call.object);
    }
    return out;
}

inline int CountCalls(std::string_view name, std::string_view object = {}) {
    int n = 0;
    for (const host::Call& call : host::Calls()) {
        if (call.name == name && (object.empty() || call.object == object)) ++n;
    }
    return n;
}

// Messages of one kind ("WM_TIMER") that the platform handed to the window procedure.
inline int CountMessages(std::string_view message) {
    int n = 0;
    for (const host::Call& call : host::Calls()) {
        if (call.name == "WndProc" && call.detail == message) ++n;
    }
    return n;
}

inline std::vector<std::string> MessageTexts() {
    std::vector<std::string> out;
    for (const auto& box : host::MessageBoxes()) out.push_back(box.text);
    return out;
}

// Runs body in a child process with the program's state as a new process has it, so that an
// exit() on the program's own paths ends only the child. Failures inside the child are printed
// there and reported here through its exit status. Returns the child's exit status.
template <typename Body>
int InFreshProcess(Body body) {
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if (child == 0) {
        FreshProgram();
        body();
        std::fflush(stdout);
        _exit(::testing::Test::HasFailure() ? 101 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status)) {
        ADD_FAILURE() << "the program's process did not exit normally (signal "
                      << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << ")";
        return -1;
    }
    if (WEXITSTATUS(status) == 101) ADD_FAILURE() << "checks failed in the program's process";
    return WEXITSTATUS(status);
}

// Names each case of a parameterised table after its own name member, so that test names read
// ".../NoDevice" rather than ".../0". Give the case type a PrintTo that prints the same name, or
// test listings and failure messages show GetParam() as a byte dump.
struct CaseName {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return info.param.name;
    }
};

}  // namespace saver_test
