// The Wayland edge of the native program: the saver on every output, a layer-shell overlay where
// the compositor offers one and a full-screen toplevel elsewhere, ended by a key, a left or right
// click or a pointer movement. No Wayland header here: the entry needs only the table.
#pragma once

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
