// The recorder's command line.
#include <charconv>
#include <map>

#include "recorder.h"

namespace recorder {

namespace {

// Printed after most argument errors, so the user sees every form the command accepts.
constexpr char kUsage[] =
    "usage: recorder gif OUT.gif --frames N [--seed S] [--scale 1|2]\n"
    "       recorder frame OUT.ppm --frame N [--seed S]\n"
    "       recorder match SCREEN.ppm [--first A --last B] [--seed S]\n"
    "Frames are numbered from 1; the seed (default 1) is given to srand before the first frame.\n"
    "match exits 0 and prints the frame that equals the 800x600 screenshot, or exits 1 and\n"
    "describes the closest frame. Errors exit 2.\n";

// "--name value" pairs after the command's one file argument, limited to the names allowed.
bool ReadOptions(const std::vector<std::string>& args, const std::vector<std::string>& allowed,
                 std::map<std::string, unsigned>* options, std::FILE* err) {
    // args[0] is the command and args[1] its file, so the pairs start at index 2. A name that is
    // not allowed, or that has no value after it, fails. A repeated name keeps its last value.
    for (size_t i = 2; i < args.size(); i += 2) {
        const std::string& name = args[i];
        bool known = false;
        // Only an exact "--" + name matches, such as "--seed".
        for (const std::string& a : allowed) known = known || name == "--" + a;
        if (!known || i + 1 >= args.size()) {
            std::fprintf(err, "recorder: unexpected %s\n%s", name.c_str(), kUsage);
            return false;
        }
        const std::string& text = args[i + 1];
        unsigned value = 0;
        // Parsing into unsigned rejects a sign, empty text, and values too large for unsigned. The
        // end check also rejects trailing text, as in "12x".
        const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (status != std::errc{} || end != text.data() + text.size()) {
            std::fprintf(err, "recorder: %s needs a whole number, not \"%s\"\n", name.c_str(),
                         text.c_str());
            return false;
        }
        (*options)[name.substr(2)] = value;
    }
    return true;
}

// Returns the given value, or otherwise when the option is absent.
unsigned Option(const std::map<std::string, unsigned>& options, const char* name,
                unsigned otherwise) {
    const auto found = options.find(name);
    return found == options.end() ? otherwise : found->second;
}

// Frame numbers are counted in int alongside the saver's own signed frame counter.
constexpr unsigned kMostFrames = 1u << 24;

int RecordGif(const std::string& path, const std::map<std::string, unsigned>& options,
              std::FILE* err) {
    const unsigned frames = Option(options, "frames", 0);
    const unsigned scale = Option(options, "scale", 1);
    // frames defaults to 0, so a missing --frames fails here. The kMostFrames cap (16777216) keeps
    // the casts to int in range.
    if (frames == 0 || frames > kMostFrames || (scale != 1 && scale != 2)) {
        std::fprintf(err, "recorder: gif needs --frames N (1 or more) and --scale 1 or 2\n%s",
                     kUsage);
        return 2;
    }
    std::string error;
    if (!WriteGif(path, static_cast<int>(frames), Option(options, "seed", kDefaultSeed),
                  static_cast<int>(scale), err, &error)) {
        std::fprintf(err, "recorder: %s\n", error.c_str());
        return 2;
    }
    return 0;
}

// Starts the saver, draws n frames, and saves the last one, so --frame 1 is the first frame drawn
// after start.
int RecordFrame(const std::string& path, const std::map<std::string, unsigned>& options,
                std::FILE* err) {
    const unsigned n = Option(options, "frame", 0);
    if (n == 0 || n > kMostFrames) {
        std::fprintf(err, "recorder: frame needs --frame N (1 or more)\n%s", kUsage);
        return 2;
    }
    if (!StartSaver(Option(options, "seed", kDefaultSeed))) {
        std::fprintf(err, "recorder: the saver's display could not be set up\n");
        return 2;
    }
    for (unsigned i = 0; i < n; ++i) DrawFrame();
    std::string error;
    // ToPicture turns the frame's palette indices into RGB bytes for the PPM.
    if (!WritePpm(path, ToPicture(ShownFrame()), &error)) {
        std::fprintf(err, "recorder: %s\n", error.c_str());
        return 2;
    }
    return 0;
}

// Prints the three channels as numbers, for example (255, 64, 0).
void PrintColour(std::FILE* out, const Rgb& c) {
    std::fprintf(out, "(%d, %d, %d)", c[0], c[1], c[2]);
}

int MatchScreen(const std::string& path, const std::map<std::string, unsigned>& options,
                std::FILE* out, std::FILE* err) {
    const unsigned first = Option(options, "first", 1);
    // With no --first and --last, match searches frames 1 to kLastFixedFrame.
    const unsigned last = Option(options, "last", kLastFixedFrame);
    if (first == 0 || first > last || last > kMostFrames) {
        std::fprintf(err, "recorder: match needs 1 <= first <= last\n%s", kUsage);
        return 2;
    }
    Picture screen;
    std::string error;
    if (!ReadPpm(path, &screen, &error)) {
        std::fprintf(err, "recorder: %s\n", error.c_str());
        return 2;
    }
    // Frames are compared at the saver's full screen size, and the comparison indexes both
    // pictures with kWidth and kHeight. Any other size is therefore refused before comparing.
    if (screen.width != kWidth || screen.height != kHeight) {
        std::fprintf(err, "recorder: %s is %d x %d; the saver's screen is %d x %d\n", path.c_str(),
                     screen.width, screen.height, kWidth, kHeight);
        return 2;
    }
    Match match;
    if (!FindFrame(screen, static_cast<int>(first), static_cast<int>(last),
                   Option(options, "seed", kDefaultSeed), &match)) {
        std::fprintf(err, "recorder: the saver's display could not be set up\n");
        return 2;
    }
    // Exit 0 prints the equal frame's number. Exit 1 prints the closest frame with its differing
    // pixels, their bounding box, the first few differences and the largest channel difference.
    if (match.equal) {
        std::fprintf(out, "%d\n", match.frame);
        return 0;
    }
    std::fprintf(out, "no frame of %u..%u equals %s; the closest is frame %d\n", first, last,
                 path.c_str(), match.frame);
    std::fprintf(out, "%ld pixels differ, within (%d, %d)-(%d, %d) inclusive\n", match.differing,
                 match.left, match.top, match.right, match.bottom);
    for (const PixelDifference& d : match.first) {
        std::fprintf(out, "  (%d, %d): screenshot ", d.x, d.y);
        PrintColour(out, d.screen);
        std::fprintf(out, ", frame ");
        PrintColour(out, d.frame);
        std::fprintf(out, "\n");
    }
    std::fprintf(out, "largest colour difference: %d in one channel, at (%d, %d)\n", match.largest,
                 match.largestX, match.largestY);
    return 1;
}

}  // namespace

// args holds no program name: args[0] is the command and args[1] its file. Each command accepts
// only its own options, and an unknown command exits 2.
int Run(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    if (args.size() < 2) {
        std::fprintf(err, "%s", kUsage);
        return 2;
    }
    const std::string& command = args[0];
    const std::string& path = args[1];
    std::map<std::string, unsigned> options;
    if (command == "gif") {
        if (!ReadOptions(args, {"frames", "seed", "scale"}, &options, err)) return 2;
        return RecordGif(path, options, err);
    }
    if (command == "frame") {
        if (!ReadOptions(args, {"frame", "seed"}, &options, err)) return 2;
        return RecordFrame(path, options, err);
    }
    if (command == "match") {
        if (!ReadOptions(args, {"first", "last", "seed"}, &options, err)) return 2;
        return MatchScreen(path, options, out, err);
    }
    std::fprintf(err, "recorder: unknown command \"%s\"\n%s", command.c_str(), kUsage);
    return 2;
}

}  // namespace recorder
