// launch: starts a program with exactly the command line it is given, waits for it to end and
// returns its exit status. Wine's own launcher builds a program's command line from separate
// arguments and quotes them its own way; the end-to-end suite needs command lines that it cannot
// make, such as a switch glued to a quoted program name:
//
//   wine launch.exe "\"Z:\\path\\mizuvane.scr\"/p"
//
// A console program, so that wine waits for it and passes its exit status on.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Statuses of the launcher itself, apart from any the programs it starts return.
constexpr int kUsage = 120;
constexpr int kNotStarted = 121;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: launch COMMAND-LINE\n", stderr);
        return kUsage;
    }
    // CreateProcessA may write into the command line: give it a copy of its own.
    std::vector<char> line(argv[1], argv[1] + std::strlen(argv[1]) + 1);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        std::fprintf(stderr, "launch: cannot start %s (error %lu)\n", argv[1], GetLastError());
        return kNotStarted;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(status);
}
