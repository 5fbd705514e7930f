// The waiting program's rules, as a table: each row is one behaviour, a script of what the session
// says and what the program must do after each line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "native/idle_watch.h"

namespace {

enum class Said {
    kIdle,
    kResumed,
    kLocked,
    kUnlocked,
    kSleeping,
    kWoke,
    kInhibited,
    kReleased,
    kSourceGone,
    kSourceBack,
    kSaverEnded,   // a key, a click or a movement ended the shown saver
    kBackAndIdle,  // the user came back and went idle again, both read at once
};

struct Line {
    Said said;
    WatchStep then;
};

struct Row {
    const char* behaviour;
    std::vector<Line> script;
};

void Apply(Said said, SessionState& state, IdleWatch& watch) {
    switch (said) {
        case Said::kIdle:
            state.idle = true;
            ++state.spells;
            break;
        case Said::kBackAndIdle:
            ++state.spells;
            break;
        case Said::kResumed:
            state.idle = false;
            break;
        case Said::kLocked:
            state.locked = true;
            break;
        case Said::kUnlocked:
            state.locked = false;
            break;
        case Said::kSleeping:
            state.sleeping = true;
            break;
        case Said::kWoke:
            state.sleeping = false;
            break;
        case Said::kInhibited:
            state.inhibited = true;
            break;
        case Said::kReleased:
            state.inhibited = false;
            break;
        case Said::kSourceGone:
            state.sourceUp = false;
            state.idle = false;
            break;
        case Said::kSourceBack:
            state.sourceUp = true;
            break;
        case Said::kSaverEnded:
            SaverEnded(watch);
            break;
    }
}

constexpr auto kWait = WatchStep::kWait;
constexpr auto kShow = WatchStep::kShow;
constexpr auto kHide = WatchStep::kHide;

TEST(IdleWatch, EachRuleAsAScript) {
    const Row rows[] = {
        {"shown when idle, down when the user is back, shown at the next idle spell",
         {{Said::kIdle, kShow}, {Said::kResumed, kHide}, {Said::kIdle, kShow}}},
        {"ended by a key: not shown again until the user is back and idle anew",
         {{Said::kIdle, kShow},
          {Said::kSaverEnded, kWait},
          {Said::kResumed, kWait},
          {Said::kIdle, kShow}}},
        {"a return and a new idle spell read at once: the new spell has its showing",
         {{Said::kIdle, kShow}, {Said::kSaverEnded, kWait}, {Said::kBackAndIdle, kShow}}},
        {"never over a lock: idle while locked waits; the return and a new idle spell show it",
         {{Said::kLocked, kWait},
          {Said::kIdle, kWait},
          {Said::kResumed, kWait},
          {Said::kUnlocked, kWait},
          {Said::kIdle, kShow}}},
        {"a lock while shown takes it down, and the unlock does not bring it back",
         {{Said::kIdle, kShow},
          {Said::kLocked, kHide},
          {Said::kUnlocked, kWait},
          {Said::kResumed, kWait},
          {Said::kIdle, kShow}}},
        {"going to sleep takes it down; waking does not show it",
         {{Said::kIdle, kShow}, {Said::kSleeping, kHide}, {Said::kWoke, kWait}}},
        {"an inhibitor holds it off, and releasing it brings it back",
         {{Said::kInhibited, kWait},
          {Said::kIdle, kWait},
          {Said::kReleased, kShow},
          {Said::kResumed, kHide}}},
        {"an inhibitor taken while shown takes it down",
         {{Said::kIdle, kShow}, {Said::kInhibited, kHide}, {Said::kReleased, kWait}}},
        {"the idle source gone takes it down; back and idle, it shows again",
         {{Said::kIdle, kShow},
          {Said::kSourceGone, kHide},
          {Said::kSourceBack, kWait},
          {Said::kIdle, kShow}}},
        {"the source gone while waiting: nothing shows until it is back and says idle",
         {{Said::kSourceGone, kWait}, {Said::kSourceBack, kWait}, {Said::kIdle, kShow}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.behaviour);
        SessionState state;
        IdleWatch watch;
        EXPECT_EQ(NextWatchStep(watch, state), kWait);
        int line = 0;
        for (const Line& l : row.script) {
            Apply(l.said, state, watch);
            EXPECT_EQ(NextWatchStep(watch, state), l.then) << "line " << line;
            // Asked again with nothing new, it has nothing more to do.
            EXPECT_EQ(NextWatchStep(watch, state), kWait) << "line " << line << ", again";
            ++line;
        }
    }
}

}  // namespace
