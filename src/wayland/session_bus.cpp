#include "wayland/session_bus.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kLogindPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";
constexpr const char* kMonitor = "org.gnome.Mutter.IdleMonitor";
constexpr const char* kMonitorPath = "/org/gnome/Mutter/IdleMonitor/Core";
constexpr const char* kShellSaver = "org.gnome.ScreenSaver";

struct Bus {
    sd_bus* bus = nullptr;
    std::vector<sd_bus_slot*> matches;
};

Bus System, Session;

// What the buses said.
bool LogindLocked = false;
bool ShellLocked = false;  // GNOME's blank or lock is on
bool Sleeping = false;
// GNOME's idle monitor, where it is the idle source.
bool Gnome = false;
std::uint32_t GnomeMs = 0;
bool GnomeUp = false;
bool GnomeIdle = false;
std::uint32_t GnomeSpells = 0;
bool WatchAgain = false;   // the monitor came back: its watches are to be made anew
bool WatchActive = false;  // idle: a watch for the user's return is to be made
std::uint32_t IdleWatchId = 0, ActiveWatchId = 0;

int OnLock(sd_bus_message*, void*, sd_bus_error*) {
    LogindLocked = true;
    return 0;
}

int OnUnlock(sd_bus_message*, void*, sd_bus_error*) {
    LogindLocked = false;
    return 0;
}

// PropertiesChanged of the session: its LockedHint, which a locker sets.
int OnSessionChanged(sd_bus_message* message, void*, sd_bus_error*) {
    if (sd_bus_message_skip(message, "s") < 0) return 0;
    if (sd_bus_message_enter_container(message, 'a', "{sv}") < 0) return 0;
    while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
        const char* name = nullptr;
        if (sd_bus_message_read(message, "s", &name) < 0) return 0;
        int locked = 0;
        if (std::strcmp(name, "LockedHint") == 0 &&
            sd_bus_message_read(message, "v", "b", &locked) >= 0) {
            LogindLocked = locked != 0;
        } else if (sd_bus_message_skip(message, "v") < 0) {
            return 0;
        }
        sd_bus_message_exit_container(message);
    }
    return 0;
}

int OnPrepareForSleep(sd_bus_message* message, void*, sd_bus_error*) {
    int sleeping = 0;
    if (sd_bus_message_read(message, "b", &sleeping) >= 0) Sleeping = sleeping != 0;
    return 0;
}

int OnShellActive(sd_bus_message* message, void*, sd_bus_error*) {
    int active = 0;
    if (sd_bus_message_read(message, "b", &active) >= 0) ShellLocked = active != 0;
    return 0;
}

int OnWatchFired(sd_bus_message* message, void*, sd_bus_error*) {
    std::uint32_t id = 0;
    if (sd_bus_message_read(message, "u", &id) < 0 || id == 0) return 0;
    if (id == IdleWatchId) {
        GnomeIdle = true;
        ++GnomeSpells;
        WatchActive = true;
    } else if (id == ActiveWatchId) {
        // A watch for the user's return fires once and is gone.
        GnomeIdle = false;
        ActiveWatchId = 0;
    }
    return 0;
}

// The idle monitor or the shell's saver came or went (the shell restarted, or ended).
int OnOwnerChanged(sd_bus_message* message, void*, sd_bus_error*) {
    const char *name = nullptr, *before = nullptr, *now = nullptr;
    if (sd_bus_message_read(message, "sss", &name, &before, &now) < 0) return 0;
    const bool there = now != nullptr && *now != '\0';
    if (std::strcmp(name, kShellSaver) == 0 && !there) ShellLocked = false;
    if (std::strcmp(name, kMonitor) == 0) {
        GnomeUp = there;
        GnomeIdle = false;
        WatchActive = false;
        IdleWatchId = ActiveWatchId = 0;
        WatchAgain = there && Gnome;
    }
    return 0;
}

void AddMatch(Bus& bus, const char* sender, const char* path, const char* interface,
              const char* member, sd_bus_message_handler_t handler) {
    sd_bus_slot* slot = nullptr;
    if (sd_bus_match_signal(bus.bus, &slot, sender, path, interface, member, handler, nullptr) >=
        0) {
        bus.matches.push_back(slot);
    }
}

void AddOwnerMatch(Bus& bus, const char* name) {
    const std::string rule =
        std::string(
            "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
            "member='NameOwnerChanged',arg0='") +
        name + "'";
    sd_bus_slot* slot = nullptr;
    if (sd_bus_add_match(bus.bus, &slot, rule.c_str(), OnOwnerChanged, nullptr) >= 0) {
        bus.matches.push_back(slot);
    }
}

