// A whole frame on the host platform, and the saver's own share of it: everything but the
// platform's blits, which a user's machine does in its display driver. Reports the time per
// frame.
#include <benchmark/benchmark.h>

#include "display/display.h"
#include "figures/motion.h"
#include "figures/render_frame.h"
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

// The frame's own work: counting, the pulse value, motion, projection, and for every point its
// row and both rectangles, handed to a blit that does nothing.
static void BM_SaversOwnWorkPerFrame(benchmark::State& state) {
    Motion = MotionState{};
    RECT rects[2];
    for (auto _ : state) {
        CountFrame();
        PALETTEENTRY pulse{static_cast<BYTE>((Motion.frame % 31 - 15) * 16), 0, 0, 0};
        benchmark::DoNotOptimize(pulse);
        AdvanceMotion();
        ProjectFigure();
        for (int i = 0; i < kPointsPerFigure; ++i) {
            const int row = ShadeRow(Projected.depth[i]);
            const DotRect dot = DotRectOf(i);
            rects[0] = RECT{dot.left, dot.top, dot.right, dot.bottom};
            rects[1] = RECT{kDotRampColumn, row, kDotRampColumn + kDotSize, row + kDotSize};
            benchmark::DoNotOptimize(rects);
        }
    }
    PerFrame(state);
}
BENCHMARK(BM_SaversOwnWorkPerFrame);

BENCHMARK_MAIN();
