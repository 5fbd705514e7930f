// The command line, as users and XScreenSaver write it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/options.h"

namespace {

struct Line {
    std::vector<const char*> args;
    bool accepted;
    Target target;
    unsigned long windowId;
    const char* problem;    // the part of the message that names the problem
    const char* display;    // the display named, when accepted
    bool wayland = false;   // --wayland given, when accepted
    bool help = false;      // --help given, when accepted
    std::int32_t idle = 0;  // --idle's seconds, when accepted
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
        // X's ids have 29 bits: a larger number cut to fit would name another window.
        {{"-window-id", "0x1FFFFFFF"}, true, Target::kWindowId, 0x1FFFFFFF, "", ""},
        {{"-window-id", "0x20000000"}, false, Target::kOwnWindow, 0, "not a window id", ""},
        {{"-window-id", "0x10000050d"}, false, Target::kOwnWindow, 0, "not a window id", ""},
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
        // Wayland alone: no X target beside it.
        {{"--wayland"}, true, Target::kOwnWindow, 0, "", "", true},
        {{"-wayland"}, true, Target::kOwnWindow, 0, "", "", true},
        {{"--help"}, true, Target::kOwnWindow, 0, "", "", false, true},
        {{"-help", "--root"}, true, Target::kRoot, 0, "", "", false, true},
        {{"--wayland", "--root"}, false, Target::kOwnWindow, 0, "--wayland does not go with", ""},
        {{"-window-id", "0x2a", "--wayland"}, false, Target::kOwnWindow, 0, "X target", ""},
        {{"--wayland", "-display", ":3"}, false, Target::kOwnWindow, 0, "X target", ""},
        {{"--bogus"}, false, Target::kOwnWindow, 0, "; usage: mizuvane [--root", ""},
        // Waiting for idleness: whole seconds from 1 to a day, on Wayland.
        {{"--idle", "300"}, true, Target::kOwnWindow, 0, "", "", false, false, 300},
        {{"-idle", "1"}, true, Target::kOwnWindow, 0, "", "", false, false, 1},
        {{"--idle", "86400", "--wayland"}, true, Target::kOwnWindow, 0, "", "", true, false, 86400},
        {{"--idle"}, false, Target::kOwnWindow, 0, "--idle needs a number of seconds", ""},
        {{"--idle", "0"},
         false,
         Target::kOwnWindow,
         0,
         "whole seconds from 1 to 86400, not '0'",
         ""},
        {{"--idle", "86401"}, false, Target::kOwnWindow, 0, "not '86401'", ""},
        {{"--idle", "99999999999"}, false, Target::kOwnWindow, 0, "not '99999999999'", ""},
        {{"--idle", "1.5"}, false, Target::kOwnWindow, 0, "not '1.5'", ""},
        {{"--idle", "-5"}, false, Target::kOwnWindow, 0, "not '-5'", ""},
        {{"--idle", "5m"}, false, Target::kOwnWindow, 0, "not '5m'", ""},
        {{"--idle", ""}, false, Target::kOwnWindow, 0, "not ''", ""},
        {{"--idle", "60", "--root"},
         false,
         Target::kOwnWindow,
         0,
         "does not go with an X target",
         ""},
        {{"-display", ":1", "--idle", "60"}, false, Target::kOwnWindow, 0, "X target", ""},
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
            EXPECT_EQ(options.wayland, line.wayland);
            EXPECT_EQ(options.help, line.help);
            EXPECT_EQ(options.idleSeconds, line.idle);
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
    const char* const refused[] = {"",           " ",         "0x",         "0x 2a", "2a",
                                   "0x2a x",     "4 2",       "-42",        "+42",   "0x-2a",
                                   "0x20000000", "536870912", "0x10000050d"};
    for (const char* text : refused) {
        unsigned long id = 7;
        EXPECT_FALSE(ParseWindowId(text, &id)) << "'" << text << "'";
        EXPECT_EQ(id, 7u);
    }
}

}  // namespace
