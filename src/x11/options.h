// The native program's command line, and the rule that ends it when it runs in its own window.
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
    unsigned long windowId = 0;  // for kWindowId
    std::string display;         // -display NAME; empty: the DISPLAY variable's
};

// False, with the problem in one line, for an option it does not know or a bad window id.
bool ParseOptions(int argc, const char* const* argv, Options* options, std::string* problem);

// A window id as X programs write it: decimal, or hexadecimal after 0x, with blanks around it
// allowed (XSCREENSAVER_WINDOW is sometimes written so). False for anything else.
bool ParseWindowId(const char* text, unsigned long* id);

// The pointer readings that the saver's movement rule (shell/movement.h) compares: one taken each
// frame, before it is drawn.
struct PointerWatch {
    std::int32_t referenceX = 0, referenceY = 0;
    std::int32_t currentX = 0, currentY = 0;
};

// framesDrawn: the frames drawn before this reading.
void TakePointerReading(PointerWatch& watch, std::int32_t framesDrawn, std::int32_t x,
                        std::int32_t y);
bool MotionEnds(const PointerWatch& watch, std::int32_t framesDrawn);
