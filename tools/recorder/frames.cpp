// Driving the saver's frame code on the host platform, and comparing its frames with a
// screenshot.
#include <algorithm>
#include <cstdlib>

#include "display/display.h"
#include "figures/motion.h"
#include "display/render_frame.h"
#include "host.h"
#include "program.h"
#include "recorder.h"
#include "shell/shell.h"

namespace recorder {

namespace {

// Caps how many differing pixels Match::first keeps.
constexpr int kDifferencesShown = 5;

// Set by StartSaver and drawn into by DrawFrame, so StartSaver must run before any frame is drawn.
HWND saverWindow = nullptr;

}  // namespace

bool StartSaver(unsigned seed) {
    FreshProgram();
    // Thousands of frames of 2000 blits each: the call log would only cost time and memory.
    host::SetLogging(false);

    saverWindow = MakeSaverWindow();
    // The display counts as set up only when InitDisplay returns exactly 1. On failure the
    // function returns before seeding rand.
    if (saverWindow == nullptr || InitDisplay(saverWindow) != 1) return false;

    std::srand(seed);
    return true;
}

void DrawFrame() {
    RenderFrame(saverWindow);
}

// Takes every scale-th pixel across and down from the front buffer, which holds one palette index
// byte per pixel, kWidth to a row. Scale 2 gives 400 x 300 from the even rows and columns. The
// palette is copied so the frame keeps its colours.
Frame ShownFrame(int scale) {
    Frame frame;
    frame.width = kWidth / scale;
    frame.height = kHeight / scale;
    frame.pixels.resize(static_cast<size_t>(frame.width * frame.height));
    const std::uint8_t* front = host::FrontBuffer();
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            frame.pixels[static_cast<size_t>(y * frame.width + x)] =
                front[(y * scale) * kWidth + x * scale];
        }
    }
    const auto palette = host::DisplayPalette();
    for (int i = 0; i < 256; ++i) {
        frame.palette[static_cast<size_t>(i)] = {palette[static_cast<size_t>(i)].peRed,
                                                 palette[static_cast<size_t>(i)].peGreen,
                                                 palette[static_cast<size_t>(i)].peBlue};
    }
    return frame;
}

// Expands each palette index into three RGB bytes, in pixel order.
Picture ToPicture(const Frame& frame) {
    Picture picture{frame.width, frame.height, {}};
    picture.rgb.reserve(frame.pixels.size() * 3);
    for (const std::uint8_t index : frame.pixels) {
        const Rgb& colour = frame.palette[index];
        picture.rgb.insert(picture.rgb.end(), colour.begin(), colour.end());
    }
    return picture;
}

namespace {

// Counts pixels where any channel differs, walking a's bytes three at a time. b must be at least
// as large as a.
long CountDifferences(const Picture& a, const Picture& b) {
    long differing = 0;
    for (size_t i = 0; i < a.rgb.size(); i += 3) {
        if (a.rgb[i] != b.rgb[i] || a.rgb[i + 1] != b.rgb[i + 1] || a.rgb[i + 2] != b.rgb[i + 2]) {
            ++differing;
        }
    }
    return differing;
}

// The bounding box starts empty (left = kWidth, right = -1), so the first difference sets all four
// sides. Differences are kept in row-major order. Because the test is strictly greater, ties for
// the largest channel difference keep the earliest pixel.
void Describe(const Picture& screen, const Picture& frame, Match* match) {
    match->differing = 0;
    match->first.clear();
    match->largest = 0;
    match->left = kWidth, match->top = kHeight, match->right = -1, match->bottom = -1;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const size_t at = static_cast<size_t>(y * kWidth + x) * 3;
            const Rgb seen{screen.rgb[at], screen.rgb[at + 1], screen.rgb[at + 2]};
            const Rgb drawn{frame.rgb[at], frame.rgb[at + 1], frame.rgb[at + 2]};
            if (seen == drawn) continue;
            ++match->differing;
            match->left = std::min(match->left, x);
            match->top = std::min(match->top, y);
            match->right = std::max(match->right, x);
            match->bottom = std::max(match->bottom, y);
            if (match->first.size() < kDifferencesShown)
                match->first.push_back({x, y, seen, drawn});
            for (size_t c = 0; c < 3; ++c) {
                const int difference = std::abs(seen[c] - drawn[c]);
                if (difference > match->largest) {
                    match->largest = difference;
                    match->largestX = x;
                    match->largestY = y;
                }
            }
        }
    }
}

}  // namespace

bool FindFrame(const Picture& screen, int first, int last, unsigned seed, Match* match) {
    if (!StartSaver(seed)) return false;
    *match = Match{};
    Picture closest;
    // Frames before first are drawn but not compared. The search stops at the first exact match.
    for (int n = 1; n <= last; ++n) {
        DrawFrame();
        if (n < first) continue;
        Picture drawn = ToPicture(ShownFrame());
        const long differing = CountDifferences(screen, drawn);
        // frame 0 means nothing has been compared yet, since frames count from 1. The strict <
        // keeps the earliest frame on ties.
        if (match->frame == 0 || differing < match->differing) {
            match->frame = n;
            match->differing = differing;
            closest = std::move(drawn);
        }
        if (differing == 0) break;
    }
    match->equal = match->differing == 0;
    // The full description is worked out only once, for the closest frame.
    if (!match->equal) Describe(screen, closest, match);
    return true;
}

}  // namespace recorder
