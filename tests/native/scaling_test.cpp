// The picture in windows of every shape: where it lands, that the bars stay black, that nearest
// neighbour keeps each frame pixel whole, and the pixel formats of true-colour displays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "figures/frame_plan.h"
#include "x11/frame_raster.h"
#include "x11/scaling.h"
#include "x11/sheet_colours.h"

// Found by the rectangle's own namespace: the global one.
void PrintTo(const Placement& p, std::ostream* out) {
    *out << p.width << "x" << p.height << " at (" << p.x << ", " << p.y << ")";
}

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr PixelFormat kRgb32{0xFF0000, 0x00FF00, 0x0000FF, 32, false};

// Greys 16 to 31 of the palette, each colour at one index only, so that a pixel taken from the
// wrong place shows; neighbours always differ.
Bytes Pattern(int shift = 0) {
    Bytes frame(kFramePixels);
    for (int y = 0; y < kScreenHeight; ++y) {
        for (int x = 0; x < kScreenWidth; ++x) {
            frame[y * kScreenWidth + x] =
                static_cast<std::uint8_t>(16 + (x * 3 + y * 5 + shift) % 16);
        }
    }
    return frame;
}

std::uint32_t Rgb32(std::uint8_t index) {
    const SheetColour& c = kSheetColours[index];
    return std::uint32_t{c.red} << 16 | std::uint32_t{c.green} << 8 | c.blue;
}

// Scales `frame` as the program does, as the next frame of `canvas`; without one, as a new
// frame, whole. The changes are the last call's (they are large: one set for all).
const FrameChanges& Scale(ScaledImage& image, const std::uint8_t* frame,
                          FrameCanvas* canvas = nullptr) {
    static const auto changes = std::make_unique<FrameChanges>();
    static const auto scratch = std::make_unique<FrameCanvas>();
    if (canvas == nullptr) {
        canvas = scratch.get();
        ClearCanvas(*canvas);
        image.wholeFrameDue = true;
    }
    TakeNextFrame(frame, *canvas);
    ScaleFrame(image, *canvas, *changes);
    return *changes;
}

struct Window32 {
    std::int32_t width, height, stride;
    Bytes pixels;
    ScaledImage image;
    std::unique_ptr<FrameCanvas> canvas = std::make_unique<FrameCanvas>();  // its frames

    Window32(std::int32_t w, std::int32_t h) : width(w), height(h), stride(w * 4 + 12) {
        // Filled with a colour that no scaled pixel has: what is not written shows.
        pixels.assign(static_cast<std::size_t>(stride) * h, 0x5A);
        EXPECT_TRUE(PrepareScaledImage(image, kRgb32, pixels.data(), stride, w, h));
        ClearCanvas(*canvas);
    }
    std::uint32_t At(std::int32_t x, std::int32_t y) const {
        std::uint32_t pixel;
        std::memcpy(&pixel, pixels.data() + y * stride + x * 4, 4);
        return pixel;
    }
};

// What a frame's fills did to a screen, painted as the server paints them.
struct Painted {
    std::int64_t pixels = 0;
    std::int64_t unchanged = 0;  // painted with the colour they had
    std::int64_t twice = 0;      // painted by two fills of the frame
};

// Paints the fills onto `screen` (laid out as the image), the groups in order or last first.
Painted Paint(const ScaledImage& image, const FrameChanges& changes, Bytes& screen,
              bool lastGroupFirst = false) {
    Painted painted;
    std::vector<bool> seen(static_cast<std::size_t>(image.width) * image.height);
    for (std::int32_t n = 0; n < changes.groupCount; ++n) {
        const auto& group = changes.groups[lastGroupFirst ? changes.groupCount - 1 - n : n];
        const std::uint8_t* colour = image.colours[group.index];
        for (std::int32_t k = group.first; k < group.first + group.count; ++k) {
            const Fill& f = changes.fills[k];
            EXPECT_TRUE(f.width > 0 && f.height > 0 && f.x >= 0 && f.y >= 0 &&
                        f.x + f.width <= image.width && f.y + f.height <= image.height)
                << f.width << "x" << f.height << " at (" << f.x << ", " << f.y << ")";
            for (std::int32_t y = f.y; y < f.y + f.height; ++y) {
                for (std::int32_t x = f.x; x < f.x + f.width; ++x) {
                    std::uint8_t* at = &screen[static_cast<std::size_t>(y) * image.stride + x * 4];
                    ++painted.pixels;
                    if (std::memcmp(at, colour, 4) == 0) ++painted.unchanged;
                    if (seen[static_cast<std::size_t>(y) * image.width + x]) ++painted.twice;
                    seen[static_cast<std::size_t>(y) * image.width + x] = true;
                    std::memcpy(at, colour, 4);
                }
            }
        }
    }
    return painted;
}

