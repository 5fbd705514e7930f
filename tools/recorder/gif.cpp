// The animated GIF: the first frame whole, then each frame as the rectangle that changed since
// the one before.
#include <gif_lib.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "figures/motion.h"
#include "recorder.h"

namespace recorder {

namespace {

constexpr int kDelayCentiseconds = kFramePeriodMs / 10;  // GIF delays count hundredths
constexpr int kProgressEvery = 100;

struct GifCloser {
    void operator()(GifFileType* gif) const { EGifCloseFile(gif, nullptr); }
};
using GifFile = std::unique_ptr<GifFileType, GifCloser>;

struct MapFreer {
    void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};
using ColourMap = std::unique_ptr<ColorMapObject, MapFreer>;

ColourMap MakeColourMap(const Palette& palette) {
    GifColorType colours[256];
    for (size_t i = 0; i < 256; ++i) colours[i] = {palette[i][0], palette[i][1], palette[i][2]};
    return ColourMap(GifMakeMapObject(256, colours));
}

// Loop for ever: the application extension that viewers read as a repeat count, 0 meaning always.
bool PutLoop(GifFileType* gif) {
    static const GifByteType name[] = "NETSCAPE2.0";
    static const GifByteType repeat[] = {1, 0, 0};
    return EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
           EGifPutExtensionBlock(gif, 11, name) == GIF_OK &&
           EGifPutExtensionBlock(gif, sizeof repeat, repeat) == GIF_OK &&
           EGifPutExtensionTrailer(gif) == GIF_OK;
}

// Writes the rectangle in which frame differs from canvas, the colours that a viewer shows
// after the frame before, and brings canvas up to date. Leaving the unchanged pixels inside it
// transparent was tried and made the file larger: they are mostly black, like the pixels that
// the card has just left, and one index for both packs better than two.
bool PutFrame(GifFileType* gif, const Frame& frame, const Palette& global, std::vector<Rgb>* canvas,
              bool whole) {
    const int width = frame.width;
    auto colourAt = [&](int x, int y) { return frame.palette[frame.pixels[y * width + x]]; };

    int left = 0, top = 0, right = width, bottom = frame.height;  // right and bottom exclusive
    if (!whole) {
        left = width, top = frame.height, right = 0, bottom = 0;
        for (int y = 0; y < frame.height; ++y) {
            for (int x = 0; x < width; ++x) {
                if ((*canvas)[y * width + x] == colourAt(x, y)) continue;
                left = std::min(left, x), right = std::max(right, x + 1);
                top = std::min(top, y), bottom = std::max(bottom, y + 1);
            }
        }
        // A GIF frame has at least one pixel; an unchanged frame repeats the top-left one.
        if (right == 0) left = 0, top = 0, right = 1, bottom = 1;
    }

    // A frame whose pixels need a colour that the global palette holds differently brings its own.
    bool ownPalette = false;
    for (int y = top; y < bottom && !ownPalette; ++y) {
        for (int x = left; x < right; ++x) {
            const std::uint8_t index = frame.pixels[y * width + x];
            ownPalette = ownPalette || frame.palette[index] != global[index];
        }
    }
    const ColourMap local = ownPalette ? MakeColourMap(frame.palette) : nullptr;

    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSE_DO_NOT;
    control.DelayTime = kDelayCentiseconds;
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType controlBytes[4];
    const size_t controlSize = EGifGCBToExtension(&control, controlBytes);
    if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(controlSize),
                         controlBytes) != GIF_OK ||
        EGifPutImageDesc(gif, left, top, right - left, bottom - top, false, local.get()) !=
            GIF_OK) {
        return false;
    }
    std::vector<GifPixelType> line(static_cast<size_t>(right - left));
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            line[x - left] = frame.pixels[y * width + x];
            (*canvas)[y * width + x] = colourAt(x, y);
        }
        if (EGifPutLine(gif, line.data(), right - left) != GIF_OK) return false;
    }
    return true;
}

void ShowProgress(std::FILE* progress, int done, int total) {
    if (progress == nullptr) return;
    if (isatty(fileno(progress))) {
        std::fprintf(progress, "\rframe %d/%d%s", done, total, done == total ? "\n" : "");
    } else if (done % kProgressEvery == 0 || done == total) {
        std::fprintf(progress, "frame %d/%d\n", done, total);
    }
    std::fflush(progress);
}

}  // namespace

bool WriteGif(const std::string& path, int frameCount, unsigned seed, int scale,
              std::FILE* progress, std::string* error) {
    if (!StartSaver(seed)) {
        *error = "the saver's display could not be set up";
        return false;
    }
    int code = 0;
    GifFile gif(EGifOpenFileName(path.c_str(), false, &code));
    if (!gif) {
        *error = "cannot open " + path + " for writing: " + GifErrorString(code);
        return false;
    }
    auto failed = [&] {
        *error = "cannot write " + path + ": " + GifErrorString(gif->Error);
        return false;
    };

    DrawFrame();
    Frame frame = ShownFrame(scale);
    // Only entry 253 changes from frame to frame, and no pixel uses it: one palette serves all.
    const Palette global = frame.palette;
    const ColourMap globalMap = MakeColourMap(global);
    EGifSetGifVersion(gif.get(), true);
    if (EGifPutScreenDesc(gif.get(), frame.width, frame.height, 8, 0, globalMap.get()) != GIF_OK ||
        !PutLoop(gif.get())) {
        return failed();
    }
    std::vector<Rgb> canvas(frame.pixels.size());
    for (int n = 1; n <= frameCount; ++n) {
        if (n > 1) {
            DrawFrame();
            frame = ShownFrame(scale);
        }
        if (!PutFrame(gif.get(), frame, global, &canvas, n == 1)) return failed();
        ShowProgress(progress, n, frameCount);
    }
    if (EGifCloseFile(gif.release(), &code) != GIF_OK) {
        *error = "cannot write " + path + ": " + GifErrorString(code);
        return false;
    }
    return true;
}

}  // namespace recorder
