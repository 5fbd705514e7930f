// The native program's X side: the window it draws into, and the image that carries each scaled
// frame to the server, through shared memory where the display allows it.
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
    bool ownWindow = false;  // made by us (and so ours to destroy), as opposed to given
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

// The last X error seen since it was cleared, 0 for none: the program's handler stores it rather
// than ending the process.
extern int LastXError;

// Opens the display and finds or makes the window to draw into. False with the problem in one
// line; *badRequest tells a bad request (no display, a window that does not exist) from a display
// that cannot show the picture.
bool OpenOutput(const Options& options, std::string* problem, bool* badRequest);

// Sizes the image to the window (at start and on every resize). False when it cannot be made.
bool SizeImage(int width, int height, std::string* problem);

// Scales the frame into the image and puts it on the window.
void ShowFrame(const std::uint8_t* frame);

// Frees everything made on the server and the shared segment, and closes the display.
void CloseOutput();
