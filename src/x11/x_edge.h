// The native program on X11: the window it draws into (its own, or one that a daemon or another
// program gives it), the image that carries each frame's changed parts to the server, through
// shared memory where the display allows it, and the events. No X header here: the program's
// entry and the core see only the edge's table.
#pragma once

#include "native/run_loop.h"
#include "app/options.h"

// The edge for the target that `options` name; they are kept until the run ends.
const Edge& XEdge(const Options& options);
