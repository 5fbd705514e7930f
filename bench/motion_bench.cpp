// One frame's plan, point by point: counting, motion, projection of the 2000 points and each
// point's square and ramp row, the arithmetic the saver does 20 times a second. Reports the time
// per point.
#include <benchmark/benchmark.h>

#include "figures/frame_plan.h"

static void BM_FramePlanPerPoint(benchmark::State& state) {
    Motion = MotionState{};
    for (auto _ : state) {
        PlanFrame();
        benchmark::DoNotOptimize(Plan);
    }
    state.counters["per_point"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kPointsPerFigure,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FramePlanPerPoint);

BENCHMARK_MAIN();