struct Fit {
    std::int32_t windowWidth, windowHeight;
    Placement expected;
};

TEST(Scaling, ThePictureIsTheLargestCentred4By3ThatFits) {
    const Fit fits[] = {
        {800, 600, {0, 0, 800, 600}},
        {1024, 768, {0, 0, 1024, 768}},
        {1920, 1080, {240, 0, 1440, 1080}},
        {1280, 1024, {0, 32, 1280, 960}},
        {1600, 1200, {0, 0, 1600, 1200}},
        {640, 480, {0, 0, 640, 480}},
        {1000, 600, {100, 0, 800, 600}},
        {600, 1000, {0, 275, 600, 450}},
        {3, 1, {1, 0, 1, 1}},
    };
    for (const Fit& fit : fits) {
        const Placement p = FitPicture(fit.windowWidth, fit.windowHeight);
        SCOPED_TRACE(std::to_string(fit.windowWidth) + "x" + std::to_string(fit.windowHeight));
        EXPECT_EQ(p.x, fit.expected.x);
        EXPECT_EQ(p.y, fit.expected.y);
        EXPECT_EQ(p.width, fit.expected.width);
        EXPECT_EQ(p.height, fit.expected.height);
    }
}

TEST(Scaling, EveryWindowPixelIsItsNearestFramePixelOrBlack) {
    const Bytes frame = Pattern();
    const std::int32_t sizes[][2] = {{800, 600},   {1024, 768},  {1920, 1080},
                                     {1280, 1024}, {1600, 1200}, {640, 480}};
    for (const auto& size : sizes) {
        Window32 window(size[0], size[1]);
        Scale(window.image, frame.data());
        const Placement p = FitPicture(size[0], size[1]);
        SCOPED_TRACE(std::to_string(size[0]) + "x" + std::to_string(size[1]));
        int wrong = 0;
        for (std::int32_t y = 0; y < window.height && wrong < 5; ++y) {
            for (std::int32_t x = 0; x < window.width && wrong < 5; ++x) {
                const bool inPicture =
                    x >= p.x && x < p.x + p.width && y >= p.y && y < p.y + p.height;
                std::uint32_t want = 0;  // the bars: black
                if (inPicture) {
                    const std::int32_t sx = (x - p.x) * kScreenWidth / p.width;
                    const std::int32_t sy = (y - p.y) * kScreenHeight / p.height;
                    want = Rgb32(frame[sy * kScreenWidth + sx]);
                }
                if (window.At(x, y) != want) {
                    ++wrong;
                    ADD_FAILURE() << "(" << x << ", " << y << "): " << std::hex << window.At(x, y)
                                  << ", want " << want;
                }
            }
        }
        // Padding past each row's end is the display's, never written.
        EXPECT_EQ(window.pixels[window.stride - 1], 0x5A);
    }
}

TEST(Scaling, AtTwiceTheSizeEveryFramePixelIsAnExactSquare) {
    const Bytes frame = Pattern();
    Window32 window(1600, 1200);
    Scale(window.image, frame.data());
    for (std::int32_t y = 0; y < kScreenHeight; ++y) {
        for (std::int32_t x = 0; x < kScreenWidth; ++x) {
            const std::uint32_t want = Rgb32(frame[y * kScreenWidth + x]);
            const bool square =
                window.At(2 * x, 2 * y) == want && window.At(2 * x + 1, 2 * y) == want &&
                window.At(2 * x, 2 * y + 1) == want && window.At(2 * x + 1, 2 * y + 1) == want;
            ASSERT_TRUE(square) << "frame pixel (" << x << ", " << y << ")";
        }
    }
}

