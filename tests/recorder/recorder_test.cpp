#include <gif_lib.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "display/render_frame.h"
#include "recorder.h"
#include "saver_test.h"

namespace {

using recorder::Rgb;
using Colours = std::vector<Rgb>;

// Frame n of the saver seeded with seed, as its tests draw it: the front buffer through the
// display palette, keeping every scale-th pixel of every scale-th row.
Colours SaverFrame(int n, unsigned seed, int scale = 1) {
    FreshProgram();
    host::SetLogging(false);
    const HWND window = MakeSaverWindow();
    EXPECT_EQ(InitDisplay(window), 1);
    std::srand(seed);
    for (int i = 0; i < n; ++i) RenderFrame(window);
    const auto palette = host::DisplayPalette();
    Colours colours;
    for (int y = 0; y < 600; y += scale) {
        for (int x = 0; x < 800; x += scale) {
            const PALETTEENTRY& e = palette[host::FrontBuffer()[y * 800 + x]];
            colours.push_back({e.peRed, e.peGreen, e.peBlue});
        }
    }
    return colours;
}

// A file in the temporary folder, unique to this process and test so that tests run side by
// side share none, and removed at the end.
struct TempFile {
    explicit TempFile(const std::string& name)
        : path(::testing::TempDir() + "recorder_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + name) {}
    ~TempFile() { std::remove(path.c_str()); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string path;
};

std::string ReadAll(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

struct RunResult {
    int status;
    std::string out, err;
};

RunResult RunRecorder(std::vector<std::string> args) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    RunResult result{recorder::Run(args, out, err), {}, {}};
    for (auto [file, text] : {std::pair{out, &result.out}, std::pair{err, &result.err}}) {
        std::rewind(file);
        for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file))
            text->push_back(static_cast<char>(c));
        std::fclose(file);
    }
    return result;
}

struct DecodedGif {
    int width = 0, height = 0;
    std::vector<Colours> shown;  // a viewer's picture after each frame
    Colours palette;             // the global one
    bool loops = false;
};

// Decodes the GIF with giflib's reader, checking each frame's timing on the way.
DecodedGif DecodeGif(const std::string& path) {
    DecodedGif decoded;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    EXPECT_NE(gif, nullptr) << GifErrorString(error);
    if (gif == nullptr) return decoded;
    EXPECT_EQ(DGifSlurp(gif), GIF_OK);
    decoded.width = gif->SWidth;
    decoded.height = gif->SHeight;
    for (int i = 0; i < gif->SColorMap->ColorCount; ++i) {
        const GifColorType& c = gif->SColorMap->Colors[i];
        decoded.palette.push_back({c.Red, c.Green, c.Blue});
    }

    Colours canvas(static_cast<size_t>(gif->SWidth * gif->SHeight));
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        GraphicsControlBlock control{};
        EXPECT_EQ(DGifSavedExtensionToGCB(gif, i, &control), GIF_OK);
        EXPECT_EQ(control.DelayTime, 5);
        EXPECT_EQ(control.DisposalMode, DISPOSE_DO_NOT);
        const GifImageDesc& d = image.ImageDesc;
        const ColorMapObject* map = d.ColorMap != nullptr ? d.ColorMap : gif->SColorMap;
        for (int y = 0; y < d.Height; ++y) {
            for (int x = 0; x < d.Width; ++x) {
                const int index = image.RasterBits[y * d.Width + x];
                if (index == control.TransparentColor) continue;
                const GifColorType& c = map->Colors[index];
                canvas[static_cast<size_t>((d.Top + y) * gif->SWidth + d.Left + x)] = {
                    c.Red, c.Green, c.Blue};
            }
        }
        decoded.shown.push_back(canvas);
    }

    // The application extension before the first frame, with repeat count 0: for ever.
    const SavedImage& first = gif->SavedImages[0];
    for (int i = 0; i + 1 < first.ExtensionBlockCount; ++i) {
        const ExtensionBlock& b = first.ExtensionBlocks[i];
        const ExtensionBlock& next = first.ExtensionBlocks[i + 1];
        decoded.loops =
            decoded.loops ||
            (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 &&
             std::string(reinterpret_cast<char*>(b.Bytes), 11) == "NETSCAPE2.0" &&
             next.ByteCount == 3 && next.Bytes[0] == 1 && next.Bytes[1] == 0 && next.Bytes[2] == 0);
    }
    DGifCloseFile(gif, &error);
    return decoded;
}

Colours DisplayPaletteAfter(int n, unsigned seed) {
    SaverFrame(n, seed);
    Colours colours;
    for (const PALETTEENTRY& e : host::DisplayPalette())
        colours.push_back({e.peRed, e.peGreen, e.peBlue});
    return colours;
}

