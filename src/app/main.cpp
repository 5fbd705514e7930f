// Mizuvane, native: the screen saver's frames, drawn by the program itself. Given an X target
// (--root, --window-id, -display, or XSCREENSAVER_WINDOW set) it is an XScreenSaver display mode:
// it draws into the window it is given until it is told to stop with SIGTERM or SIGINT. Else, in
// a Wayland session (WAYLAND_DISPLAY set and the compositor there), it is the saver on every
// output; --wayland asks for that alone. With neither it opens a window of its own on X. On
// Wayland and in its own window it ends like the Windows saver, on a key, a left or right click
// or a real mouse movement. With --idle SECONDS it waits on Wayland for the user to be idle that
// long, shows the saver, and again after each time it ends. A build may leave either edge out;
// it then says so when asked for it.
#include <cstdio>
#include <cstdlib>
#include <string>

// The build says which edges it has (1); an edge left out is 0.
#ifndef MIZUVANE_X11
#define MIZUVANE_X11 0
#endif
#ifndef MIZUVANE_WAYLAND
#define MIZUVANE_WAYLAND 0
#endif

#include "app/options.h"
#include "native/run_loop.h"
#if MIZUVANE_WAYLAND
#include "wayland/wayland_edge.h"
#endif
#if MIZUVANE_X11
#include "x11/x_edge.h"
#endif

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
    if (options.idleSeconds > 0) {
        // On X the daemon of XScreenSaver or MATE's saver waits for idleness and runs the
        // program as a display mode.
        if (!IsSet("WAYLAND_DISPLAY") && IsSet("DISPLAY")) {
            return Complain(
                "--idle waits for idleness on Wayland; on X11, XScreenSaver or "
                "MATE's screen saver does that: run mizuvane as one of their display "
                "modes",
                kExitMisused);
        }
#if MIZUVANE_WAYLAND
        if (!ConnectWayland(&problem)) return Complain(problem, kExitFailed);
        return RunIdleWatcher(options.idleSeconds);
#else
        return Complain("this build of mizuvane has no Wayland edge", kExitMisused);
#endif
    }
    const bool xTarget = NamesXTarget(options) || IsSet("XSCREENSAVER_WINDOW");
    const bool wayland = options.wayland || (!xTarget && IsSet("WAYLAND_DISPLAY"));
#if MIZUVANE_WAYLAND
    if (wayland) {
        if (ConnectWayland(&problem)) return RunEdge(WaylandEdge());
        // Without --wayland, X is the way left, where there is one.
        if (options.wayland || !MIZUVANE_X11) return Complain(problem, kExitFailed);
    }
#else
    if (options.wayland)
        return Complain("this build of mizuvane has no Wayland edge", kExitMisused);
    (void)wayland;
#endif
#if MIZUVANE_X11
    return RunEdge(XEdge(options));
#else
    return Complain("this build of mizuvane has no X11 edge: it runs on Wayland alone",
                    kExitMisused);
#endif
}