bool HasOwner(sd_bus* bus, const char* name) {
    sd_bus_message* reply = nullptr;
    int has = 0;
    if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "NameHasOwner", nullptr, &reply, "s",
                           name) >= 0) {
        sd_bus_message_read(reply, "b", &has);
    }
    sd_bus_message_unref(reply);
    return has != 0;
}

// The session this program belongs to: the one its environment names, else the user's
// graphical session (a user service, as the package's unit is, belongs to none).
std::string LogindSession() {
    const char* id = std::getenv("XDG_SESSION_ID");
    char* path = nullptr;
    if (id != nullptr && *id != '\0') {
        if (sd_bus_path_encode("/org/freedesktop/login1/session", id, &path) < 0) return {};
    } else {
        sd_bus_message* reply = nullptr;
        const char* object = nullptr;
        if (sd_bus_get_property(System.bus, kLogind, "/org/freedesktop/login1/user/self",
                                "org.freedesktop.login1.User", "Display", nullptr, &reply,
                                "(so)") >= 0 &&
            sd_bus_message_read(reply, "(so)", nullptr, &object) >= 0 && object != nullptr &&
            std::strcmp(object, "/") != 0) {
            path = strdup(object);
        }
        sd_bus_message_unref(reply);
    }
    std::string found = path != nullptr ? path : "";
    std::free(path);
    return found;
}

void OpenSystemBus() {
    if (sd_bus_open_system(&System.bus) < 0) {
        System.bus = nullptr;
        return;
    }
    AddMatch(System, kLogind, kLogindPath, kManager, "PrepareForSleep", OnPrepareForSleep);
    const std::string session = LogindSession();
    if (session.empty()) return;
    const char* path = session.c_str();
    AddMatch(System, kLogind, path, "org.freedesktop.login1.Session", "Lock", OnLock);
    AddMatch(System, kLogind, path, "org.freedesktop.login1.Session", "Unlock", OnUnlock);
    AddMatch(System, kLogind, path, "org.freedesktop.DBus.Properties", "PropertiesChanged",
             OnSessionChanged);
    int locked = 0;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    if (sd_bus_get_property(System.bus, kLogind, path, "org.freedesktop.login1.Session",
                            "LockedHint", &error, &reply, "b") >= 0 &&
        sd_bus_message_read(reply, "b", &locked) >= 0) {
        LogindLocked = locked != 0;
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
}

void OpenSessionBus() {
    if (sd_bus_open_user(&Session.bus) < 0) {
        Session.bus = nullptr;
        return;
    }
    AddOwnerMatch(Session, kMonitor);
    AddOwnerMatch(Session, kShellSaver);
    AddMatch(Session, nullptr, kMonitorPath, kMonitor, "WatchFired", OnWatchFired);
    AddMatch(Session, kShellSaver, "/org/gnome/ScreenSaver", kShellSaver, "ActiveChanged",
             OnShellActive);
    GnomeUp = HasOwner(Session.bus, kMonitor);
    if (HasOwner(Session.bus, kShellSaver)) {
        sd_bus_message* reply = nullptr;
        int active = 0;
        if (sd_bus_call_method(Session.bus, kShellSaver, "/org/gnome/ScreenSaver", kShellSaver,
                               "GetActive", nullptr, &reply, "") >= 0 &&
            sd_bus_message_read(reply, "b", &active) >= 0) {
            ShellLocked = active != 0;
        }
        sd_bus_message_unref(reply);
    }
}

void CloseBus(Bus& bus) {
    for (sd_bus_slot* slot : bus.matches) sd_bus_slot_unref(slot);
    bus.matches.clear();
    if (bus.bus != nullptr) sd_bus_flush_close_unref(bus.bus);
    bus.bus = nullptr;
}

// The watches on GNOME's monitor: one for the delay, and after it fired one for the return.
bool AddGnomeWatch(const char* method, std::uint32_t* id, std::string* problem) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int r = std::strcmp(method, "AddIdleWatch") == 0
                ? sd_bus_call_method(Session.bus, kMonitor, kMonitorPath, kMonitor, method, &error,
                                     &reply, "t", std::uint64_t{GnomeMs})
                : sd_bus_call_method(Session.bus, kMonitor, kMonitorPath, kMonitor, method, &error,
                                     &reply, "");
    if (r >= 0) r = sd_bus_message_read(reply, "u", id);
    if (r < 0) {
        *problem = std::string("GNOME's idle monitor refused ") + method + ": " +
                   (error.message != nullptr ? error.message : std::strerror(-r));
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return r >= 0;
}

void RemoveGnomeWatch(std::uint32_t id) {
    if (id == 0 || Session.bus == nullptr || !GnomeUp) return;
    sd_bus_call_method(Session.bus, kMonitor, kMonitorPath, kMonitor, "RemoveWatch", nullptr,
                       nullptr, "u", id);
}

bool ProcessBus(Bus& bus, const char* which, std::string* problem) {
    if (bus.bus == nullptr) return true;
    int r = 0;
    while ((r = sd_bus_process(bus.bus, nullptr)) > 0) {
    }
    if (r < 0) {
        *problem =
            std::string("lost the connection to the ") + which + " bus: " + std::strerror(-r);
        return false;
    }
    return true;
}

}  // namespace

