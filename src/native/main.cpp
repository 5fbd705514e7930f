// Mizuvane, native: the screen saver's frames, drawn by the program itself. Run with no option it
// opens a window of its own and ends like the Windows saver, on a key, a left or right click or
// a real mouse movement; as a display mode (--root, --window-id) it draws into the window it is
// given until it is told to stop with SIGTERM or SIGINT.
#include <string>

#include "native/run_loop.h"
#include "x11/options.h"
#include "x11/x_edge.h"

int main(int argc, char** argv) {
    Options options;
    std::string problem;
    if (!ParseOptions(argc, argv, &options, &problem)) return Complain(problem, kExitMisused);
    return RunEdge(XEdge(options));
}
