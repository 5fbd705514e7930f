#include "native/run_loop.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "figures/figure_table.h"
#include "figures/frame_plan.h"
#include "figures/motion.h"
#include "native/pointer_watch.h"

FrameCanvas Canvas;

namespace {

volatile sig_atomic_t StopRequested = 0;
// Set but while the program waits in its poll or draws: then it may be blocked on a window
// system that does not answer (a round trip to a hung X server, a silent compositor), and a stop
// signal ends it from the handler. Nothing of a run needs tidying that the system does not free
// with the process: the connection closes, and memory shared with the server is already marked
// to go when both sides let go of it.
volatile sig_atomic_t Blocking = 1;
sigset_t Stops;  // SIGTERM and SIGINT, what a daemon or an idle tool ends its program with

PointerWatch Pointer;
Damage Changed;

void RequestStop(int) {
    StopRequested = 1;
    if (Blocking != 0) _exit(kExitEnded);
}

// A peer that has gone while a request is written is a failure that the edge reports, not a
// signal that kills the program.
void CatchSignals() {
    sigemptyset(&Stops);
    sigaddset(&Stops, SIGTERM);
    sigaddset(&Stops, SIGINT);
    struct sigaction action {};
    action.sa_handler = RequestStop;
    action.sa_mask = Stops;
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // The same for the close after a stop, should the window system stop answering just then.
    sigaction(SIGALRM, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
    sigprocmask(SIG_UNBLOCK, &Stops, nullptr);
}

// Reads every card's points once before the first frame. The table lies in the program file and
// its pages become resident as cards are first shown; read at start, the resident memory is
// what it will be after every card has been shown, and a run's memory stays flat from the start
// instead of climbing a step at each new card, which would look like a leak.
void TouchFigureTable() {
    double sum = 0;
    for (int i = 0; i < kFigureTableSize; ++i) sum += FigureX[i] + FigureY[i] + FigureZ[i];
    volatile double sink = sum;
    (void)sink;
}

Step DrawFrame(const Edge& edge, std::string* problem) {
    // The reading comes before the frame, as the saver takes it on each tick.
    if (edge.readPointer != nullptr) {
        bool read = false;
        std::int32_t x = 0, y = 0;
        const Step step = edge.readPointer(&read, &x, &y, problem);
        if (step != Step::kGoOn) return step;
        if (read) TakePointerReading(Pointer, Motion.frame, x, y);
    }
    Blocking = 0;
    PlanFrame();
    DrawNextFrame(Plan, Canvas);
    Blocking = 1;
    if (StopRequested != 0) return Step::kEnded;
    for (const Showing& showing : edge.pictures()) {
        Blocking = 0;
        UpdatePicture(*showing.picture, Canvas, showing.shown, Changed);
        Blocking = 1;
        if (StopRequested != 0) return Step::kEnded;
        const Step step = edge.present(showing, Changed, problem);
        if (step != Step::kGoOn) return step;
    }
    return Step::kGoOn;
}

Step RunFrames(const Edge& edge, std::string* problem) {
    TouchFigureTable();
    // Each run starts where the saver starts: the first card, face-on, in the middle. A program
    // that shows the saver again and again begins each showing so.
    Motion = MotionState{};
    ClearCanvas(Canvas);
    Pointer = PointerWatch{};
    FrameClock clock;
    StartClock(clock);
    while (StopRequested == 0) {
        bool moved = false;
        Step step = edge.poll(&moved, problem);
        if (step != Step::kGoOn) return step;
        if (moved && MotionEnds(Pointer, Motion.frame)) return Step::kEnded;
        if (FrameDue(clock)) {
            step = DrawFrame(edge, problem);
            if (step != Step::kGoOn) return step;
            AdvanceClock(clock);
        }
        step = edge.wait(clock, problem);
        if (step != Step::kGoOn) return step;
    }
    return Step::kEnded;
}

}  // namespace

int Complain(const std::string& problem, int status) {
    std::fprintf(stderr, "mizuvane: %s\n", problem.c_str());
    return status;
}

int RunEdge(const Edge& edge) {
    CatchSignals();
    // As the saver seeds it: the cards that follow the first are a new draw on every run.
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    std::string problem;
    Step step = edge.open(&problem);
    if (step == Step::kGoOn) step = RunFrames(edge, &problem);
    if (StopRequested != 0) alarm(1);
    edge.close();
    alarm(0);
    return EndStatus(step, problem);
}

int EndStatus(Step step, const std::string& problem) {
    switch (step) {
        case Step::kGoOn:
        case Step::kEnded:
            return kExitEnded;
        case Step::kFailed:
            return Complain(problem, kExitFailed);
        case Step::kMisused:
            return Complain(problem, kExitMisused);
    }
    return kExitFailed;
}

// The stop signals are held from the check of the flag until ppoll lets them through, so that one
// that comes just before the wait ends it at once instead of a frame later.
void WaitForEvents(int fd, const FrameClock& clock, bool writable) {
    pollfd watched{fd, static_cast<short>(writable ? POLLIN | POLLOUT : POLLIN), 0};
    WaitForAny({&watched, 1}, MillisecondsLeft(clock));
}

void WaitForAny(std::span<pollfd> fds, std::int32_t timeoutMs) {
    const timespec timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1'000'000L};
    sigset_t open;
    sigprocmask(SIG_BLOCK, &Stops, &open);
    Blocking = 0;
    if (StopRequested == 0)
        ppoll(fds.data(), fds.size(), timeoutMs < 0 ? nullptr : &timeout, &open);
    Blocking = 1;
    sigprocmask(SIG_SETMASK, &open, nullptr);
}

bool StopWasRequested() {
    return StopRequested != 0;
}

void CatchStopSignals() {
    CatchSignals();
}

bool PressEnds(Press press) {
    return press != Press::kOtherButton;
}

std::string SizeProblem(const char* whose, std::int64_t width, std::int64_t height) {
    if (SizeFits(width, height)) return {};
    return std::string(whose) + " size (" + std::to_string(width) + "x" + std::to_string(height) +
           ") is past the largest that can be drawn (" + std::to_string(kLargestSide) + " a side)";
}
