// The frame recorder: runs the saver's own frame code on the host platform with a fixed seed and
// writes what the screen shows, as an animated GIF for a preview or as one PPM picture, or finds
// which frame a screenshot of the real saver shows.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace recorder {

inline constexpr int kWidth = 800;
inline constexpr int kHeight = 600;
inline constexpr unsigned kDefaultSeed = 1;
// Up to this frame nothing random has happened yet: the first card change comes at frame 135.
inline constexpr int kLastFixedFrame = 134;

using Rgb = std::array<std::uint8_t, 3>;
using Palette = std::array<Rgb, 256>;

// What the screen shows after a frame: palette indices, row by row from the top, and the
// display palette that turns them into colours.
struct Frame {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
    Palette palette{};
};

// A picture in colours: three bytes (red, green, blue) per pixel, row by row from the top.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
};

// Starts the saver as a new process would: fresh program state, its window and its display,
// and the pseudo-random generator seeded with seed. False when the display could not be set up.
bool StartSaver(unsigned seed);
// Draws the next frame. Frames are numbered from 1 since StartSaver.
void DrawFrame();
// The frame on the screen now. Scale 2 keeps every other pixel of every other row: each 2 x 2
// dot covers exactly one such pixel, so the picture stays whole at a quarter of the size.
Frame ShownFrame(int scale = 1);
Picture ToPicture(const Frame& frame);

// An animated GIF of frames 1 to frameCount at 20 frames a second, looping for ever. Progress
// goes to progress (null for none). False, with a reason in error, when it cannot be written.
bool WriteGif(const std::string& path, int frameCount, unsigned seed, int scale,
              std::FILE* progress, std::string* error);

// Binary PPM (P6) with 255 as the largest value.
bool WritePpm(const std::string& path, const Picture& picture, std::string* error);
bool ReadPpm(const std::string& path, Picture* picture, std::string* error);

struct PixelDifference {
    int x, y;
    Rgb screen, frame;
};

// Which frame of first..last a screenshot shows, or how close the nearest one comes.
struct Match {
    int frame = 0;  // the equal frame, or the closest one
    bool equal = false;
    long differing = 0;  // pixels whose colours differ
    int left = 0, top = 0, right = 0,
        bottom = 0;                      // the differences' bounds, right and bottom inclusive
    std::vector<PixelDifference> first;  // the first few, in reading order
    int largest = 0;                     // the largest difference in one colour channel
    int largestX = 0, largestY = 0;      // where it is
};

// Draws frames 1 to last with the given seed and compares frames first..last with the screen,
// colour for colour. The screen must be 800 x 600. False when the saver cannot be started.
bool FindFrame(const Picture& screen, int first, int last, unsigned seed, Match* match);

// The command line: recorder gif|frame|match ... Returns the exit status: 0 done (or, for
// match, a frame equals the screenshot), 1 no frame equals it, 2 a usage or file error.
int Run(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace recorder
