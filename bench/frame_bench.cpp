// A whole frame on the host platform, and the saver's own share of it: everything but the
// platform's blits, which a user's machine does in its display driver. Reports the time per
// frame.
#include <benchmark/benchmark.h>

#include "display/display.h"
#include "display/render_frame.h"
#include "figures/frame_plan.h"
#include "host.h"
#include "program.h"
#include "shell/shell.h"

namespace {

HWND MakeDisplay() {
    FreshProgram();
    host::SetLogging(false);
    HWND window = MakeSaverWindow();
    InitDisplay(window);
    return window;
}

// Shown as time per frame (for instance "8.5us").
void PerFrame(benchmark::State& state) {
    state.counters["per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

static void BM_WholeFrameOnHostPlatform(benchmark::State& state) {
    HWND window = MakeDisplay();
    for (auto _ : state) RenderFrame(window);
    PerFrame(state);
}
BENCHMARK(BM_WholeFrameOnHostPlatform);

// The frame's own work: the plan that the display then presents (counting, the pulse colour,
// motion, projection, and every point's square and ramp row), without the platform's calls.
static void BM_SaversOwnWorkPerFrame(benchmark::State& state) {
    Motion = MotionState{};
    for (auto _ : state) {
        PlanFrame();
        benchmark::DoNotOptimize(Plan);
    }
    PerFrame(state);
}
BENCHMARK(BM_SaversOwnWorkPerFrame);

BENCHMARK_MAIN();
