// The Wayland edge of the native program: the saver on every output, a layer-shell overlay where
// the compositor offers one and a full-screen toplevel elsewhere, ended by a key, a left or right
// click or a pointer movement. No Wayland header here: the entry needs only the table.
#pragma once

#include <cstdint>
#include <string>

#include "native/run_loop.h"

// Connects to the compositor that WAYLAND_DISPLAY names (wayland-0 when unset); false, with the
// problem in one line, when there is none. The edge's open works on this connection.
bool ConnectWayland(std::string* problem);
// The same on a socket already connected to a compositor, which the edge then owns (the tests'
// compositor hands it one end of a socket pair).
bool ConnectWaylandTo(int fd, std::string* problem);

// The edge's calls; ConnectWayland must have succeeded first.
const Edge& WaylandEdge();

// Waits for the user to be idle `seconds`, shows the saver on every output, and again after each
// time it ends, until a stop signal (status 0) or a failure (1, its line written); ConnectWayland
// must have succeeded first.
int RunIdleWatcher(std::int32_t seconds);
