// The program that waits for idleness itself (mizuvane --idle SECONDS): it asks the session to say
// when the user has been idle that long, shows the saver with fresh surfaces on every output, takes
// them down when the saver ends or the session says so, and asks again, until a stop signal.
// Idleness comes from the first source the session offers: the compositor's
// ext_idle_notifier_v1, then KDE's org_kde_kwin_idle, then GNOME's idle monitor on the session
// bus. Each honours the desktop's idle inhibitors. What the watcher does is the rules'
// (native/idle_watch.h); here it only gathers what the session says and acts.
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "native/idle_watch.h"
#include "wayland/session_bus.h"
#include "wayland/wayland_edge.h"
#include "wayland/wayland_state.h"
#if MIZUVANE_EXT_IDLE
#include "ext-idle-notify-v1-client-protocol.h"
#endif
#if MIZUVANE_KDE_IDLE
#include "idle-client-protocol.h"
#endif

namespace {

// The compositor's notifiers, as offered, and the notification asked of one of them.
#if MIZUVANE_EXT_IDLE
ext_idle_notifier_v1* ExtNotifier = nullptr;
ext_idle_notification_v1* ExtNotification = nullptr;
#endif
#if MIZUVANE_KDE_IDLE
org_kde_kwin_idle* KdeIdle = nullptr;
org_kde_kwin_idle_timeout* KdeTimeout = nullptr;
#endif

SessionState Session;
IdleWatch Watch;
bool Hidden = false;          // the last showing was taken down by the session, not ended by input
bool AskedInhibited = false;  // logind was asked in this idle spell
int Told = 0;                 // a showing failed with this status, its line written

#if MIZUVANE_EXT_IDLE
void OnIdled(void*, ext_idle_notification_v1*) {
    Session.idle = true;
    ++Session.spells;
}
void OnResumed(void*, ext_idle_notification_v1*) {
    Session.idle = false;
}
const ext_idle_notification_v1_listener kExtListener{.idled = OnIdled, .resumed = OnResumed};
#endif

#if MIZUVANE_KDE_IDLE
void OnKdeIdle(void*, org_kde_kwin_idle_timeout*) {
    Session.idle = true;
    ++Session.spells;
}
void OnKdeResumed(void*, org_kde_kwin_idle_timeout*) {
    Session.idle = false;
}
const org_kde_kwin_idle_timeout_listener kKdeListener{.idle = OnKdeIdle, .resumed = OnKdeResumed};
#endif

// The first seat: idleness is the user's, and a session has one seat where it matters.
wl_seat* FirstSeat() {
    return W.seats.empty() ? nullptr : W.seats.front()->seat;
}

// Asks the first source that the session offers; false, with what the session lacks, for none.
bool StartIdleSource(std::uint32_t ms, std::string* problem) {
    wl_seat* seat = FirstSeat();
    bool offered = false;
#if MIZUVANE_EXT_IDLE
    offered = offered || ExtNotifier != nullptr;
    if (ExtNotifier != nullptr && seat != nullptr) {
        ExtNotification = ext_idle_notifier_v1_get_idle_notification(ExtNotifier, ms, seat);
        ext_idle_notification_v1_add_listener(ExtNotification, &kExtListener, nullptr);
        return true;
    }
#endif
#if MIZUVANE_KDE_IDLE
    offered = offered || KdeIdle != nullptr;
    if (KdeIdle != nullptr && seat != nullptr) {
        KdeTimeout = org_kde_kwin_idle_get_idle_timeout(KdeIdle, seat, ms);
        org_kde_kwin_idle_timeout_add_listener(KdeTimeout, &kKdeListener, nullptr);
        return true;
    }
#endif
    if (GnomeIdleMonitorThere()) return WatchGnomeIdle(ms, problem);
    *problem = seat == nullptr && offered
                   ? "the Wayland compositor offers no seat to watch for idleness"
                   : "the session offers no idle notification: the Wayland compositor has neither "
                     "ext_idle_notifier_v1 nor org_kde_kwin_idle, and GNOME's idle monitor "
                     "(org.gnome.Mutter.IdleMonitor) is not on the session bus";
    return false;
}

// What the buses said, and whether idleness is inhibited now that the user is idle: logind says
// nothing when that changes, so it is asked as an idle spell starts.
Step Gather(std::string* problem) {
    if (!ProcessSessionBuses(Session, problem)) return Step::kFailed;
    if (!Session.idle) {
        Session.inhibited = false;
        AskedInhibited = false;
    } else if (!AskedInhibited) {
        Session.inhibited = IdleInhibited();
        AskedInhibited = true;
    }
    return Step::kGoOn;
}

// Called by the edge's poll at every frame of a showing: the session may take it down.
Step WhileShowing(std::string* problem) {
    const Step step = Gather(problem);
    if (step != Step::kGoOn) return step;
    if (NextWatchStep(Watch, Session) == WatchStep::kHide) {
        Hidden = true;
        return Step::kEnded;
    }
    return Step::kGoOn;
}

// Reads what the compositor and the buses send until something may have changed, or a stop.
Step WaitForSession(std::string* problem) {
    if (wl_display_prepare_read(W.display) != 0) return Step::kGoOn;
    if (wl_display_flush(W.display) < 0 && errno != EAGAIN && errno != EPIPE) {
        wl_display_cancel_read(W.display);
        *problem = WaylandProblem();
        return Step::kFailed;
    }
    std::vector<pollfd> fds{{wl_display_get_fd(W.display), POLLIN, 0}};
    std::int32_t timeoutMs = -1;
    AddBusWaits(fds, &timeoutMs);
    WaitForAny(fds, timeoutMs);
    if (wl_display_read_events(W.display) < 0) {
        *problem = WaylandProblem();
        return Step::kFailed;
    }
    return Step::kGoOn;
}

Step Watching(std::int32_t seconds, std::string* problem) {
    Step step = OpenWayland(problem);
    if (step != Step::kGoOn) return step;
    W.showing = false;
    W.whileShowing = WhileShowing;
    OpenSessionBuses();
    if (!StartIdleSource(static_cast<std::uint32_t>(seconds) * 1000, problem)) {
        return Step::kFailed;
    }
    while (!StopWasRequested()) {
        step = TendWayland(problem);
        if (step == Step::kGoOn) step = Gather(problem);
        if (step != Step::kGoOn) return step;
        if (NextWatchStep(Watch, Session) == WatchStep::kShow) {
            Hidden = false;
            CloseGnomeOverview();
            const int status = RunEdge(WaylandShowing());
            if (status != kExitEnded) {
                Told = status;
                return Step::kMisused;
            }
            if (!Hidden) SaverEnded(Watch);
            continue;
        }
        step = WaitForSession(problem);
        if (step != Step::kGoOn) return step;
    }
    return Step::kEnded;
}

}  // namespace