TEST(Scaling, ALaterFrameLeavesNothingOfTheEarlierOne) {
    // Only pixels that differ from the frame before are filled; every one of them must be,
    // alone or in runs, at either end of a row and between.
    Bytes first = Pattern(), second = Pattern();
    for (int y = 100; y < 400; y += 7) {
        std::memset(&second[y * kScreenWidth], kClearIndex, kScreenWidth);
    }
    for (int x : {0, 7, 8, 9, 15, 16, 17, 398, 799}) second[450 * kScreenWidth + x] = 31;
    second[599 * kScreenWidth + 799] = 31;
    second[0] = 18;
    for (const auto& size : {std::pair{1024, 768}, std::pair{640, 480}, std::pair{3000, 2000}}) {
        Window32 reused(size.first, size.second), fresh(size.first, size.second);
        Scale(reused.image, first.data(), reused.canvas.get());
        const FrameChanges& changes = Scale(reused.image, second.data(), reused.canvas.get());
        ASSERT_FALSE(changes.whole);
        Paint(reused.image, changes, reused.pixels);
        Scale(fresh.image, second.data());
        EXPECT_EQ(reused.pixels, fresh.pixels) << size.first;
    }
    // A frame that differs everywhere, in more runs than fills are kept for, goes whole.
    Window32 window(1024, 768), fresh(1024, 768);
    Scale(window.image, first.data(), window.canvas.get());
    const Bytes shifted = Pattern(1);
    EXPECT_TRUE(Scale(window.image, shifted.data(), window.canvas.get()).whole);
    Scale(fresh.image, shifted.data());
    EXPECT_EQ(window.pixels, fresh.pixels);
    // And a prepared image starts whole again, whatever it showed before.
    std::memset(window.pixels.data(), 0x5A, window.pixels.size());
    ASSERT_TRUE(
        PrepareScaledImage(window.image, kRgb32, window.pixels.data(), window.stride, 1024, 768));
    // The same frame again, though nothing of it differs.
    EXPECT_TRUE(Scale(window.image, shifted.data(), window.canvas.get()).whole);
    EXPECT_EQ(window.pixels, fresh.pixels);
}

struct Change {
    std::int32_t windowWidth, windowHeight;
    std::int32_t x, y;   // the one frame pixel that changes
    Placement expected;  // the block of window pixels that shows it
};

TEST(Scaling, AChangedPixelIsOneFillOfTheBlockThatShowsIt) {
    const Change cases[] = {
        {1600, 1200, 400, 300, {800, 600, 2, 2}},
        {1600, 1200, 0, 599, {0, 1198, 2, 2}},
        // 1.8 times, in a picture 240 from the left
        {1920, 1080, 403, 301, {966, 542, 2, 2}},
        {1920, 1080, 799, 0, {1679, 0, 1, 2}},  // the last column: at the bar
        {640, 480, 5, 5, {4, 4, 1, 1}},         // smaller: 5 shows at 4
        {640, 480, 4, 4, {0, 0, 0, 0}},         // and 4 is not shown at all
        {1000, 600, 799, 599, {899, 599, 1, 1}},
    };
    const Bytes before(kFramePixels, kClearIndex);
    for (const Change& c : cases) {
        SCOPED_TRACE(std::to_string(c.windowWidth) + "x" + std::to_string(c.windowHeight) + " at " +
                     std::to_string(c.x) + ", " + std::to_string(c.y));
        Window32 window(c.windowWidth, c.windowHeight);
        EXPECT_TRUE(Scale(window.image, before.data(), window.canvas.get()).whole);
        const FrameChanges& same = Scale(window.image, before.data(), window.canvas.get());
        EXPECT_FALSE(same.whole);
        EXPECT_EQ(same.count, 0);

        Bytes after = before;
        after[static_cast<std::size_t>(c.y) * kScreenWidth + c.x] = 31;
        // The whole row is visited, as every row where a pixel differs is: the fill is still
        // the one block.
        const FrameChanges& changes = Scale(window.image, after.data(), window.canvas.get());
        ASSERT_FALSE(changes.whole);
        if (c.expected.width == 0) {
            EXPECT_EQ(changes.count, 0);
            continue;
        }
        ASSERT_EQ(changes.count, 1);
        ASSERT_EQ(changes.groupCount, 1);
        EXPECT_EQ(changes.groups[0].index, 31);
        const Fill& f = changes.fills[changes.groups[0].first];
        EXPECT_EQ((Placement{f.x, f.y, f.width, f.height}), c.expected);
    }
}

