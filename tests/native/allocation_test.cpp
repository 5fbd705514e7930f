// A frame of the native program allocates nothing: the plan, the drawing and the scaling run in
// storage sized at start and on resizes. Counted by this test program's own operator new, which
// is why it is a program of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "figures/frame_plan.h"
#include "x11/frame_raster.h"
#include "x11/scaling.h"

namespace {
bool Counting = false;
int Allocations = 0;
}  // namespace

void* operator new(std::size_t size) {
    if (Counting) ++Allocations;
    void* memory = std::malloc(size == 0 ? 1 : size);
    if (memory == nullptr) std::abort();
    return memory;
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}

namespace {

TEST(NativeAllocations, FramesAllocateNothingAfterTheImageIsPrepared) {
    const PixelFormat format{0xFF0000, 0xFF00, 0xFF, 32, false};
    auto canvas = std::make_unique<FrameCanvas>();
    auto changes = std::make_unique<FrameChanges>();
    ClearCanvas(*canvas);
    std::vector<std::uint8_t> window(1920 * 1080 * 4);
    ScaledImage image;
    ASSERT_TRUE(PrepareScaledImage(image, format, window.data(), 1920 * 4, 1920, 1080));
    Motion = MotionState{};

    Counting = true;
    for (int i = 0; i < 200; ++i) {  // through the first card change
        PlanFrame();
        DrawNextFrame(Plan, *canvas);
        ScaleFrame(image, *canvas, *changes);
    }
    Counting = false;
    EXPECT_EQ(Allocations, 0);

    // The count works: preparing a new image does allocate.
    ScaledImage another;
    Counting = true;
    ASSERT_TRUE(PrepareScaledImage(another, format, window.data(), 1024 * 4, 1024, 768));
    Counting = false;
    EXPECT_GT(Allocations, 0);
}

}  // namespace
