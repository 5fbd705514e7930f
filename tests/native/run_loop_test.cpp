// The run loop against a scripted edge: what it calls in which order, how the pointer rule and
// the edge's answers end the run, and the exit status and the one line each end gives.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "figures/motion.h"
#include "native/run_loop.h"

namespace {

// What the scripted edge does, frame by frame (frames counted as the loop draws them).
struct Script {
    std::int32_t moveAt = -1;         // from this frame on the pointer reads 20 pixels away
    std::int32_t failPresentAt = -1;  // present fails at this frame
    Step failWith = Step::kFailed;
    bool openFails = false;
    int peer = -1;  // present writes here each frame, as an edge writes its requests
    // What happened.
    std::vector<std::string> calls;
    std::int32_t frames = 0;
    std::int32_t damaged = 0;  // frames presented with any damage
    std::int64_t lastShown = kNoFrame;
};

Script S;
std::vector<std::uint8_t> Pixels(320 * 240 * 4);
ScaledPicture Picture;
Showing Given;

Step Open(std::string* problem) {
    S.calls.push_back("open");
    if (S.openFails) {
        *problem = "no such display";
        return Step::kMisused;
    }
    const PixelFormat format{0xFF0000, 0xFF00, 0xFF, 32, false};
    PrepareScaledPicture(Picture, format, Pixels.data(), 320 * 4, 320, 240);
    return Step::kGoOn;
}

Step Poll(bool* moved, std::string*) {
    // Once the pointer reads far away, the window system reports motion.
    *moved = S.moveAt >= 0 && S.frames > S.moveAt;
    return Step::kGoOn;
}

Step ReadPointer(bool* read, std::int32_t* x, std::int32_t* y, std::string*) {
    S.calls.push_back("pointer");
    *read = true;
    *x = 100;
    *y = S.moveAt >= 0 && S.frames >= S.moveAt ? 120 : 100;
    return Step::kGoOn;
}

std::span<Showing> Pictures() {
    Given = Showing{&Picture, Picture.holds, nullptr};
    return {&Given, 1};
}

Step Present(const Showing& showing, const Damage& damage, std::string* problem) {
    ++S.frames;
    S.calls.push_back("present");
    if (damage.count > 0) ++S.damaged;
    S.lastShown = showing.picture->holds;
    if (S.peer >= 0 && write(S.peer, "frame", 5) < 0) {
        *problem = std::string("cannot write to the window system: ") + std::strerror(errno);
        return Step::kFailed;
    }
    if (S.frames == S.failPresentAt) {
        *problem = "the compositor went away";
        return S.failWith;
    }
    return Step::kGoOn;
}

Step Wait(const FrameClock& clock, std::string*) {
    // No events: the frame's deadline is all there is to wait for.
    WaitForEvents(-1, clock);
    return Step::kGoOn;
}

void Close() {
    S.calls.push_back("close");
}

const Edge kScripted{Open, Poll, ReadPointer, Pictures, Present, Wait, Close};

TEST(RunLoop, APointerMovedPastTheRuleEndsTheRunWithZero) {
    S = Script{};
    S.moveAt = 12;
    Motion = MotionState{};
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(RunEdge(kScripted), kExitEnded);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // The reading at frame 12 is the first far one; the motion reported after it ends the run
    // before frame 13 is drawn.
    EXPECT_EQ(S.frames, 13);
    EXPECT_EQ(S.damaged, 13);  // every frame moved the card
    EXPECT_EQ(S.lastShown, 13);
    ASSERT_GE(S.calls.size(), 4u);
    EXPECT_EQ(S.calls[0], "open");
    EXPECT_EQ(S.calls[1], "pointer");  // each frame's reading comes before it is presented
    EXPECT_EQ(S.calls[2], "present");
    EXPECT_EQ(S.calls.back(), "close");
}

TEST(RunLoop, EachEndGivesItsStatusAndOneLine) {
    struct Case {
        bool openFails;
        Step failWith;
        int status;
        const char* line;
    };
    const Case cases[] = {
        {true, Step::kFailed, kExitMisused, "mizuvane: no such display\n"},
        {false, Step::kFailed, kExitFailed, "mizuvane: the compositor went away\n"},
        {false, Step::kMisused, kExitMisused, "mizuvane: the compositor went away\n"},
        {false, Step::kEnded, kExitEnded, ""},
    };
    for (const Case& c : cases) {
        S = Script{};
        S.openFails = c.openFails;
        S.failPresentAt = 3;
        S.failWith = c.failWith;
        Motion = MotionState{};
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(RunEdge(kScripted), c.status);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line);
        EXPECT_EQ(S.frames, c.openFails ? 0 : 3);
        EXPECT_EQ(S.calls.back(), "close");  // closed however it ended
    }
}

