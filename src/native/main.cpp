// Mizuvane, native: the screen saver's frames, drawn by the program itself. Given an X target
// (--root, --window-id, -display, or XSCREENSAVER_WINDOW set) it is an XScreenSaver display mode:
// it draws into the window it is given until it is told to stop with SIGTERM or SIGINT. Else, in
// a Wayland session (WAYLAND_DISPLAY set and the compositor there), it is the saver on every
// output; --wayland asks for that alone. With neither it opens a window of its own on X. On
// Wayland and in its own window it ends like the Windows saver, on a key, a left or right click
// or a real mouse movement.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "native/run_loop.h"
#include "wayland/wayland_edge.h"
#include "x11/options.h"
#include "x11/x_edge.h"

namespace {

bool IsSet(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string problem;
    if (!ParseOptions(argc, argv, &options, &problem)) return Complain(problem, kExitMisused);
    if (options.help) {
        std::printf("usage: %s\n", kUsage);
        return kExitEnded;
    }
    const bool xTarget = NamesXTarget(options) || IsSet("XSCREENSAVER_WINDOW");
    if (options.wayland || (!xTarget && IsSet("WAYLAND_DISPLAY"))) {
        if (ConnectWayland(&problem)) return RunEdge(WaylandEdge());
        if (options.wayland) return Complain(problem, kExitFailed);
    }
    return RunEdge(XEdge(options));
}
