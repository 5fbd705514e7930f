// A campaign run's schedule: what goes wrong on the platform and what the user does, drawn from
// one seed, printable, and readable back so that a reduced schedule can be replayed as text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace campaign {

// A platform call that returns a failure on its nth use, or from its nth use on.
struct Fault {
    std::string call;  // the platform's name, as the host counts it
    int nth = 1;
    bool from = false;
    long result = 0;
};

// What the bitmap resource holds: the real sheet, nothing, or a damaged or odd variant.
struct Resource {
    enum Kind { kOriginal, kRemoved, kTruncated, kHeaderField, kPicture } kind = kOriginal;
    std::string field;          // kHeaderField: biSize, biWidth, biHeight, biBitCount ...
    std::int64_t value = 0;     // kTruncated: bytes kept; kHeaderField: the field's new value
    int width = 0, height = 0;  // kPicture: a complete 8-bit bitmap of this size
};

// One thing that happens while the saver waits: the clock moves, input arrives, the display or
// the resource changes under it.
struct Action {
    enum Kind {
        kTick,      // the clock moves by ms
        kPost,      // a message posted to the saver's window
        kMove,      // the cursor moves to (x, y) and the window hears of it
        kCursor,    // the cursor moves to (x, y) without a message yet
        kLose,      // every surface is lost
        kDestroy,   // the saver's window is destroyed from outside
        kResource,  // the bitmap resource changes
        kNothing,   // the program is woken with nothing to do
    } kind = kNothing;
    unsigned ms = 0;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    int x = 0, y = 0;
    Resource resource;
};

// What the user does when a message box opens: the actions happen at once, and the box stays
// open for ms while its own loop dispatches ticks and input.
struct BoxPlan {
    unsigned ms = 0;
    std::vector<Action> actions;
};

struct Schedule {
    std::uint64_t seed = 0;
    int screenWidth = 1024, screenHeight = 768;
    int cursorX = 0, cursorY = 0;
    bool alreadyRunning = false;  // a window of the saver's class and title exists at start
    Resource resource;            // at start
    std::vector<Fault> faults;
    std::vector<Action> steps;   // one per wait of the main loop
    std::vector<BoxPlan> boxes;  // one per message box, in the order they open
};

Schedule Draw(std::uint64_t seed);

// Readable, one item a line; Parse reads it back.
std::string Format(const Schedule& schedule);
bool Parse(const std::string& text, Schedule* schedule, std::string* error);

std::string FormatAction(const Action& action);

// Names for results (messages are named by the host platform).
std::string ResultName(long result);

// Whether an action can end the saver by itself (a key, a click, a movement, the window's end).
bool CanDismiss(const Action& action);

}  // namespace campaign