void OpenSessionBuses() {
    OpenSystemBus();
    OpenSessionBus();
}

void CloseSessionBuses() {
    RemoveGnomeWatch(IdleWatchId);
    RemoveGnomeWatch(ActiveWatchId);
    CloseBus(System);
    CloseBus(Session);
    LogindLocked = ShellLocked = Sleeping = false;
    Gnome = GnomeUp = GnomeIdle = WatchAgain = WatchActive = false;
    IdleWatchId = ActiveWatchId = 0;
}

bool GnomeIdleMonitorThere() {
    return Session.bus != nullptr && GnomeUp;
}

bool WatchGnomeIdle(std::uint32_t ms, std::string* problem) {
    Gnome = true;
    GnomeMs = ms;
    GnomeIdle = false;
    return AddGnomeWatch("AddIdleWatch", &IdleWatchId, problem);
}

void AddBusWaits(std::vector<pollfd>& fds, std::int32_t* timeoutMs) {
    for (Bus* bus : {&System, &Session}) {
        if (bus->bus == nullptr) continue;
        const int events = sd_bus_get_events(bus->bus);
        fds.push_back(
            pollfd{sd_bus_get_fd(bus->bus), static_cast<short>(events > 0 ? events : 0), 0});
        std::uint64_t until = 0;
        if (sd_bus_get_timeout(bus->bus, &until) > 0 && until != UINT64_MAX) {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            const std::uint64_t nowUs =
                static_cast<std::uint64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
            const auto ms = static_cast<std::int32_t>(
                until > nowUs ? std::min<std::uint64_t>((until - nowUs + 999) / 1000, INT32_MAX)
                              : 0);
            if (*timeoutMs < 0 || ms < *timeoutMs) *timeoutMs = ms;
        }
    }
}

bool ProcessSessionBuses(SessionState& state, std::string* problem) {
    if (!ProcessBus(System, "system", problem) || !ProcessBus(Session, "session", problem)) {
        return false;
    }
    if (Gnome && WatchAgain) {
        WatchAgain = false;
        if (!AddGnomeWatch("AddIdleWatch", &IdleWatchId, problem)) return false;
    }
    if (Gnome && WatchActive) {
        WatchActive = false;
        if (!AddGnomeWatch("AddUserActiveWatch", &ActiveWatchId, problem)) return false;
    }
    state.locked = LogindLocked || ShellLocked;
    state.sleeping = Sleeping;
    if (Gnome) {
        state.sourceUp = GnomeUp;
        state.idle = GnomeIdle;
        state.spells = GnomeSpells;
    }
    return true;
}

bool IdleInhibited() {
    if (System.bus == nullptr) return false;
    char* what = nullptr;
    bool inhibited = false;
    if (sd_bus_get_property_string(System.bus, kLogind, kLogindPath, kManager, "BlockInhibited",
                                   nullptr, &what) >= 0 &&
        what != nullptr) {
        // A colon-separated list: "idle" as one of its words.
        std::string_view rest = what;
        while (!rest.empty()) {
            const std::size_t end = rest.find(':');
            if (rest.substr(0, end) == "idle") inhibited = true;
            rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        }
    }
    std::free(what);
    return inhibited;
}

void CloseGnomeOverview() {
    if (Session.bus == nullptr || !HasOwner(Session.bus, "org.gnome.Shell")) return;
    sd_bus_set_property(Session.bus, "org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell",
                        "OverviewActive", nullptr, "b", 0);
}
