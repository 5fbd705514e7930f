#include "native/run_loop.h"

#include <poll.h>
#include <signal.h>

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
sigset_t WaitingMask;  // the mask while waiting: the stop signals let through

PointerWatch Pointer;
Damage Changed;

void RequestStop(int) {
    StopRequested = 1;
}

// The stop signals (what a daemon or an idle tool ends its program with) are blocked but while
// waiting, so that one that comes just before a wait ends the wait at once instead of being
// noticed a frame later. A peer that has gone while a request is written is a failure that the
// edge reports, not a signal that kills the program.
void CatchSignals() {
    struct sigaction action {};
    action.sa_handler = RequestStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    sigprocmask(SIG_BLOCK, &stops, &WaitingMask);
    sigdelset(&WaitingMask, SIGTERM);
    sigdelset(&WaitingMask, SIGINT);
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
    PlanFrame();
    DrawNextFrame(Plan, Canvas);
    while (ScaledPicture* picture = edge.nextPicture()) {
        UpdatePicture(*picture, Canvas, Changed);
        const Step step = edge.present(*picture, Changed, problem);
        if (step != Step::kGoOn) return step;
    }
    return Step::kGoOn;
}

Step RunFrames(const Edge& edge, std::string* problem) {
    TouchFigureTable();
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
    edge.close();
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

void WaitForEvents(int fd, const FrameClock& clock) {
    pollfd watched{fd, POLLIN, 0};
    const std::int32_t ms = MillisecondsLeft(clock);
    const timespec timeout{ms / 1000, (ms % 1000) * 1'000'000L};
    if (StopRequested == 0) ppoll(&watched, 1, &timeout, &WaitingMask);
}
