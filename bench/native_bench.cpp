// The native program's own work per frame: the plan, drawing it into the 800 x 600 picture, and
// bringing a true-colour window's picture up to it in the sheet's colours (the pixels that
// changed and their damage; the whole frame after a resize). Goal: at most 2 ms a frame at
// 1920 x 1080. Nothing here allocates per frame.
//
// Run back to back, a frame finds its memory in the caches; the program finds it cold, after
// 50 ms of sleep while the X server and everything else ran. AfterThePause empties the caches
// before each frame (outside the time measured): its times are the ones to compare with what
// the program costs under a server, and they follow how many lines of memory a frame touches.
#include <benchmark/benchmark.h>

#include <vector>

#include "figures/frame_plan.h"
#include "native/frame_canvas.h"
#include "native/scaling.h"

namespace {

constexpr PixelFormat kRgb32{0xFF0000, 0x00FF00, 0x0000FF, 32, false};

FrameCanvas Canvas;
Damage Changes;

void PerFrame(benchmark::State& state) {
    state.counters["per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One frame after another for a width x height true-colour window. As the program runs, only
// the pixels that changed since the last frame are found and written; everyRow scales and
// converts the whole picture into the image each time, the worst case, as after a resize.
void ScaledFrames(benchmark::State& state, bool everyRow) {
    const auto width = static_cast<std::int32_t>(state.range(0));
    const auto height = static_cast<std::int32_t>(state.range(1));
    std::vector<std::uint8_t> window(static_cast<std::size_t>(width) * height * 4);
    ScaledPicture image;
    PrepareScaledPicture(image, kRgb32, window.data(), width * 4, width, height);
    Motion = MotionState{};
    ClearCanvas(Canvas);
    for (auto _ : state) {
        PlanFrame();
        DrawNextFrame(Plan, Canvas);
        if (everyRow) image.holds = kNoFrame;
        UpdatePicture(image, Canvas, Changes);
        benchmark::DoNotOptimize(window.data());
    }
    PerFrame(state);
}

void WholeFrame(benchmark::State& state) {
    ScaledFrames(state, false);
}
void EveryRowScaled(benchmark::State& state) {
    ScaledFrames(state, true);
}

// Each stage in turn added: the plan alone (0), drawn (1), scaled (2).
void AfterThePause(benchmark::State& state) {
    const auto width = static_cast<std::int32_t>(state.range(0));
    const auto height = static_cast<std::int32_t>(state.range(1));
    const auto stages = state.range(2);
    std::vector<std::uint8_t> window(static_cast<std::size_t>(width) * height * 4);
    ScaledPicture image;
    PrepareScaledPicture(image, kRgb32, window.data(), width * 4, width, height);
    // Larger than any cache of the machines we measure on.
    std::vector<std::uint8_t> elsewhere(std::size_t{64} << 20, 1);
    Motion = MotionState{};
    ClearCanvas(Canvas);
    for (auto _ : state) {
        state.PauseTiming();
        for (std::size_t i = 0; i < elsewhere.size(); i += 64) ++elsewhere[i];
        benchmark::ClobberMemory();
        state.ResumeTiming();
        PlanFrame();
        if (stages >= 1) DrawNextFrame(Plan, Canvas);
        if (stages >= 2) {
            UpdatePicture(image, Canvas, Changes);
        }
        benchmark::DoNotOptimize(window.data());
    }
    PerFrame(state);
}

}  // namespace

BENCHMARK(AfterThePause)
    ->ArgNames({"width", "height", "stages"})
    ->Args({1920, 1080, 0})
    ->Args({1920, 1080, 1})
    ->Args({1920, 1080, 2})
    ->Args({3840, 2160, 2})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(WholeFrame)->Args({1920, 1080})->Args({1024, 768})->Unit(benchmark::kMicrosecond);
BENCHMARK(EveryRowScaled)->Args({1920, 1080})->Args({1024, 768})->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
