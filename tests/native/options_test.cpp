// The command line, as users and XScreenSaver write it, and the mouse rule of the program's own
// window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "x11/options.h"

namespace {

struct Line {
    std::vector<const char*> args;
    bool accepted;
    Target target;
    unsigned long windowId;
    const char* problem;  // the part of the message that names the problem
    const char* display;  // the display named, when accepted
};

TEST(Options, CommandLines) {
    const Line lines[] = {
        {{}, true, Target::kOwnWindow, 0, "", ""},
        {{"--root"}, true, Target::kRoot, 0, "", ""},
        {{"-root"}, true, Target::kRoot, 0, "", ""},
        {{"--window-id", "4194311"}, true, Target::kWindowId, 4194311, "", ""},
        {{"-window-id", "0x400007"}, true, Target::kWindowId, 0x400007, "", ""},
        {{"-window-id", "0X400007"}, true, Target::kWindowId, 0x400007, "", ""},
        {{"--window-id", " 0x2a\t"}, true, Target::kWindowId, 0x2a, "", ""},
        // The last of two targets wins, as in XScreenSaver's preview: --root -window-id ID.
        {{"--root", "-window-id", "0x2a"}, true, Target::kWindowId, 0x2a, "", ""},
        {{"-window-id", "0x2a", "--root"}, true, Target::kRoot, 0x2a, "", ""},
        {{"-display", ":3", "--root"}, true, Target::kRoot, 0, "", ":3"},
        {{"--display", "host:0.1"}, true, Target::kOwnWindow, 0, "", "host:0.1"},
        {{"--window-id"}, false, Target::kOwnWindow, 0, "needs a window id", ""},
        {{"--window-id", "0x"}, false, Target::kOwnWindow, 0, "not a window id: '0x'", ""},
        {{"--window-id", "12ab"}, false, Target::kOwnWindow, 0, "not a window id: '12ab'", ""},
        {{"--window-id", "-5"}, false, Target::kOwnWindow, 0, "not a window id", ""},
        {{"--window-id", "0"}, false, Target::kOwnWindow, 0, "not a window id", ""},
        {{"--window-id", "99999999999999999999999"},
         false,
         Target::kOwnWindow,
         0,
         "not a window id",
         ""},
        {{"--root", "-display"}, false, Target::kOwnWindow, 0, "-display needs a display name", ""},
        {{"--fps"}, false, Target::kOwnWindow, 0, "unknown option '--fps'", ""},
        {{"root"}, false, Target::kOwnWindow, 0, "unknown option 'root'", ""},
        {{"---root"}, false, Target::kOwnWindow, 0, "unknown option", ""},
        {{"--root", "--bogus"}, false, Target::kOwnWindow, 0, "unknown option '--bogus'", ""},
    };
    for (const Line& line : lines) {
        std::vector<const char*> argv{"mizuvane"};
        argv.insert(argv.end(), line.args.begin(), line.args.end());
        std::string trace;
        for (const char* a : argv) trace += std::string(a) + " ";
        SCOPED_TRACE(trace);
        Options options;
        std::string problem;
        const bool accepted =
            ParseOptions(static_cast<int>(argv.size()), argv.data(), &options, &problem);
        EXPECT_EQ(accepted, line.accepted);
        if (accepted) {
            EXPECT_EQ(options.target, line.target);
            EXPECT_EQ(options.windowId, line.windowId);
            EXPECT_EQ(options.display, line.display);
        } else {
            EXPECT_NE(problem.find(line.problem), std::string::npos) << problem;
            EXPECT_EQ(problem.find('\n'), std::string::npos);
        }
    }
}

TEST(Options, WindowIdsAsTheDaemonWritesThem) {
    const std::pair<const char*, unsigned long> accepted[] = {
        {"0x2a", 0x2a}, {"42", 42}, {" 0x2a", 0x2a}, {"0x2a \n", 0x2a}, {"\t42 ", 42},
    };
    for (const auto& [text, want] : accepted) {
        unsigned long id = 0;
        EXPECT_TRUE(ParseWindowId(text, &id)) << "'" << text << "'";
        EXPECT_EQ(id, want) << "'" << text << "'";
    }
    const char* const refused[] = {"",       " ",   "0x",  "0x 2a", "2a",
                                   "0x2a x", "4 2", "-42", "+42",   "0x-2a"};
    for (const char* text : refused) {
        unsigned long id = 7;
        EXPECT_FALSE(ParseWindowId(text, &id)) << "'" << text << "'";
        EXPECT_EQ(id, 7u);
    }
}

// Readings come once a frame, before it is drawn; framesDrawn is the count before the reading.
struct Step {
    std::int32_t framesDrawn;
    std::int32_t x, y;
    bool motionEnds;  // a pointer motion right after this reading ends the program
};

TEST(PointerWatch, TheWindowsSaversMouseRule) {
    const std::vector<std::vector<Step>> runs = {
        // Large moves during the first ten frames only move the reference.
        {{0, 10, 10, false},
         {5, 300, 300, false},
         {9, 500, 500, false},
         {10, 500, 500, false},
         {11, 505, 495, false},
         {12, 506, 500, true}},
        // After the tenth frame's reading the reference stays; 5 pixels are tolerated.
        {{9, 100, 100, false},
         {10, 105, 100, false},
         {11, 105, 105, false},
         {12, 100, 94, true},
         {13, 95, 105, false}},
        // Each axis on its own: 5 and 5 is inside the square, though over 5 as a distance.
        {{9, 0, 0, false}, {20, 5, -5, false}, {21, -5, 6, true}},
    };
    for (std::size_t r = 0; r < runs.size(); ++r) {
        PointerWatch watch;
        for (const Step& step : runs[r]) {
            TakePointerReading(watch, step.framesDrawn, step.x, step.y);
            // The motion is tested after the frame has been drawn.
            EXPECT_EQ(MotionEnds(watch, step.framesDrawn + 1), step.motionEnds)
                << "run " << r << ", reading at " << step.framesDrawn;
        }
    }
    // Ten frames drawn is not yet enough, whatever the readings say.
    PointerWatch watch{0, 0, 100, 100};
    EXPECT_FALSE(MotionEnds(watch, 10));
    EXPECT_TRUE(MotionEnds(watch, 11));
}

}  // namespace
