// One campaign run: the whole saver in a process of its own under a schedule, and what the
// process reports back through a pipe.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "schedule.h"

namespace campaign {

// How a run ended, as far as the saver's own rules go.
enum Ending : std::uint8_t {
    kAlreadyRunning,  // another saver window existed: nothing was started
    kNoWindow,        // the class or the window could not be made
    kSetupFailure,    // display setup failed and took the failure path
    kRestoreFailure,  // the reload of a restore took the setup-failure path
    kKeyDown,
    kKeyUp,
    kLeftButton,
    kRightButton,
    kMovement,
    kAltF4,
    kClose,        // WM_CLOSE: the default processing destroys the window
    kDestroyed,    // DestroyWindow from outside
    kClosingKey,   // the key pressed once the schedule was used up
    kUnexplained,  // ended after something that does not end the saver
    kEndingCount
};
const char* EndingName(int ending);

// The texts of the saver's own message boxes, in the order of the report's bits.
const char* const* MessageTexts();
inline constexpr int kMessageTextCount = 4;

// What the child process saw, sent to the parent in one write.
struct Report {
    std::uint32_t magic;
    std::int32_t result;        // WinMain's
    std::uint32_t texts;        // bit k: MessageTexts()[k] was shown
    std::uint64_t faultsFired;  // bit i: the schedule's fault i was reached
    std::int32_t frames, presents, boxes, maxBoxDepth, steps, restores, losses;
    std::uint8_t ending;
    std::uint8_t setupComplete;
    std::uint8_t restoreFailed;  // the setup-failure message came after setup had succeeded
    char problem[480];           // empty when every check held
};

struct RunOptions {
    bool capture = true;  // keep the child's output for the report of a failure
    bool log = false;     // the host's call log on, its tail printed at the end or on an abort
    unsigned timeoutSeconds = 60;
};

struct Outcome {
    bool passed = false;
    bool haveReport = false;
    Report report{};
    int exitStatus = -1;   // or -signal
    std::string category;  // the kind of failure, for grouping and for reduction
    std::string detail;
    std::string output;  // what the child printed (captured runs only)
};

// Runs in child processes, up to `jobs` at once.
class Runner {
public:
    Runner(int jobs, RunOptions options);
    ~Runner();
    bool Full() const;
    bool Busy() const;
    void Start(const Schedule& schedule, std::uint64_t tag);
    // Waits for one started run to end; returns its tag and outcome.
    std::uint64_t Wait(Outcome* outcome);

private:
    struct Slot {
        pid_t pid = 0;
        int reportFd = -1;
        int outputFd = -1;
        std::uint64_t tag = 0;
        std::size_t faults = 0;
    };
    int jobs_;
    RunOptions options_;
    std::vector<Slot> slots_;
};

Outcome RunOnce(const Schedule& schedule, const RunOptions& options);

}  // namespace campaign
