// The run loop against a scripted edge: what it calls in which order, how the pointer rule and
// the edge's answers end the run, and the exit status and the one line each end gives.
#include <gtest/gtest.h>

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
bool Given = false;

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

ScaledPicture* NextPicture() {
    Given = !Given;
    return Given ? &Picture : nullptr;
}

Step Present(ScaledPicture& picture, const Damage& damage, std::string* problem) {
    ++S.frames;
    S.calls.push_back("present");
    if (damage.count > 0) ++S.damaged;
    S.lastShown = picture.shows;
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

const Edge kScripted{Open, Poll, ReadPointer, NextPicture, Present, Wait, Close};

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

}  // namespace