TEST(Scaling, RowsOfTheSameRunShareOneFill) {
    Window32 window(1600, 1200);
    const Bytes before(kFramePixels, kClearIndex);
    Scale(window.image, before.data(), window.canvas.get());
    // A dot of one colour: one fill. Beside it, the same columns in two colours: one each.
    Bytes after = before;
    for (int y : {300, 301}) {
        for (int x : {400, 401}) after[static_cast<std::size_t>(y) * kScreenWidth + x] = 31;
    }
    after[300 * kScreenWidth + 410] = 30;
    after[301 * kScreenWidth + 410] = 31;
    const FrameChanges& changes = Scale(window.image, after.data(), window.canvas.get());
    ASSERT_EQ(changes.groupCount, 2);
    ASSERT_EQ(changes.count, 3);
    const Fill& dot = changes.fills[changes.groups[1].first];
    EXPECT_EQ((Placement{dot.x, dot.y, dot.width, dot.height}), (Placement{800, 600, 4, 4}));
}

TEST(Scaling, AWindowGivenOnlyTheFillsShowsEveryFrameWhole) {
    // As the program runs: the first frame goes whole, then only the fills reach the window.
    // Through a card change and a bounce, what the window holds is always the frame scaled
    // afresh, in whichever order the server takes the colours; no pixel is filled twice, and
    // almost none that did not change.
    const std::int32_t sizes[][2] = {{1920, 1080}, {640, 480}, {1003, 601}, {800, 600}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size[0]) + "x" + std::to_string(size[1]));
        Window32 window(size[0], size[1]);
        Bytes screen(window.pixels.size(), 0x77), reversed = screen;
        Motion = MotionState{};
        std::srand(3);
        const auto canvas = std::make_unique<FrameCanvas>();
        const auto changes = std::make_unique<FrameChanges>();
        Bytes drawn(kFramePixels);
        ClearCanvas(*canvas);
        std::int64_t filled = 0, unchanged = 0;
        constexpr int kFrames = 220;
        for (int i = 1; i <= kFrames; ++i) {
            PlanFrame();
            DrawNextFrame(Plan, *canvas);
            ScaleFrame(window.image, *canvas, *changes);
            // Scaling settled the frame, in rows the window leaves out too.
            DrawPlannedFrame(Plan, drawn.data());
            ASSERT_EQ(std::memcmp(LastFrame(*canvas), drawn.data(), kFramePixels), 0)
                << "frame " << i;
            ASSERT_EQ(changes->whole, i == 1) << "frame " << i;
            if (changes->whole) {
                screen = reversed = window.pixels;
            } else {
                const Painted painted = Paint(window.image, *changes, screen);
                Paint(window.image, *changes, reversed, true);
                ASSERT_EQ(painted.twice, 0) << "frame " << i;
                filled += painted.pixels;
                unchanged += painted.unchanged;
            }
            if (i % 37 != 0 && i != kFrames) continue;
            Window32 fresh(size[0], size[1]);
            Scale(fresh.image, LastFrame(*canvas));
            for (std::int32_t y = 0; y < window.height; ++y) {
                const std::size_t at = static_cast<std::size_t>(y) * window.stride;
                const auto bytes = static_cast<std::size_t>(window.width) * 4;
                ASSERT_EQ(std::memcmp(&screen[at], &fresh.pixels[at], bytes), 0)
                    << "frame " << i << ", row " << y;
                ASSERT_EQ(std::memcmp(&reversed[at], &fresh.pixels[at], bytes), 0)
                    << "frame " << i << ", row " << y << ", colours last first";
            }
        }
        // The card moves by a few pixels a frame and its dots are sparse: about a hundredth of
        // the picture changes. A pixel that two dots of a frame cover may be filled again with
        // the colour it had; rarely.
        const std::int64_t whole = std::int64_t{window.width} * window.height;
        EXPECT_LT(filled, whole * (kFrames - 1) / 50) << "of " << whole << " a frame";
        EXPECT_LT(unchanged * 200, filled);
    }
}

