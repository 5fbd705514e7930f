// The damage of a Wayland surface whose buffers take turns: a compositor that copies only the
// damaged rectangles of each buffer it is given into what it shows (as wlroots does with shared
// memory buffers) must end up showing exactly the newest picture, whatever buffer came and
// whatever that buffer held before.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "native/frame_canvas.h"
#include "native/scaling.h"
#include "wayland/surface_damage.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr PixelFormat kXrgb8888{0xFF0000, 0xFF00, 0xFF, 32, false};

struct Buffer {
    Bytes pixels;
    ScaledPicture scaled;
};

// What the compositor shows: its own copy, updated from the damaged rectangles of each commit.
struct Compositor {
    std::int32_t width, height;
    Bytes shown;

    void Commit(const Buffer& buffer, const Damage& damage) {
        for (std::int32_t i = 0; i < damage.count; ++i) {
            const PixelRect& r = damage.rects[i];
            ASSERT_GE(r.x, 0);
            ASSERT_GE(r.y, 0);
            ASSERT_LE(r.x + r.width, width);
            ASSERT_LE(r.y + r.height, height);
            for (std::int32_t y = r.y; y < r.y + r.height; ++y) {
                const std::size_t at = (static_cast<std::size_t>(y) * width + r.x) * 4;
                std::memcpy(shown.data() + at, buffer.pixels.data() + at,
                            static_cast<std::size_t>(r.width) * 4);
            }
        }
    }
};

// A frame of scattered dots, some lit in one frame only, so that a buffer two frames old agrees
// with the newest frame where the frame between them differs from both.
Bytes Dots(std::uint32_t seed) {
    Bytes frame(kFramePixels, 0);
    std::uint32_t state = seed * 2654435761u + 1;
    for (int i = 0; i < 20; ++i) {
        state = state * 1664525u + 1013904223u;
        const std::uint32_t at = (state >> 8) % kFramePixels;
        frame[at] = static_cast<std::uint8_t>(16 + (state >> 4) % 16);
    }
    // A block that blinks: lit in odd frames only.
    if (seed % 2 == 1) {
        for (int y = 100; y < 120; ++y) std::memset(frame.data() + y * kScreenWidth + 300, 20, 20);
    }
    return frame;
}

// Runs frames through buffers in the given order of turns, checking the compositor's copy
// after each commit; with `ownDamage` the buffer's own damage is given instead, as a control.
// Gives the commits after which the copy was not the newest picture.
int WrongCommits(std::int32_t width, std::int32_t height, const std::vector<int>& turns, bool ownDamage) {
    auto canvas = std::make_unique<FrameCanvas>();
    ClearCanvas(*canvas);
    std::vector<Buffer> buffers(3);
    for (Buffer& b : buffers) {
        b.pixels.assign(static_cast<std::size_t>(width) * height * 4, 0x5A);
        EXPECT_TRUE(
            PrepareScaledPicture(b.scaled, kXrgb8888, b.pixels.data(), width * 4, width, height));
    }
    Compositor compositor{width, height, Bytes(static_cast<std::size_t>(width) * height * 4, 0)};
    ShownFrame shown;
    PrepareShownFrame(shown);
    auto own = std::make_unique<Damage>();
    auto surface = std::make_unique<Damage>();
    int wrong = 0;
    std::uint32_t seed = 0;
    for (const int turn : turns) {
        const Bytes frame = Dots(++seed);
        TakeNextFrame(frame.data(), *canvas);
        Buffer& buffer = buffers[static_cast<std::size_t>(turn)];
        UpdatePicture(buffer.scaled, *canvas, *own);
        TakeSurfaceDamage(shown, *canvas, buffer.scaled, *surface);
        compositor.Commit(buffer, ownDamage ? *own : *surface);
        if (compositor.shown != buffer.pixels) ++wrong;
    }
    return wrong;
}

TEST(SurfaceDamage, BuffersTakingTurnsShowTheNewestPicture) {
    // Two buffers in turn; three, one of them held long; one held past the kept frames.
    const std::vector<std::vector<int>> orders = {
        {0, 1, 0, 1, 0, 1, 0, 1, 0, 1},
        {0, 1, 2, 0, 1, 2, 0, 0, 1, 2},
        {0, 1, 1, 1, 1, 1, 1, 0, 1, 0},
        {0, 0, 0, 1, 0, 0, 1, 1, 0, 1},
    };
    const std::pair<std::int32_t, std::int32_t> sizes[] = {
        {800, 600}, {1600, 1200}, {1920, 1080}, {1024, 768}, {640, 480}};
    for (const auto& [width, height] : sizes) {
        for (const auto& order : orders) {
            SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
            EXPECT_EQ(WrongCommits(width, height, order, false), 0);
        }
    }
}

// The control: the buffer's own damage leaves the blinking block behind when buffers take turns.
TEST(SurfaceDamage, TheBuffersOwnDamageWouldNotDo) {
    EXPECT_GT(WrongCommits(800, 600, {0, 1, 0, 1, 0, 1}, true), 0);
}

TEST(SurfaceDamage, NothingNewIsNoDamage) {
    auto canvas = std::make_unique<FrameCanvas>();
    ClearCanvas(*canvas);
    Bytes pixels(800 * 600 * 4);
    ScaledPicture buffer;
    ASSERT_TRUE(PrepareScaledPicture(buffer, kXrgb8888, pixels.data(), 800 * 4, 800, 600));
    ShownFrame shown;
    PrepareShownFrame(shown);
    auto damage = std::make_unique<Damage>();
    const Bytes frame = Dots(2);
    TakeNextFrame(frame.data(), *canvas);
    TakeSurfaceDamage(shown, *canvas, buffer, *damage);
    ASSERT_EQ(damage->count, 1);  // the first: whole
    EXPECT_EQ(damage->rects[0], (PixelRect{0, 0, 800, 600}));
    TakeNextFrame(frame.data(), *canvas);  // the same picture again
    TakeSurfaceDamage(shown, *canvas, buffer, *damage);
    EXPECT_EQ(damage->count, 0);
    ForgetShownFrame(shown);
    TakeSurfaceDamage(shown, *canvas, buffer, *damage);
    EXPECT_EQ(damage->count, 1);
}

}  // namespace
