// The native program's command line: where on X it draws, Wayland alone, or waiting for
// idleness on Wayland.
#pragma once

#include <cstdint>
#include <string>

enum class Target {
    kOwnWindow,  // no option: a window of its own, ended by the user
    kRoot,       // the window XScreenSaver names, else the root window
    kWindowId,   // a window given by its id
};

struct Options {
    Target target = Target::kOwnWindow;
    unsigned long windowId = 0;    // for kWindowId
    std::string display;           // -display NAME; empty: the DISPLAY variable's
    bool wayland = false;          // --wayland: on Wayland or not at all
    bool help = false;             // --help: the usage line, and nothing else
    std::int32_t idleSeconds = 0;  // --idle SECONDS: wait for idleness, show, again; 0: not
};

// The longest wait for idleness that --idle takes: a day.
inline constexpr std::int32_t kLongestIdle = 86400;

inline constexpr const char* kUsage =
    "mizuvane [--root | --window-id ID] [--display NAME], or mizuvane [--wayland] [--idle SECONDS]";

// An X target given on the command line: --root, --window-id or -display.
inline bool NamesXTarget(const Options& options) {
    return options.target != Target::kOwnWindow || !options.display.empty();
}

// False, with the problem in one line, for an option it does not know, a bad window id or
// number of seconds, or --wayland or --idle with an X target.
bool ParseOptions(int argc, const char* const* argv, Options* options, std::string* problem);

// A window id as X programs write it: decimal, or hexadecimal after 0x, with blanks around it
// allowed (XSCREENSAVER_WINDOW is sometimes written so). False for anything else, and for a
// number past the 29 bits that X gives its ids: cut to fit, it would name another window.
bool ParseWindowId(const char* text, unsigned long* id);