struct FormatCase {
    const char* name;
    PixelFormat format;
    Bytes white, background;        // the bytes of indices 31 (255, 255, 255) and 1 (128, 0, 0)
    std::uint32_t backgroundValue;  // and the value that fills of index 1 draw
};

TEST(Scaling, PixelsAreWrittenInTheDisplaysFormatAndByteOrder) {
    const FormatCase cases[] = {
        {"32 LSB",
         {0xFF0000, 0xFF00, 0xFF, 32, false},
         {0xFF, 0xFF, 0xFF, 0},
         {0, 0, 0x80, 0},
         0x800000},
        {"32 MSB",
         {0xFF0000, 0xFF00, 0xFF, 32, true},
         {0, 0xFF, 0xFF, 0xFF},
         {0, 0x80, 0, 0},
         0x800000},
        {"32 BGR",
         {0xFF, 0xFF00, 0xFF0000, 32, false},
         {0xFF, 0xFF, 0xFF, 0},
         {0x80, 0, 0, 0},
         0x80},
        {"24 LSB", {0xFF0000, 0xFF00, 0xFF, 24, false}, {0xFF, 0xFF, 0xFF}, {0, 0, 0x80}, 0x800000},
        {"16 565", {0xF800, 0x07E0, 0x001F, 16, false}, {0xFF, 0xFF}, {0x00, 0x80}, 0x8000},
        {"16 565 MSB", {0xF800, 0x07E0, 0x001F, 16, true}, {0xFF, 0xFF}, {0x80, 0x00}, 0x8000},
    };
    Bytes frame(kFramePixels, kClearIndex);
    frame[0] = 31;
    frame[1] = kColorKeyIndex;  // never drawn by a dot, but its colour is a test of the masks
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes = static_cast<std::int32_t>(c.white.size());
        Bytes pixels(800 * 600 * 4, 0x5A);
        ScaledImage image;
        ASSERT_TRUE(PrepareScaledImage(image, c.format, pixels.data(), 800 * bytes, 800, 600));
        Scale(image, frame.data());
        EXPECT_EQ(Bytes(pixels.begin(), pixels.begin() + bytes), c.white);
        EXPECT_EQ(Bytes(pixels.begin() + bytes, pixels.begin() + 2 * bytes), c.background);
        EXPECT_EQ(Bytes(pixels.begin() + 2 * bytes, pixels.begin() + 3 * bytes),
                  Bytes(static_cast<std::size_t>(bytes), 0));
        EXPECT_EQ(image.pixelValues[kColorKeyIndex], c.backgroundValue);
        EXPECT_EQ(image.pixelValues[kClearIndex], 0u);
    }
}

TEST(Scaling, FormatsItCannotWriteAreRefused) {
    const PixelFormat refused[] = {
        {0xE0, 0x1C, 0x03, 8, false},               // 8 bits a pixel: a palette display
        {0xFF0000, 0xFF00, 0xFF, 12, false},        // not whole bytes
        {0xF0F000, 0xFF00, 0xFF, 32, false},        // a mask with a gap
        {0xFF0000, 0xFF00, 0, 32, false},           // no blue
        {0xFF000000, 0xFF0000, 0xFF00, 24, false},  // more bits than the pixel has
    };
    Bytes pixels(800 * 600 * 4);
    for (const PixelFormat& format : refused) {
        ScaledImage image;
        EXPECT_FALSE(PrepareScaledImage(image, format, pixels.data(), 800 * 4, 800, 600))
            << format.bitsPerPixel << " " << std::hex << format.redMask;
    }
}

}  // namespace
