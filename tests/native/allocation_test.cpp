// A frame of the native program allocates nothing: the plan, the drawing and the scaling run in
// storage sized at start and on resizes. Counted by this test program's own operator new, which
// is why it is a program of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "figures/frame_plan.h"
#include "native/frame_canvas.h"
#include "native/scaling.h"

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

TEST(NativeAllocations, FramesAllocateNothingAfterThePicturesArePrepared) {
    const PixelFormat format{0xFF0000, 0xFF00, 0xFF, 32, false};
    auto canvas = std::make_unique<FrameCanvas>();
    auto damage = std::make_unique<Damage>();
    ClearCanvas(*canvas);
    // A window brought up to every frame, and a buffer to every third, as a compositor hands
    // buffers back.
    std::vector<std::uint8_t> window(1920 * 1080 * 4), buffer(1920 * 1080 * 4);
    ScaledPicture scaled, late;
    ASSERT_TRUE(PrepareScaledPicture(scaled, format, window.data(), 1920 * 4, 1920, 1080));
    ASSERT_TRUE(PrepareScaledPicture(late, format, buffer.data(), 1920 * 4, 1920, 1080));
    Motion = MotionState{};

    Counting = true;
    for (int i = 0; i < 200; ++i) {  // through the first card change
        PlanFrame();
        DrawNextFrame(Plan, *canvas);
        UpdatePicture(scaled, *canvas, *damage);
        if (i % 3 == 0) UpdatePicture(late, *canvas, *damage);
    }
    Counting = false;
    EXPECT_EQ(Allocations, 0);

    // The count works: preparing a new picture does allocate.
    ScaledPicture another;
    Counting = true;
    ASSERT_TRUE(PrepareScaledPicture(another, format, window.data(), 1024 * 4, 1024, 768));
    Counting = false;
    EXPECT_GT(Allocations, 0);
}

}  // namespace
