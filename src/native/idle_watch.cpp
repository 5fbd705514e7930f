#include "native/idle_watch.h"

namespace {

// Never over a lock, never while the system sleeps or something holds idleness off.
bool MayShow(const SessionState& state) {
    return state.sourceUp && state.idle && !state.locked && !state.sleeping && !state.inhibited;
}

}  // namespace

WatchStep NextWatchStep(IdleWatch& watch, const SessionState& state) {
    // The user is back (or the source that would say so is gone): the next idle spell is new.
    if (!state.idle || !state.sourceUp || state.spells != watch.spell) watch.spent = false;
    watch.spell = state.spells;
    if (watch.showing) {
        if (MayShow(state)) return WatchStep::kWait;
        watch.showing = false;
        // Taken down by a lock or a sleep while still idle: not shown again over the return.
        if (state.idle && state.sourceUp) watch.spent = true;
        return WatchStep::kHide;
    }
    if (!MayShow(state) || watch.spent) return WatchStep::kWait;
    watch.showing = true;
    watch.spent = true;
    return WatchStep::kShow;
}

void SaverEnded(IdleWatch& watch) {
    watch.showing = false;
    watch.spent = true;
}
