// The native program's run: one loop for every window system, which draws each frame once and
// hands it to its edge (the X11 or the Wayland side) through a small table of calls.
#pragma once

#include <poll.h>

#include <cstdint>
#include <span>
#include <string>

#include "native/frame_canvas.h"
#include "native/frame_clock.h"
#include "native/scaling.h"

// The program's exit statuses.
inline constexpr int kExitEnded = 0;    // ended as asked: input, a stop signal, its window gone
inline constexpr int kExitFailed = 1;   // the window system failed or refused what it needs
inline constexpr int kExitMisused = 2;  // a bad option, or nothing to draw on where it was sent

// How an edge's call went: on, or the end of the run with its status (and, but for kEnded, the
// problem in one line).
enum class Step { kGoOn, kEnded, kFailed, kMisused };

// A picture that an edge hands out to be brought up to the newest frame. Its pixels hold the frame
// `picture->holds`; the window or surface it goes to shows frame `shown`, which may be newer (a
// compositor's buffers take turns). The damage given to present is what differs from `shown`.
struct Showing {
    ScaledPicture* picture = nullptr;
    std::int64_t shown = kNoFrame;
    void* owner = nullptr;  // the edge's own: which window or output the picture is for
};

// What ends the run in a window or on a surface of our own: any key, the left or right button, a
// touch. The middle button and the wheel leave it running.
enum class Press { kKey, kLeftButton, kRightButton, kOtherButton, kTouch };
bool PressEnds(Press press);

// The one line for a window or output too large to draw in (`whose`: "the window's", "an
// output's"); empty when the size fits. Sizes come as the window system gives them, multiplied
// in 64 bits.
std::string SizeProblem(const char* whose, std::int64_t width, std::int64_t height);

struct Edge {
    // Connects to the window system and makes or finds what it draws on.
    Step (*open)(std::string* problem);
    // Handles every event that has come. *pointerMoved: the pointer moved, to be judged by the
    // movement rule.
    Step (*poll)(bool* pointerMoved, std::string* problem);
    // The pointer's place, read once a frame before it is drawn; *read false when there is no
    // reading. Null where input is not ours to watch (a display mode: the daemon watches).
    Step (*readPointer)(bool* read, std::int32_t* x, std::int32_t* y, std::string* problem);
    // The pictures to bring up to the new frame: those whose window or surface can take one now.
    // The list is the edge's, valid until its next call.
    std::span<Showing> (*pictures)();
    // Shows a picture just brought up to date; `damage` is what differs from the frame that its
    // window or surface showed.
    Step (*present)(const Showing& showing, const Damage& damage, std::string* problem);
    // Returns when an event may have come, when the next frame is due, or on a stop signal
    // (WaitForEvents does all three for a file descriptor).
    Step (*wait)(const FrameClock& clock, std::string* problem);
    // Frees what open and the frames made. Errors met on the way are of no more interest.
    void (*close)();
};

// Opens the edge, runs the frames until it or a stop signal ends them, closes it, and gives the
// exit status, the problem written to stderr in one line.
int RunEdge(const Edge& edge);

// Waits until `fd` has something to read, the next frame is due, or a stop signal came; with
// `writable` (requests wait to be sent that the socket could not take), also until it can take
// more.
void WaitForEvents(int fd, const FrameClock& clock, bool writable = false);

// The same for any descriptors, each with its own events, for timeoutMs (-1: until one is ready
// or a stop signal comes).
void WaitForAny(std::span<pollfd> fds, std::int32_t timeoutMs);

// A stop signal (SIGTERM, SIGINT) has come: whatever waits ends as soon as it can.
bool StopWasRequested();

// Catches the stop signals, as RunEdge does, for a program that waits before its first run.
void CatchStopSignals();

// The exit status for how a run ended, the problem written to stderr in one line but for kEnded.
int EndStatus(Step step, const std::string& problem);

// One line on stderr, "mizuvane: " and the problem, and the status to end with.
int Complain(const std::string& problem, int status);

// The frames and their pictures, for edges and tests that need them.
extern FrameCanvas Canvas;
