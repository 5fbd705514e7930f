// When the waiting program shows the saver and when it takes it down again: the rules alone, over
// what the session has said, so that every case is tested without a session. The idle source
// (the compositor's idle notification, or GNOME's idle monitor) says idle and resumed; the
// session's manager says locked, sleeping and whether idleness is inhibited.
#pragma once

#include <cstdint>

struct SessionState {
    bool sourceUp = true;  // the idle source is there (GNOME's monitor may come and go)
    bool idle = false;     // the user has been idle for the delay, as the source says
    // Idle spells the source has begun: a return and a new spell can be read together, after
    // which the source says idle as before, but it is a spell of its own.
    std::uint32_t spells = 0;
    bool locked = false;     // the session is locked, or the shell's own blank or lock is on
    bool sleeping = false;   // the system is going to sleep
    bool inhibited = false;  // something holds idleness off (a video playing)
};

struct IdleWatch {
    bool showing = false;
    // This idle spell has had its showing: it is not shown again until the user comes back and
    // the session goes idle anew (a showing ended by a key leaves the source idle for a moment).
    bool spent = false;
    std::uint32_t spell = 0;  // the spell that `spent` is about
};

enum class WatchStep {
    kWait,  // nothing to do
    kShow,  // show the saver on every output
    kHide,  // take the shown saver down
};

// What to do now that the session is as `state` says. The caller acts on it and calls again
// after each change; kShow and kHide change `watch` as if done.
WatchStep NextWatchStep(IdleWatch& watch, const SessionState& state);

// A shown saver ended on its own (a key, a click, a pointer movement).
void SaverEnded(IdleWatch& watch);
