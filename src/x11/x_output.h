// The native program's X side: the window it draws into, the fills that show the pixels each
// frame changes, and the image that carries whole frames to the server, through shared memory
// where the display allows it.
//
// Every group of requests that can fail is checked where it is made: errors are trapped, the
// server is waited for, the first error is read and the trap is lifted. An error outside every
// group is a fault of the program: it is named in one line and the program ends with status 1,
// as it does at once when the connection to the server is lost. The one group whose wait is put
// off is a frame's fills: their reply is read with the next frame, before any other request.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <string>

#include "x11/options.h"
#include "x11/scaling.h"

struct XOutput {
    ::Display* display = nullptr;
    Window window = 0;
    bool ownWindow = false;     // made by us (and so ours to destroy), as opposed to given
    int width = 0, height = 0;  // the window's size, as last told
    Visual* visual = nullptr;
    int depth = 0;
    Colormap colormap = 0;  // made by us for our own window when the default visual won't do
    Cursor blankCursor = 0;
    GC gc = nullptr;
    Atom protocols = 0;     // WM_PROTOCOLS: the window manager's requests
    Atom deleteWindow = 0;  // WM_DELETE_WINDOW: the user closed the window
    XImage* image = nullptr;
    XShmSegmentInfo segment{};
    bool shared = false;  // the image lives in a shared memory segment
    ScaledImage scaled;
};

extern XOutput Out;

// How a setup step or a frame went. A bad request is the user's (no display by that name, no
// window by that id); a display that cannot show the picture, or a request it refused, is not.
enum class XResult { kDone, kBadRequest, kCannotDraw, kWindowGone };

// Opens the display and finds or makes the window to draw into, and learns its size. Anything
// but kDone comes with the problem in one line.
XResult OpenOutput(const Options& options, std::string* problem);

// Sizes the image to Out.width x Out.height (at start and on every resize).
XResult SizeImage(std::string* problem);

// The pointer's place on the screen, read through our own window: *read is false when the
// pointer is on another screen. kWindowGone when the window has gone.
XResult ReadPointer(bool* read, int* x, int* y, std::string* problem);

// Has the whole window drawn again with the next frame (an Expose: the server lost part of it).
void RedrawWindow();

// Shows the canvas's frame in the window: the pixels that changed, as fills of their colours, or
// the whole frame through the image. kWindowGone when the window was destroyed under it. The
// fills' check ends with CheckLastFrame, before any other request.
XResult ShowFrame(FrameCanvas& canvas, std::string* problem);

// Ends the check of the last frame's fills: the first of their errors, if any. kWindowGone when
// the window was destroyed under them.
XResult CheckLastFrame(std::string* problem);

// Frees everything made on the server and the shared segment, and closes the display. Errors
// met on the way are of no more interest: the program is ending.
void CloseOutput();
