// The picture in windows of every shape: where it lands, that the bars stay black, that nearest
// neighbour keeps each frame pixel whole, that a picture brought up to date from an older frame
// and the damage it reports give exactly the new frame, and the pixel formats of true-colour
// displays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "figures/frame_plan.h"
#include "figures/motion.h"
#include "native/frame_canvas.h"
#include "native/scaling.h"
#include "native/sheet_colours.h"

// Found by the rectangle's own namespace: the global one.
void PrintTo(const PixelRect& r, std::ostream* out) {
    *out << r.width << "x" << r.height << " at (" << r.x << ", " << r.y << ")";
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

// The byte above the colours is set: opaque where it is alpha.
std::uint32_t Rgb32(std::uint8_t index) {
    const SheetColour& c = kSheetColours[index];
    return 0xFF000000 | std::uint32_t{c.red} << 16 | std::uint32_t{c.green} << 8 | c.blue;
}

// A true-colour window's image, with padding at the end of each row, and the canvas of its
// frames.
struct Window32 {
    std::int32_t width, height, stride;
    Bytes pixels;
    ScaledPicture scaled;
    std::unique_ptr<FrameCanvas> canvas = std::make_unique<FrameCanvas>();
    std::unique_ptr<Damage> damage = std::make_unique<Damage>();

    Window32(std::int32_t w, std::int32_t h) : width(w), height(h), stride(w * 4 + 12) {
        // Filled with a colour that no scaled pixel has: what is not written shows.
        pixels.assign(static_cast<std::size_t>(stride) * h, 0x5A);
        EXPECT_TRUE(PrepareScaledPicture(scaled, kRgb32, pixels.data(), stride, w, h));
        ClearCanvas(*canvas);
    }
    // `frame` as the canvas's next frame, and the picture brought up to it.
    const Damage& Show(const std::uint8_t* frame) {
        TakeNextFrame(frame, *canvas);
        UpdatePicture(scaled, *canvas, *damage);
        return *damage;
    }
    std::uint32_t At(std::int32_t x, std::int32_t y) const {
        std::uint32_t pixel;
        std::memcpy(&pixel, pixels.data() + y * stride + x * 4, 4);
        return pixel;
    }
};

struct Fit {
    std::int32_t windowWidth, windowHeight;
    PixelRect expected;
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
        {1, 1, {0, 0, 1, 0}},
    };
    for (const Fit& fit : fits) {
        EXPECT_EQ(FitPicture(fit.windowWidth, fit.windowHeight), fit.expected)
            << fit.windowWidth << "x" << fit.windowHeight;
    }
}

