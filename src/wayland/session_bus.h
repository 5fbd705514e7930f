// The session's word over D-Bus, for the program that waits for idleness: logind on the system bus
// (the session locked, the system going to sleep, idleness inhibited), and on the session bus
// GNOME's own blank and lock (org.gnome.ScreenSaver) and its idle monitor
// (org.gnome.Mutter.IdleMonitor), the idle source of a GNOME session. Neither bus is required: a
// session may have no logind or be no GNOME. Handlers only record; the watcher reads the state.
#pragma once

#include <poll.h>

#include <cstdint>
#include <string>
#include <vector>

#include "native/idle_watch.h"

// Connects to the buses that are there and asks for the signals that matter.
void OpenSessionBuses();
void CloseSessionBuses();

// GNOME's idle monitor owns its name on the session bus now.
bool GnomeIdleMonitorThere();

// Makes GNOME's idle monitor the idle source: it says when the user has been idle `ms` and when
// the user is back; when the monitor goes and comes back (the shell restarted) the watches are
// made again. False, with the problem, when the monitor refuses.
bool WatchGnomeIdle(std::uint32_t ms, std::string* problem);

// Adds the buses' descriptors to `fds` and lowers *timeoutMs (-1: none) to what they need.
void AddBusWaits(std::vector<pollfd>& fds, std::int32_t* timeoutMs);

// Handles what came on the buses and writes it into `state`: locked, sleeping, and with GNOME's
// monitor as the source, sourceUp and idle. False, with the problem, when a bus failed.
bool ProcessSessionBuses(SessionState& state, std::string* problem);

// On GNOME, closes the shell's overview if it is open: there the saver's windows would show as
// windows among others instead of covering the screen.
void CloseGnomeOverview();

// Asks logind now whether idleness is inhibited (a video playing): it says no signal when that
// changes, so the watcher asks before each showing.
bool IdleInhibited();
