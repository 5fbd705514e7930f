// One frame's motion and projection of 2000 points, with each point's shade row and dot
// rectangle: the arithmetic the saver does 20 times a second. Reports nanoseconds per point.
#include <benchmark/benchmark.h>

#include "figures/motion.h"

static void BM_MotionAndProjectionPerPoint(benchmark::State& state) {
    Motion = MotionState{};
    std::int64_t sink = 0;
    for (auto _ : state) {
        CountFrame();
        AdvanceMotion();
        ProjectFigure();
        for (int i = 0; i < kPointsPerFigure; ++i) {
            const DotRect dot = DotRectOf(i);
            sink += ShadeRow(Projected.depth[i]) + dot.left + dot.top;
        }
        benchmark::DoNotOptimize(sink);
    }
    state.counters["per_point"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kPointsPerFigure,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MotionAndProjectionPerPoint);

BENCHMARK_MAIN();