TEST(Scaling, EveryWindowPixelIsItsNearestFramePixelOrBlack) {
    const Bytes frame = Pattern();
    const std::int32_t sizes[][2] = {{800, 600},   {1024, 768},  {1920, 1080},
                                     {1280, 1024}, {1600, 1200}, {640, 480}};
    for (const auto& size : sizes) {
        Window32 window(size[0], size[1]);
        window.Show(frame.data());
        const PixelRect p = FitPicture(size[0], size[1]);
        SCOPED_TRACE(std::to_string(size[0]) + "x" + std::to_string(size[1]));
        int wrong = 0;
        for (std::int32_t y = 0; y < window.height && wrong < 5; ++y) {
            for (std::int32_t x = 0; x < window.width && wrong < 5; ++x) {
                const bool inPicture =
                    x >= p.x && x < p.x + p.width && y >= p.y && y < p.y + p.height;
                std::uint32_t want = Rgb32(kClearIndex);  // the bars: black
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
    window.Show(frame.data());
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

// What a window system shows of a picture: a copy that only the damage reaches.
struct Screen {
    Bytes pixels;
    std::int64_t damaged = 0;  // window pixels sent, over all frames but the first
    std::int64_t rects = 0;    // rectangles sent, over all frames but the first
};

// Copies the damaged rectangles of `window`'s image onto `screen`, checking that each lies in
// the window and that no two overlap.
void Apply(const Window32& window, const Damage& damage, Screen& screen) {
    const std::size_t bytes = window.pixels.size();
    if (screen.pixels.size() != bytes) screen.pixels.assign(bytes, 0x77);
    screen.rects += damage.count;
    for (std::int32_t i = 0; i < damage.count; ++i) {
        const PixelRect& r = damage.rects[i];
        ASSERT_TRUE(r.width > 0 && r.height > 0 && r.x >= 0 && r.y >= 0 &&
                    r.x + r.width <= window.width && r.y + r.height <= window.height)
            << ::testing::PrintToString(r);
        for (std::int32_t j = 0; j < i; ++j) {
            const PixelRect& o = damage.rects[j];
            ASSERT_FALSE(r.x < o.x + o.width && o.x < r.x + r.width && r.y < o.y + o.height &&
                         o.y < r.y + r.height)
                << ::testing::PrintToString(r) << " overlaps " << ::testing::PrintToString(o);
        }
        for (std::int32_t y = r.y; y < r.y + r.height; ++y) {
            const std::size_t at = static_cast<std::size_t>(y) * window.stride + r.x * 4;
            std::memcpy(&screen.pixels[at], &window.pixels[at],
                        static_cast<std::size_t>(r.width) * 4);
        }
        screen.damaged += std::int64_t{r.width} * r.height;
    }
}

// Row by row, the visible bytes (not the padding) of two images of `window`'s layout.
::testing::AssertionResult SameImage(const Window32& window, const Bytes& a, const Bytes& b) {
    for (std::int32_t y = 0; y < window.height; ++y) {
        const std::size_t at = static_cast<std::size_t>(y) * window.stride;
        if (std::memcmp(&a[at], &b[at], static_cast<std::size_t>(window.width) * 4) != 0) {
            return ::testing::AssertionFailure() << "row " << y << " differs";
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(Scaling, ThePicturesDamageBringsAnOlderWindowToTheNewFrameExactly) {
    // As the program runs, through a card change and a bounce: one picture brought up to every
    // frame (an X window), one to every other frame (a buffer that comes back two frames late).
    // Each window system, given only the damage, shows the frame scaled afresh; the damage is a
    // few dozen rectangles and a small part of the window.
    const std::int32_t sizes[][2] = {{1, 1},       {3, 2},       {641, 479},   {1003, 601},
                                     {1600, 1200}, {1920, 1080}, {3840, 2160}, {7680, 4320}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size[0]) + "x" + std::to_string(size[1]));
        Window32 everyFrame(size[0], size[1]), otherFrames(size[0], size[1]);
        Screen one, two;
        Motion = MotionState{};
        std::srand(3);
        auto canvas = std::make_unique<FrameCanvas>();
        ClearCanvas(*canvas);
        Damage damage;
        constexpr int kFrames = 200;
        for (int i = 1; i <= kFrames; ++i) {
            PlanFrame();
            DrawNextFrame(Plan, *canvas);
            UpdatePicture(everyFrame.scaled, *canvas, damage);
            Apply(everyFrame, damage, one);
            if (i == 1) one = Screen{std::move(one.pixels)};
            if (i % 2 == 1) {
                UpdatePicture(otherFrames.scaled, *canvas, damage);
                Apply(otherFrames, damage, two);
                if (i == 1) two = Screen{std::move(two.pixels)};
            }
            if (HasFatalFailure()) return;
            if (i % 41 != 0 && i != kFrames - 1) continue;
            Window32 fresh(size[0], size[1]);
            fresh.Show(NewestFrame(*canvas).pixels);
            ASSERT_TRUE(SameImage(fresh, everyFrame.pixels, fresh.pixels)) << "frame " << i;
            ASSERT_TRUE(SameImage(fresh, one.pixels, fresh.pixels)) << "frame " << i;
            if (i % 2 == 1) {
                ASSERT_TRUE(SameImage(fresh, two.pixels, fresh.pixels)) << "frame " << i;
            }
        }
        const std::int64_t area = std::int64_t{size[0]} * size[1];
        // The card covers a fifth of the picture at most; its dots change every frame. A frame's
        // damage is a few dozen rectangles.
        EXPECT_LT(one.damaged, area * (kFrames - 1) / 5);
        EXPECT_LT(one.rects, 48 * (kFrames - 1));
        EXPECT_LT(two.rects, 48 * (kFrames - 1) / 2);
    }
}

TEST(Scaling, BuffersTakingTurnsDamageWhatDiffersFromTheFrameTheSurfaceShows) {
    // A compositor's surface with two buffers, each brought up from the frame it held two frames
    // ago. The compositor copies only the damage of each new buffer onto what it shows, so the
    // damage must be against the frame it shows: a pixel that changed and changed back between
    // the buffer's frames still changed on the surface.
    const std::int32_t sizes[][2] = {{800, 600}, {1003, 601}, {1600, 1200}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size[0]) + "x" + std::to_string(size[1]));
        Window32 buffers[2] = {{size[0], size[1]}, {size[0], size[1]}};
        Screen surface;
        std::int64_t surfaceShows = kNoFrame;
        Motion = MotionState{};
        std::srand(5);
        auto canvas = std::make_unique<FrameCanvas>();
        ClearCanvas(*canvas);
        Damage damage;
        for (int i = 1; i <= 120; ++i) {
            PlanFrame();
            DrawNextFrame(Plan, *canvas);
            Window32& buffer = buffers[i % 2];
            UpdatePicture(buffer.scaled, *canvas, surfaceShows, damage);
            Apply(buffer, damage, surface);
            surfaceShows = canvas->newest;
            if (HasFatalFailure()) return;
            if (i % 23 != 0) continue;
            Window32 fresh(size[0], size[1]);
            fresh.Show(NewestFrame(*canvas).pixels);
            ASSERT_TRUE(SameImage(fresh, surface.pixels, fresh.pixels)) << "frame " << i;
            ASSERT_TRUE(SameImage(fresh, buffer.pixels, fresh.pixels)) << "buffer, frame " << i;
        }
    }
}

struct Change {
    std::int32_t windowWidth, windowHeight;
    std::int32_t x, y;  // the one frame pixel that changes
    PixelRect block;    // the window pixels that show it, and so its damage
};

TEST(Scaling, AChangedPixelIsDrawnAndDamagedAsItsBlock) {
    const Change cases[] = {
        {1600, 1200, 400, 300, {800, 600, 2, 2}},
        {1600, 1200, 0, 599, {0, 1198, 2, 2}},  // in the last band, 8 rows high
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
        const Damage& first = window.Show(before.data());
        ASSERT_EQ(first.count, 1);
        EXPECT_EQ(first.rects[0], (PixelRect{0, 0, c.windowWidth, c.windowHeight}));
        EXPECT_EQ(window.Show(before.data()).count, 0);

        Bytes after = before;
        after[static_cast<std::size_t>(c.y) * kScreenWidth + c.x] = 31;
        const Bytes old = window.pixels;
        const Damage& damage = window.Show(after.data());
        // The block is written, and nothing else.
        std::int32_t written = 0;
        for (std::int32_t y = 0; y < window.height; ++y) {
            for (std::int32_t x = 0; x < window.width; ++x) {
                const bool inBlock = x >= c.block.x && x < c.block.x + c.block.width &&
                                     y >= c.block.y && y < c.block.y + c.block.height;
                const std::size_t at = static_cast<std::size_t>(y) * window.stride + x * 4;
                const bool differs = std::memcmp(&old[at], &window.pixels[at], 4) != 0;
                EXPECT_EQ(differs, inBlock) << "(" << x << ", " << y << ")";
                if (differs) ++written;
            }
            if (HasFailure()) return;
        }
        EXPECT_EQ(written, c.block.width * c.block.height);
        if (c.block.width == 0) {
            EXPECT_EQ(damage.count, 0);
            continue;
        }
        ASSERT_EQ(damage.count, 1);
        EXPECT_EQ(damage.rects[0], c.block);
    }
}

TEST(Scaling, ARunOfChangedTilesIsDamagedAsThePixelsThatChangedInIt) {
    // Tiles are 16 frame pixels square. Columns 20 and 40 lie in neighbouring tiles, one run of
    // the band of rows 0 to 15: one rectangle from the first to the second pixel, rows 3 to 9.
    // Column 300 is a run of its own.
    Window32 window(1600, 1200);
    const Bytes before(kFramePixels, kClearIndex);
    Bytes after = before;
    for (const auto& [x, y] : {std::pair{20, 3}, std::pair{40, 9}, std::pair{300, 5}}) {
        after[static_cast<std::size_t>(y) * kScreenWidth + x] = 31;
    }
    window.Show(before.data());
    const Damage& damage = window.Show(after.data());
    ASSERT_EQ(damage.count, 2);
    EXPECT_EQ(damage.rects[0], (PixelRect{40, 6, 42, 14}));
    EXPECT_EQ(damage.rects[1], (PixelRect{600, 10, 2, 2}));
}

TEST(Scaling, UpdatesGoWholeWhenTheShownFrameIsGoneOrTheChangeIsLarge) {
    Window32 window(1024, 768), fresh(1024, 768);
    const Bytes first = Pattern(), shifted = Pattern(1);
    window.Show(first.data());
    // Differing everywhere: the picture, one rectangle, bars left out.
    const Damage& damage = window.Show(shifted.data());
    ASSERT_EQ(damage.count, 1);
    EXPECT_EQ(damage.rects[0], FitPicture(1024, 768));
    fresh.Show(shifted.data());
    EXPECT_TRUE(SameImage(window, window.pixels, fresh.pixels));
    // The window system lost what it showed: the whole window, though nothing changed.
    window.scaled.holds = kNoFrame;
    EXPECT_EQ(window.Show(shifted.data()).rects[0], (PixelRect{0, 0, 1024, 768}));
    // A frame older than the canvas keeps: whole.
    const std::int64_t old = window.scaled.holds;
    for (int i = 0; i < kKeptFrames; ++i) TakeNextFrame(first.data(), *window.canvas);
    EXPECT_EQ(FindFrame(*window.canvas, old), nullptr);
    UpdatePicture(window.scaled, *window.canvas, *window.damage);
    EXPECT_EQ(window.damage->rects[0], (PixelRect{0, 0, 1024, 768}));
    fresh.Show(first.data());
    EXPECT_TRUE(SameImage(window, window.pixels, fresh.pixels));
    // A prepared picture starts whole again, whatever it showed before.
    std::memset(window.pixels.data(), 0x5A, window.pixels.size());
    ASSERT_TRUE(PrepareScaledPicture(window.scaled, kRgb32, window.pixels.data(), window.stride,
                                     1024, 768));
    EXPECT_EQ(window.Show(first.data()).rects[0], (PixelRect{0, 0, 1024, 768}));
    EXPECT_TRUE(SameImage(window, window.pixels, fresh.pixels));
}

struct FormatCase {
    const char* name;
    PixelFormat format;
    Bytes white, background, black;  // the bytes of indices 31 (255, 255, 255), 1 (128, 0, 0), 0
};

TEST(Scaling, PixelsAreWrittenInTheDisplaysFormatAndByteOrder) {
    // The byte that no colour uses is set: a window of a compositing manager's 32-bit visual
    // takes it as alpha, and the picture must be opaque there.
    const FormatCase cases[] = {
        {"32 LSB",
         {0xFF0000, 0xFF00, 0xFF, 32, false},
         {0xFF, 0xFF, 0xFF, 0xFF},
         {0, 0, 0x80, 0xFF},
         {0, 0, 0, 0xFF}},
        {"32 MSB",
         {0xFF0000, 0xFF00, 0xFF, 32, true},
         {0xFF, 0xFF, 0xFF, 0xFF},
         {0xFF, 0x80, 0, 0},
         {0xFF, 0, 0, 0}},
        {"32 BGR",
         {0xFF, 0xFF00, 0xFF0000, 32, false},
         {0xFF, 0xFF, 0xFF, 0xFF},
         {0x80, 0, 0, 0xFF},
         {0, 0, 0, 0xFF}},
        {"30 LSB",
         {0x3FF00000, 0xFFC00, 0x3FF, 32, false},
         {0xFF, 0xFF, 0xFF, 0xFF},
         {0, 0, 0x20, 0xE0},  // 128 of 255 is 514 of 1023: 0x202 << 20, and the top two bits
         {0, 0, 0, 0xC0}},
        {"24 LSB",
         {0xFF0000, 0xFF00, 0xFF, 24, false},
         {0xFF, 0xFF, 0xFF},
         {0, 0, 0x80},
         {0, 0, 0}},
        {"16 565", {0xF800, 0x07E0, 0x001F, 16, false}, {0xFF, 0xFF}, {0x00, 0x80}, {0, 0}},
        {"16 565 MSB", {0xF800, 0x07E0, 0x001F, 16, true}, {0xFF, 0xFF}, {0x80, 0x00}, {0, 0}},
        {"15 555", {0x7C00, 0x03E0, 0x001F, 16, false}, {0xFF, 0xFF}, {0x00, 0xC0}, {0, 0x80}},
    };
    Bytes frame(kFramePixels, kClearIndex);
    frame[0] = 31;
    frame[1] = kColorKeyIndex;  // never drawn by a dot, but its colour is a test of the masks
    auto canvas = std::make_unique<FrameCanvas>();
    Damage damage;
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes = static_cast<std::int32_t>(c.white.size());
        Bytes pixels(800 * 600 * 4, 0x5A);
        ScaledPicture scaled;
        ASSERT_TRUE(PrepareScaledPicture(scaled, c.format, pixels.data(), 800 * bytes, 800, 600));
        ClearCanvas(*canvas);
        TakeNextFrame(frame.data(), *canvas);
        UpdatePicture(scaled, *canvas, damage);
        EXPECT_EQ(Bytes(pixels.begin(), pixels.begin() + bytes), c.white);
        EXPECT_EQ(Bytes(pixels.begin() + bytes, pixels.begin() + 2 * bytes), c.background);
        EXPECT_EQ(Bytes(pixels.begin() + 2 * bytes, pixels.begin() + 3 * bytes), c.black);

        // Changes, dense and then scattered, are written as a whole scale of the same frame,
        // at a size whose blocks are one and two pixels wide.
        constexpr std::int32_t kWidth = 1003, kHeight = 601;
        Bytes changed(static_cast<std::size_t>(kWidth) * kHeight * bytes);
        Bytes whole(changed.size());
        ScaledPicture updated, fresh;
        ASSERT_TRUE(PrepareScaledPicture(updated, c.format, changed.data(), kWidth * bytes, kWidth,
                                         kHeight));
        ASSERT_TRUE(
            PrepareScaledPicture(fresh, c.format, whole.data(), kWidth * bytes, kWidth, kHeight));
        UpdatePicture(updated, *canvas, damage);
        TakeNextFrame(Pattern().data(), *canvas);
        UpdatePicture(updated, *canvas, damage);
        Bytes scattered = Pattern();
        for (std::size_t i = 0; i < scattered.size(); i += 7) {
            scattered[i] = static_cast<std::uint8_t>(16 + (scattered[i] + 5) % 16);
        }
        TakeNextFrame(scattered.data(), *canvas);
        UpdatePicture(updated, *canvas, damage);
        UpdatePicture(fresh, *canvas, damage);
        EXPECT_TRUE(changed == whole);
    }
}

TEST(Scaling, FormatsAndSizesItCannotWriteAreRefused) {
    const PixelFormat refused[] = {
        {0xE0, 0x1C, 0x03, 8, false},               // 8 bits a pixel: a palette display
        {0xFF0000, 0xFF00, 0xFF, 12, false},        // not whole bytes
        {0xF0F000, 0xFF00, 0xFF, 32, false},        // a mask with a gap
        {0xFF0000, 0xFF00, 0, 32, false},           // no blue
        {0xFF000000, 0xFF0000, 0xFF00, 24, false},  // more bits than the pixel has
    };
    Bytes pixels(800 * 600 * 4);
    for (const PixelFormat& format : refused) {
        ScaledPicture scaled;
        EXPECT_FALSE(PrepareScaledPicture(scaled, format, pixels.data(), 800 * 4, 800, 600))
            << format.bitsPerPixel << " " << std::hex << format.redMask;
    }
    // Sides from 1 to 32767: window systems give 16-bit positions, and past that the
    // coordinates would wrap.
    struct Size {
        std::int64_t width, height;
        bool fits;
    };
    const Size sizes[] = {{1, 1, true},       {32767, 1, true},
                          {1, 32767, true},   {0, 600, false},
                          {800, 0, false},    {32768, 1, false},
                          {1, 32768, false},  {65536 + 800, 600, false},
                          {-800, 600, false}, {std::int64_t{1} << 32 | 800, 600, false}};
    for (const Size& s : sizes) {
        EXPECT_EQ(SizeFits(s.width, s.height), s.fits) << s.width << "x" << s.height;
    }
    Bytes row(32768 * 4);
    ScaledPicture scaled;
    EXPECT_TRUE(PrepareScaledPicture(scaled, kRgb32, row.data(), 32767 * 4, 32767, 1));
    EXPECT_FALSE(PrepareScaledPicture(scaled, kRgb32, row.data(), 32768 * 4, 32768, 1));
}

}  // namespace