TEST(RunLoop, APeerGoneWhileAFrameIsWrittenIsAFailureNotASignal) {
    // The window system's end of the connection closed: the write fails with EPIPE, and the run
    // ends with status 1 and one line instead of being killed by SIGPIPE.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    S = Script{};
    S.peer = ends[1];
    Motion = MotionState{};
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(RunEdge(kScripted), kExitFailed);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "mizuvane: cannot write to the window system: Broken pipe\n");
    close(ends[1]);
}

// A stop signal ends the run with status 0 wherever it finds the program: blocked on a window
// system that never answers (in open, or in a frame's present), or waiting for the next frame,
// from where it closes the edge first. Each run is a child process, since a stop that finds the
// program blocked ends the process.
enum class StopAt { kOpen, kPresent, kWait };
StopAt Where = StopAt::kOpen;
int Told = -1;    // the child tells the parent here: 'b' blocked, 'c' closed
int Silent = -1;  // a pipe that nothing is ever written to

void BlockIf(StopAt at) {
    if (Where != at) return;
    char byte = 'b';
    if (write(Told, &byte, 1) != 1) _exit(99);
    if (at == StopAt::kWait) {
        // The next frame an hour away: only the signal ends this wait.
        FrameClock later;
        StartClock(later);
        later.deadline.tv_sec += 3600;
        WaitForEvents(Silent, later);
        return;
    }
    // A read that no reply ever ends, as a round trip to a hung server.
    if (read(Silent, &byte, 1) >= 0) _exit(98);
}

Step BlockingOpen(std::string* problem) {
    BlockIf(StopAt::kOpen);
    return Open(problem);
}
Step BlockingPresent(const Showing& showing, const Damage& damage, std::string* problem) {
    if (S.frames == 2) BlockIf(StopAt::kPresent);
    return Present(showing, damage, problem);
}
Step BlockingWait(const FrameClock& clock, std::string* problem) {
    if (S.frames == 2) BlockIf(StopAt::kWait);
    return Wait(clock, problem);
}
void TellingClose() {
    char byte = 'c';
    if (write(Told, &byte, 1) != 1) _exit(97);
}
const Edge kBlocking{BlockingOpen,    Poll,         ReadPointer, Pictures,
                     BlockingPresent, BlockingWait, TellingClose};

TEST(RunLoop, AStopSignalEndsTheRunWhereverItIsBlocked) {
    struct Case {
        StopAt where;
        const char* told;  // what the child said: closed ('c') only when stopped in its wait
    };
    for (const Case c :
         {Case{StopAt::kOpen, "b"}, Case{StopAt::kPresent, "b"}, Case{StopAt::kWait, "bc"}}) {
        SCOPED_TRACE(static_cast<int>(c.where));
        int told[2], silent[2];
        ASSERT_EQ(pipe(told), 0);
        ASSERT_EQ(pipe(silent), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(told[0]);
            Told = told[1];
            Silent = silent[0];
            Where = c.where;
            S = Script{};
            Motion = MotionState{};
            _exit(RunEdge(kBlocking) == kExitEnded ? 50 : 51);
        }
        close(told[1]);
        char byte = 0;
        ASSERT_EQ(read(told[0], &byte, 1), 1);
        // Time to be deep in the blocking call, then the daemon's stop.
        usleep(200'000);
        kill(child, SIGTERM);
        // Not ended within five seconds: it would wait for SIGKILL.
        int status = 0;
        for (int i = 0; i < 500 && waitpid(child, &status, WNOHANG) == 0; ++i) usleep(10'000);
        if (waitpid(child, &status, WNOHANG) == 0) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            ADD_FAILURE() << "a stop signal did not end the run";
        } else {
            ASSERT_TRUE(WIFEXITED(status));
            // 0 from the handler; 50 from the run's own end with status 0.
            EXPECT_EQ(WEXITSTATUS(status), c.where == StopAt::kWait ? 50 : 0);
        }
        std::string said(1, byte);
        while (read(told[0], &byte, 1) == 1) said += byte;
        EXPECT_EQ(said, c.told);
        close(told[0]);
        close(silent[0]);
        close(silent[1]);
    }
}

}  // namespace