TEST(RecorderGif, ShowsTheSaversFramesAtTwentyAFrameSecondForEver) {
    struct Case {
        int scale, frames;
        unsigned seed;
    };
    for (const Case c : {Case{1, 12, 1}, Case{2, 30, 7}}) {
        SCOPED_TRACE(c.scale);
        const TempFile file("scale" + std::to_string(c.scale) + ".gif");
        const std::string& path = file.path;
        const RunResult run =
            RunRecorder({"gif", path, "--frames", std::to_string(c.frames), "--seed",
                         std::to_string(c.seed), "--scale", std::to_string(c.scale)});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(
            run.err.find("frame " + std::to_string(c.frames) + "/" + std::to_string(c.frames)),
            std::string::npos);

        const DecodedGif gif = DecodeGif(path);
        EXPECT_EQ(gif.width, 800 / c.scale);
        EXPECT_EQ(gif.height, 600 / c.scale);
        EXPECT_TRUE(gif.loops);
        // Entry 253 pulses, but no pixel uses it: the first frame's palette serves them all.
        EXPECT_TRUE(gif.palette == DisplayPaletteAfter(1, c.seed));
        ASSERT_EQ(static_cast<int>(gif.shown.size()), c.frames);
        for (int k : {1, 2, c.frames / 2, c.frames}) {
            SCOPED_TRACE(k);
            EXPECT_TRUE(gif.shown[static_cast<size_t>(k - 1)] == SaverFrame(k, c.seed, c.scale));
        }
    }
}

TEST(RecorderFrame, WritesTheFrontBufferThroughThePalette) {
    const TempFile file("frame.ppm");
    const std::string& path = file.path;
    const RunResult run = RunRecorder({"frame", path, "--frame", "150", "--seed", "3"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string bytes = ReadAll(path);
    const std::string header = "P6\n800 600\n255\n";
    ASSERT_EQ(bytes.size(), header.size() + 800 * 600 * 3);
    EXPECT_EQ(bytes.substr(0, header.size()), header);
    // Past the first card change, so the seed has chosen the card.
    std::string want;
    for (const Rgb& c : SaverFrame(150, 3)) want.append(c.begin(), c.end());
    EXPECT_TRUE(bytes.substr(header.size()) == want);
}

class RecorderMatch : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(RunRecorder({"frame", path, "--frame", "57", "--seed", "9"}).status, 0);
        ASSERT_TRUE(recorder::ReadPpm(path, &screen, &error)) << error;
    }
    const TempFile file{"screen.ppm"};
    const std::string& path = file.path;
    recorder::Picture screen;
    std::string error;
};

TEST_F(RecorderMatch, FindsTheFrameThatAScreenshotShows) {
    // The frames before the first card change are the same whatever the seed.
    const RunResult run = RunRecorder({"match", path});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "57\n");
    EXPECT_EQ(RunRecorder({"match", path, "--first", "57", "--last", "57"}).out, "57\n");
    EXPECT_EQ(RunRecorder({"match", path, "--first", "58", "--last", "60"}).status, 1);
}

TEST_F(RecorderMatch, TellsWhereAndByHowMuchTheClosestFrameDiffers) {
    auto set = [&](int x, int y, Rgb c) {
        for (size_t i = 0; i < 3; ++i) screen.rgb[static_cast<size_t>(y * 800 + x) * 3 + i] = c[i];
    };
    set(700, 20, {0, 0, 9});
    set(10, 300, {0, 90, 0});
    set(400, 580, {255, 255, 255});  // black in every frame near 57: the largest difference
    const TempFile changedFile("changed.ppm");
    const std::string& changed = changedFile.path;
    ASSERT_TRUE(recorder::WritePpm(changed, screen, &error)) << error;

    recorder::Match match;
    ASSERT_TRUE(recorder::FindFrame(screen, 50, 60, 1, &match));
    EXPECT_FALSE(match.equal);
    EXPECT_EQ(match.frame, 57);
    EXPECT_EQ(match.differing, 3);
    EXPECT_EQ((std::vector{match.left, match.top, match.right, match.bottom}),
              (std::vector{10, 20, 700, 580}));
    ASSERT_EQ(match.first.size(), 3u);
    EXPECT_EQ(match.first[0].x, 700);
    EXPECT_EQ(match.first[0].y, 20);
    EXPECT_EQ(match.first[0].screen, (Rgb{0, 0, 9}));
    EXPECT_EQ(match.first[0].frame, (Rgb{0, 0, 0}));
    EXPECT_EQ(match.largest, 255);
    EXPECT_EQ(match.largestX, 400);
    EXPECT_EQ(match.largestY, 580);

    const RunResult run = RunRecorder({"match", changed, "--first", "50", "--last", "60"});
    EXPECT_EQ(run.status, 1);
    for (const char* part : {"closest is frame 57", "3 pixels differ", "(10, 20)-(700, 580)",
                             "(700, 20): screenshot (0, 0, 9), frame (0, 0, 0)", "255"}) {
        EXPECT_NE(run.out.find(part), std::string::npos) << part << " in\n" << run.out;
    }
}

TEST(RecorderCommandLine, RefusesWhatItCannotDo) {
    const TempFile small("small.ppm"), unwritten("never");
    const std::string& wrongSize = small.path;
    std::string error;
    ASSERT_TRUE(recorder::WritePpm(wrongSize, {2, 1, std::vector<std::uint8_t>(6)}, &error));
    const std::vector<std::vector<std::string>> refused = {
        {},
        {"film", "x"},
        {"gif", unwritten.path},
        {"gif", unwritten.path, "--frames", "3", "--scale", "3"},
        {"gif", unwritten.path, "--frames", "-3"},
        {"frame", unwritten.path, "--frame", "0"},
        {"frame", unwritten.path, "--frames", "2"},
        {"match", unwritten.path},
        {"match", wrongSize},
        {"match", wrongSize, "--first", "9", "--last", "2"},
    };
    for (const auto& args : refused) {
        const RunResult run = RunRecorder(args);
        EXPECT_EQ(run.status, 2) << ::testing::PrintToString(args);
        EXPECT_FALSE(run.err.empty());
    }
}

}  // namespace