bool BindIdleGlobal(std::string_view interface, std::uint32_t name, std::uint32_t version) {
#if MIZUVANE_EXT_IDLE
    if (interface == ext_idle_notifier_v1_interface.name) {
        ExtNotifier = static_cast<ext_idle_notifier_v1*>(
            wl_registry_bind(W.registry, name, &ext_idle_notifier_v1_interface, 1));
        return true;
    }
#endif
#if MIZUVANE_KDE_IDLE
    if (interface == org_kde_kwin_idle_interface.name) {
        KdeIdle = static_cast<org_kde_kwin_idle*>(
            wl_registry_bind(W.registry, name, &org_kde_kwin_idle_interface, 1));
        return true;
    }
#endif
    (void)name;
    (void)version;
    return false;
}

void FreeIdleSource() {
#if MIZUVANE_EXT_IDLE
    if (ExtNotification != nullptr) ext_idle_notification_v1_destroy(ExtNotification);
    if (ExtNotifier != nullptr) ext_idle_notifier_v1_destroy(ExtNotifier);
    ExtNotification = nullptr;
    ExtNotifier = nullptr;
#endif
#if MIZUVANE_KDE_IDLE
    if (KdeTimeout != nullptr) org_kde_kwin_idle_timeout_release(KdeTimeout);
    if (KdeIdle != nullptr) org_kde_kwin_idle_destroy(KdeIdle);
    KdeTimeout = nullptr;
    KdeIdle = nullptr;
#endif
}

int RunIdleWatcher(std::int32_t seconds) {
    CatchStopSignals();
    std::string problem;
    const Step step = Watching(seconds, &problem);
    CloseSessionBuses();
    CloseWayland();
    Session = SessionState{};
    Watch = IdleWatch{};
    AskedInhibited = false;
    // A showing that failed has written its line already.
    return step == Step::kMisused ? Told : EndStatus(step, problem);
}
