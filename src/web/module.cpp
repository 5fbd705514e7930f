// The web page's module: the animation and the native program's frames, scaled into a picture of
// the canvas's pixels (red, green, blue, alpha in memory), with its damage. The page's loader
// calls these; the module keeps everything in its own memory and imports nothing.
#include <cstdint>
#include <cstdlib>

#include "figures/frame_plan.h"
#include "figures/motion.h"
#include "native/frame_canvas.h"
#include "native/pointer_watch.h"
#include "native/scaling.h"
#include "web/glibc_rand.h"

#define MIZUVANE_EXPORT(name) extern "C" __attribute__((export_name(#name)))

// The C library's own generator is not glibc's: the native program's cards come from glibc's.
extern "C" void srand(unsigned seed) {
    SeedGlibcRand(seed);
}
extern "C" int rand() {
    return NextGlibcRand();
}

namespace {

FrameCanvas Canvas;
// The canvas's pixels, 800 x 600: the 4:3 picture fills it, with no bars.
alignas(4) std::uint8_t Pixels[kFramePixels * 4];
ScaledPicture Picture;
Damage Changed;

// The pointer watch, started when the page goes full screen: as the saver's, counted from there.
PointerWatch Pointer;
std::int32_t WatchedFrom = 0;

constexpr PixelFormat kCanvasFormat{0x000000ff, 0x0000ff00, 0x00ff0000, 32, false};

}  // namespace

// A new run from frame 0 with the generator seeded: the frames of a native run with that seed.
// 0 when the picture cannot be prepared.
MIZUVANE_EXPORT(mizuvane_start) std::int32_t Start(std::uint32_t seed) {
    Motion = MotionState{};
    std::srand(seed);
    ClearCanvas(Canvas);
    Pointer = PointerWatch{};
    WatchedFrom = 0;
    return PrepareScaledPicture(Picture, kCanvasFormat, Pixels, kScreenWidth * 4, kScreenWidth,
                                kScreenHeight)
               ? 1
               : 0;
}

// Draws the next frame and gives its number; the picture stays as it was until Paint.
MIZUVANE_EXPORT(mizuvane_step) std::int32_t Step() {
    PlanFrame();
    DrawNextFrame(Plan, Canvas);
    return Plan.frame;
}

// Brings the picture up to the newest frame and gives how many rectangles changed (see Damage).
MIZUVANE_EXPORT(mizuvane_paint) std::int32_t Paint() {
    UpdatePicture(Picture, Canvas, Changed);
    return Changed.count;
}

// Where the last Paint's rectangles are: x, y, width and height, 32-bit each.
MIZUVANE_EXPORT(mizuvane_damage) const PixelRect* DamageRects() {
    return Changed.rects;
}

MIZUVANE_EXPORT(mizuvane_picture) const std::uint8_t* PicturePixels() {
    return Pixels;
}

// The newest frame's palette indices, 800 to a row: what the tests compare with the host's.
MIZUVANE_EXPORT(mizuvane_frame) const std::uint8_t* FrameIndices() {
    return NewestFrame(Canvas).pixels;
}

// Starts watching the pointer, as the saver does when it starts.
MIZUVANE_EXPORT(mizuvane_watch) void Watch() {
    Pointer = PointerWatch{};
    WatchedFrom = Motion.frame;
}

// The pointer's place, read before each frame is drawn while it is watched.
MIZUVANE_EXPORT(mizuvane_pointer) void PointerReading(std::int32_t x, std::int32_t y) {
    TakePointerReading(Pointer, Motion.frame - WatchedFrom, x, y);
}

// 1 when a movement, noticed now, ends the showing by the saver's rule.
MIZUVANE_EXPORT(mizuvane_moved) std::int32_t MovementEnds() {
    return MotionEnds(Pointer, Motion.frame - WatchedFrom) ? 1 : 0;
}
