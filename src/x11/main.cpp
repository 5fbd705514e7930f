// Mizuvane for X11: the screen saver's frames, drawn natively. Run with no option it opens a
// window of its own and ends like the Windows saver, on a key, a left or right click or a real
// mouse movement; as a display mode (--root, --window-id) it draws into the window it is given
// until it is told to stop with SIGTERM or SIGINT.
#include <signal.h>
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "figures/frame_plan.h"
#include "figures/motion.h"
#include "x11/frame_raster.h"
#include "x11/options.h"
#include "x11/x_output.h"

namespace {

constexpr long kFramePeriodNs = long{kFramePeriodMs} * 1'000'000;
constexpr int kBadUse = 2;      // a bad option or no display to draw on
constexpr int kCannotDraw = 1;  // a display that cannot show the picture

volatile sig_atomic_t StopRequested = 0;

Options Given;
FrameCanvas Canvas;
PointerWatch Pointer;

void RequestStop(int) {
    StopRequested = 1;
}

void CatchStopSignals() {
    struct sigaction action {};
    action.sa_handler = RequestStop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no restart: the frame's sleep ends at once
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

int Fail(const std::string& problem, int status) {
    std::fprintf(stderr, "mizuvane: %s\n", problem.c_str());
    return status;
}

enum class Outcome { kGoOn, kEnd, kResized };

// Handles every event that has arrived. Input ends the program only in its own window; there the
// mouse is watched as the Windows saver watches it, against the readings taken once per frame.
Outcome HandleEvents() {
    Outcome outcome = Outcome::kGoOn;
    const bool own = Given.target == Target::kOwnWindow;
    while (XPending(Out.display) > 0) {
        XEvent event;
        XNextEvent(Out.display, &event);
        switch (event.type) {
            case KeyPress:
                if (own) return Outcome::kEnd;
                break;
            case ButtonPress:
                // Left or right; the middle button and the wheel leave it running.
                if (own && (event.xbutton.button == Button1 || event.xbutton.button == Button3)) {
                    return Outcome::kEnd;
                }
                break;
            case MotionNotify:
                if (own && MotionEnds(Pointer, Motion.frame)) return Outcome::kEnd;
                break;
            case ClientMessage:
                if (own && event.xclient.message_type == Out.protocols &&
                    static_cast<Atom>(event.xclient.data.l[0]) == Out.deleteWindow) {
                    return Outcome::kEnd;
                }
                break;
            case Expose:
                if (event.xexpose.window == Out.window) RedrawWindow();
                break;
            case DestroyNotify:
                if (event.xdestroywindow.window == Out.window) {
                    Out.window = 0;
                    Out.ownWindow = false;
                    return Outcome::kEnd;
                }
                break;
            case ConfigureNotify:
                if (event.xconfigure.window == Out.window &&
                    (event.xconfigure.width != Out.width ||
                     event.xconfigure.height != Out.height)) {
                    Out.width = event.xconfigure.width;
                    Out.height = event.xconfigure.height;
                    outcome = Outcome::kResized;
                }
                break;
            default:
                break;
        }
    }
    return outcome;
}

void AddPeriod(timespec& deadline) {
    deadline.tv_nsec += kFramePeriodNs;
    if (deadline.tv_nsec >= 1'000'000'000) {
        deadline.tv_nsec -= 1'000'000'000;
        ++deadline.tv_sec;
    }
}

bool Before(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Frames on absolute deadlines, so that the pace does not drift with the time a frame takes.
// After a long stall (a suspended process) it starts afresh rather than racing to catch up.
void WaitForNextFrame(timespec& deadline) {
    AddPeriod(deadline);
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    timespec late = deadline;
    AddPeriod(late);
    if (Before(late, now)) deadline = now;
    while (!StopRequested &&
           clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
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

// The status that a setup step or a frame that did not go on ends the program with.
int Ended(XResult result, const std::string& problem) {
    switch (result) {
        case XResult::kDone:
        case XResult::kWindowGone:  // nothing is left to draw into: the run is over
            return 0;
        case XResult::kBadRequest:
            return Fail(problem, kBadUse);
        case XResult::kCannotDraw:
            break;
    }
    return Fail(problem, kCannotDraw);
}

int Run() {
    std::string problem;
    XResult result = SizeImage(&problem);
    if (result != XResult::kDone) return Ended(result, problem);

    TouchFigureTable();
    ClearCanvas(Canvas);
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    while (!StopRequested) {
        result = CheckLastFrame(&problem);
        if (result != XResult::kDone) return Ended(result, problem);
        const Outcome outcome = HandleEvents();
        if (outcome == Outcome::kEnd) break;
        if (outcome == Outcome::kResized) {
            result = SizeImage(&problem);
            if (result != XResult::kDone) return Ended(result, problem);
        }
        // The reading comes before the frame, as the saver takes it on each tick.
        if (Given.target == Target::kOwnWindow) {
            bool read = false;
            int x = 0, y = 0;
            result = ReadPointer(&read, &x, &y, &problem);
            if (result != XResult::kDone) return Ended(result, problem);
            if (read) TakePointerReading(Pointer, Motion.frame, x, y);
        }

        PlanFrame();
        DrawNextFrame(Plan, Canvas);
        result = ShowFrame(Canvas, &problem);
        if (result != XResult::kDone) return Ended(result, problem);
        WaitForNextFrame(deadline);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string problem;
    if (!ParseOptions(argc, argv, &Given, &problem)) return Fail(problem, kBadUse);

    CatchStopSignals();
    const XResult opened = OpenOutput(Given, &problem);
    if (opened != XResult::kDone) {
        CloseOutput();
        return Ended(opened, problem);
    }
    // As the saver seeds it: the cards that follow the first are a new draw on every run.
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    const int status = Run();
    CloseOutput();
    return status;
}
