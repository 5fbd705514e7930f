#include "x11/x_output.h"

#include <X11/Xlib-xcb.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "figures/layout.h"

XOutput Out;

namespace {

// While a group of requests is checked, the first error among them is kept here.
bool Trapping = false;
XErrorEvent Trapped{};  // error_code 0: none

// "X_CreateWindow failed: BadValue (integer parameter out of range for operation)". The core
// requests have their names in Xlib's error database; an extension's are named by the caller.
std::string Describe(const char* request, const XErrorEvent& error) {
    char name[64];
    std::snprintf(name, sizeof name, "%s", request);
    if (error.request_code < 128) {
        const std::string code = std::to_string(error.request_code);
        XGetErrorDatabaseText(Out.display, "XRequest", code.c_str(), request, name, sizeof name);
    }
    char text[160];
    XGetErrorText(Out.display, error.error_code, text, sizeof text);
    return std::string(name) + " failed: " + text;
}

int OnXError(::Display*, XErrorEvent* error) {
    if (Trapping) {
        if (Trapped.error_code == 0) Trapped = *error;
        return 0;
    }
    // A request that no check covers: a fault of the program, not of the display.
    std::fprintf(stderr, "mizuvane: %s\n", Describe("a request", *error).c_str());
    std::exit(1);
}

// The server has gone or the connection broke: Xlib cannot go on, and the handler must not
// return. One line, as for any other failure, in place of Xlib's own report.
int OnIOError(::Display*) {
    std::fputs("mizuvane: lost the connection to the X server\n", stderr);
    std::_Exit(1);
}

void BeginCheck() {
    Trapped = XErrorEvent{};
    Trapping = true;
}

// Ends a group whose last request waited for the server's reply, and so for every error of the
// group too; true when none failed.
bool EndRepliedCheck() {
    Trapping = false;
    return Trapped.error_code == 0;
}

// Waits until the server has handled every request of the group; true when none failed.
bool EndCheck() {
    XSync(Out.display, False);
    return EndRepliedCheck();
}

XResult Refused(const char* request, std::string* problem) {
    *problem = Describe(request, Trapped);
    return XResult::kCannotDraw;
}

// A request on the window that failed because the window has gone is the end of the run, not a
// failure of it.
XResult FailedOnWindow(const char* request, std::string* problem) {
    if (Trapped.error_code == BadWindow || Trapped.error_code == BadDrawable) {
        return XResult::kWindowGone;
    }
    return Refused(request, problem);
}

const char* ClassName(int visualClass) {
    switch (visualClass) {
        case StaticGray:
            return "StaticGray";
        case GrayScale:
            return "GrayScale";
        case StaticColor:
            return "StaticColor";
        case PseudoColor:
            return "PseudoColor";
        case TrueColor:
            return "TrueColor";
        case DirectColor:
            return "DirectColor";
        default:
            return "unknown";
    }
}

// The picture's colours are written straight into the pixels, so the visual must map them
// through fixed masks, with enough bits for them: true colour, 15 bits or more.
bool ShowsThePicture(const Visual* visual, int depth) {
    return visual->c_class == TrueColor && depth >= 15;
}

std::string VisualProblem(const char* whose, const Visual* visual, int depth) {
    return std::string(whose) + " visual is " + ClassName(visual->c_class) + " at depth " +
           std::to_string(depth) + ": the picture needs a true-colour visual of 15 bits or more";
}

// An 800 x 600 window titled "Mizuvane" that the user can close, with the cursor hidden as the
// screen saver hides it.
XResult MakeOwnWindow(std::string* problem) {
    ::Display* d = Out.display;
    const int screen = DefaultScreen(d);
    const Window root = RootWindow(d, screen);
    Out.visual = DefaultVisual(d, screen);
    Out.depth = DefaultDepth(d, screen);
    Colormap colormap = DefaultColormap(d, screen);
    if (!ShowsThePicture(Out.visual, Out.depth)) {
        XVisualInfo info;
        if (!XMatchVisualInfo(d, screen, 24, TrueColor, &info) &&
            !XMatchVisualInfo(d, screen, 16, TrueColor, &info)) {
            *problem = VisualProblem("the display's", Out.visual, Out.depth) + ", and it has none";
            return XResult::kCannotDraw;
        }
        Out.visual = info.visual;
        Out.depth = info.depth;
        BeginCheck();
        Out.colormap = colormap = XCreateColormap(d, root, Out.visual, AllocNone);
        if (!EndCheck()) return Refused("XCreateColormap", problem);
    }

    BeginCheck();
    XSetWindowAttributes attributes{};
    attributes.background_pixel = 0;  // black in every true-colour visual
    attributes.border_pixel = 0;
    attributes.colormap = colormap;
    attributes.event_mask =
        KeyPressMask | ButtonPressMask | PointerMotionMask | StructureNotifyMask | ExposureMask;
    Out.window = XCreateWindow(d, root, 0, 0, kScreenWidth, kScreenHeight, 0, Out.depth,
                               InputOutput, Out.visual,
                               CWBackPixel | CWBorderPixel | CWColormap | CWEventMask, &attributes);
    Out.ownWindow = true;
    Out.width = kScreenWidth;
    Out.height = kScreenHeight;

    char name[] = "mizuvane";
    char className[] = "Mizuvane";
    XClassHint hint{name, className};
    XSetClassHint(d, Out.window, &hint);
    XStoreName(d, Out.window, "Mizuvane");
    Out.protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    Out.deleteWindow = XInternAtom(d, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(d, Out.window, &Out.deleteWindow, 1);

    const char empty[1] = {0};
    const Pixmap blank = XCreateBitmapFromData(d, Out.window, empty, 1, 1);
    XColor black{};
    Out.blankCursor = XCreatePixmapCursor(d, blank, blank, &black, &black, 0, 0);
    XFreePixmap(d, blank);
    XDefineCursor(d, Out.window, Out.blankCursor);

    XMapWindow(d, Out.window);
    if (!EndCheck()) return Refused("XCreateWindow", problem);
    return XResult::kDone;
}

// XScreenSaver's window or another program's: drawn into, never changed, never destroyed.
XResult UseGivenWindow(Window window, std::string* problem) {
    // Its size and its exposures only: the window's owner keeps the input. Selected before its
    // size is read, so that no later change of it is missed.
    BeginCheck();
    XSelectInput(Out.display, window, StructureNotifyMask | ExposureMask);
    XWindowAttributes attributes;
    const Status read = XGetWindowAttributes(Out.display, window, &attributes);
    if (!EndCheck() || read == 0) {
        char text[64];
        std::snprintf(text, sizeof text, "no window 0x%lx on the display", window);
        *problem = text;
        if (Trapped.error_code != 0)
            *problem += " (" + Describe("XGetWindowAttributes", Trapped) + ")";
        return Trapped.error_code == 0 || Trapped.error_code == BadWindow ? XResult::kBadRequest
                                                                          : XResult::kCannotDraw;
    }
    if (attributes.c_class == InputOnly) {
        *problem = "the window is input-only: nothing can be drawn in it";
        return XResult::kCannotDraw;
    }
    if (!ShowsThePicture(attributes.visual, attributes.depth)) {
        *problem = VisualProblem("the window's", attributes.visual, attributes.depth);
        return XResult::kCannotDraw;
    }
    Out.window = window;
    Out.visual = attributes.visual;
    Out.depth = attributes.depth;
    Out.width = attributes.width;
    Out.height = attributes.height;
    return XResult::kDone;
}

// A shared image of the window's size where the display and the system allow one (*made), else
// none: then a plain image carries the pixels in the requests themselves.
XResult MakeSharedImage(int width, int height, bool* made, std::string* problem) {
    *made = false;
    if (!XShmQueryExtension(Out.display)) return XResult::kDone;
    XImage* image =
        XShmCreateImage(Out.display, Out.visual, static_cast<unsigned>(Out.depth), ZPixmap, nullptr,
                        &Out.segment, static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (image == nullptr) return XResult::kDone;
    const std::size_t bytes = static_cast<std::size_t>(image->bytes_per_line) * height;
    // Past the system's limits on shared memory, the plain image does the same work.
    Out.segment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (Out.segment.shmid < 0) {
        XDestroyImage(image);
        return XResult::kDone;
    }
    void* memory = shmat(Out.segment.shmid, nullptr, 0);
    if (memory == reinterpret_cast<void*>(-1)) {
        shmctl(Out.segment.shmid, IPC_RMID, nullptr);
        XDestroyImage(image);
        return XResult::kDone;
    }
    Out.segment.shmaddr = image->data = static_cast<char*>(memory);
    Out.segment.readOnly = False;

    BeginCheck();
    XShmAttach(Out.display, &Out.segment);
    const bool attached = EndCheck();
    // Marked for removal now, so that the segment goes when both sides have let go of it,
    // however the program ends.
    shmctl(Out.segment.shmid, IPC_RMID, nullptr);
    if (!attached) {
        XDestroyImage(image);
        shmdt(memory);
        // A server on another machine, or in another IPC namespace, cannot reach our memory and
        // says so with BadAccess: that display takes plain images. Any other refusal is a fault.
        if (Trapped.error_code == BadAccess) return XResult::kDone;
        return Refused("XShmAttach", problem);
    }
    Out.image = image;
    Out.shared = true;
    *made = true;
    return XResult::kDone;
}

bool MakePlainImage(int width, int height) {
    XImage* image =
        XCreateImage(Out.display, Out.visual, static_cast<unsigned>(Out.depth), ZPixmap, 0, nullptr,
                     static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
    if (image == nullptr) return false;
    // XDestroyImage frees it with the image.
    image->data =
        static_cast<char*>(std::malloc(static_cast<std::size_t>(image->bytes_per_line) * height));
    if (image->data == nullptr) {
        XDestroyImage(image);
        return false;
    }
    Out.image = image;
    Out.shared = false;
    return true;
}

// Called inside a check: the detach's error, if any, is the caller's to read.
void FreeImage() {
    if (Out.image == nullptr) return;
    if (Out.shared) {
        XShmDetach(Out.display, &Out.segment);
        XSync(Out.display, False);  // the server lets go of the segment before we do
        XDestroyImage(Out.image);   // the structure only: the pixels are the segment's
        shmdt(Out.segment.shmaddr);
    } else {
        XDestroyImage(Out.image);
    }
    Out.image = nullptr;
    Out.shared = false;
    Out.scaled.pixels = nullptr;
}

}  // namespace

XResult OpenOutput(const Options& options, std::string* problem) {
    const char* name = options.display.empty() ? nullptr : options.display.c_str();
    Out.display = XOpenDisplay(name);
    if (Out.display == nullptr) {
        *problem = std::string("cannot open display '") + XDisplayName(name) + "'";
        return XResult::kBadRequest;
    }
    XSetErrorHandler(OnXError);
    XSetIOErrorHandler(OnIOError);

    XResult result = XResult::kDone;
    switch (options.target) {
        case Target::kOwnWindow:
            result = MakeOwnWindow(problem);
            break;
        case Target::kRoot: {
            Window window = RootWindow(Out.display, DefaultScreen(Out.display));
            const char* named = std::getenv("XSCREENSAVER_WINDOW");
            if (named != nullptr && *named != '\0' && !ParseWindowId(named, &window)) {
                *problem = std::string("XSCREENSAVER_WINDOW is not a window id: '") + named + "'";
                return XResult::kBadRequest;
            }
            result = UseGivenWindow(window, problem);
            break;
        }
        case Target::kWindowId:
            result = UseGivenWindow(options.windowId, problem);
            break;
    }
    if (result != XResult::kDone) return result;
    BeginCheck();
    Out.gc = XCreateGC(Out.display, Out.window, 0, nullptr);
    if (!EndCheck()) return Refused("XCreateGC", problem);
    return XResult::kDone;
}

XResult SizeImage(std::string* problem) {
    BeginCheck();
    FreeImage();
    if (!EndCheck()) return Refused("XShmDetach", problem);
    const int width = std::max(Out.width, 1), height = std::max(Out.height, 1);
    bool made = false;
    const XResult result = MakeSharedImage(width, height, &made, problem);
    if (result != XResult::kDone) return result;
    if (!made && !MakePlainImage(width, height)) {
        *problem = "cannot make an image of the window's size (" + std::to_string(width) + "x" +
                   std::to_string(height) + ")";
        return XResult::kCannotDraw;
    }
    const XImage& image = *Out.image;
    const PixelFormat format{static_cast<std::uint32_t>(image.red_mask),
                             static_cast<std::uint32_t>(image.green_mask),
                             static_cast<std::uint32_t>(image.blue_mask), image.bits_per_pixel,
                             image.byte_order == MSBFirst};
    if (!PrepareScaledImage(Out.scaled, format, reinterpret_cast<std::uint8_t*>(image.data),
                            image.bytes_per_line, width, height)) {
        *problem = "the window's pixel format (" + std::to_string(image.bits_per_pixel) +
                   " bits a pixel) cannot show the picture";
        return XResult::kCannotDraw;
    }
    return XResult::kDone;
}

XResult ReadPointer(bool* read, int* x, int* y, std::string* problem) {
    Window root, child;
    int windowX = 0, windowY = 0;
    unsigned int buttons = 0;
    BeginCheck();
    // False when the pointer is on another screen: then there is no reading.
    *read = XQueryPointer(Out.display, Out.window, &root, &child, x, y, &windowX, &windowY,
                          &buttons) != False;
    // The reply has come, so no second round trip a frame is needed to learn of an error.
    if (!EndRepliedCheck()) return FailedOnWindow("XQueryPointer", problem);
    return XResult::kDone;
}

void RedrawWindow() {
    Out.scaled.wholeFrameDue = true;
}

namespace {

// A frame's fills, as the requests take them. Kept with the other buffers, so that a frame
// allocates nothing.
FrameChanges Changes;
XRectangle Rectangles[kMostFills];
static_assert(sizeof(XRectangle) == sizeof(Fill) && offsetof(XRectangle, x) == offsetof(Fill, x) &&
              offsetof(XRectangle, y) == offsetof(Fill, y) &&
              offsetof(XRectangle, width) == offsetof(Fill, width) &&
              offsetof(XRectangle, height) == offsetof(Fill, height));

void PutWhole() {
    const auto width = static_cast<unsigned>(Out.scaled.width);
    const auto height = static_cast<unsigned>(Out.scaled.height);
    if (Out.shared) {
        XShmPutImage(Out.display, Out.window, Out.gc, Out.image, 0, 0, 0, 0, width, height, False);
    } else {
        XPutImage(Out.display, Out.window, Out.gc, Out.image, 0, 0, 0, 0, width, height);
    }
}

// The server draws the changed pixels itself, a colour at a time: the program writes no image
// for such a frame, the server reads none, and it draws nothing around the pixels. The server
// pays for each rectangle instead, which at full HD about matches what it saves; the larger the
// window, the more the rectangles win. On a display without shared memory they are also a small
// fraction of the bytes.
void FillChanges() {
    std::memcpy(Rectangles, Changes.fills, static_cast<std::size_t>(Changes.count) * sizeof(Fill));
    for (std::int32_t g = 0; g < Changes.groupCount; ++g) {
        const FrameChanges::Group& group = Changes.groups[g];
        XSetForeground(Out.display, Out.gc, Out.scaled.pixelValues[group.index]);
        XFillRectangles(Out.display, Out.window, Out.gc, Rectangles + group.first, group.count);
    }
}

// The reply that tells that the server has handled the last frame's fills, awaited from the
// next frame on.
bool FillsPending = false;
xcb_get_input_focus_cookie_t FillsHandled{};

}  // namespace

XResult ShowFrame(FrameCanvas& canvas, std::string* problem) {
    ScaleFrame(Out.scaled, canvas, Changes);
    if (!Changes.whole && Changes.count == 0) return XResult::kDone;
    BeginCheck();
    if (!Changes.whole) {
        // Checked as a whole frame is, but the reply is read with the next frame, when it has
        // long come, instead of waking up for it now: the fills are the frame's last requests,
        // and nothing is sent before their check is done (CheckLastFrame).
        FillChanges();
        xcb_connection_t* connection = XGetXCBConnection(Out.display);
        FillsHandled = xcb_get_input_focus(connection);
        xcb_flush(connection);
        FillsPending = true;
        return XResult::kDone;
    }
    PutWhole();
    // Waiting for the server does two things: it has read the image before another whole frame
    // is written into it, and an error of the put comes back with the frame that made it.
    if (EndCheck()) return XResult::kDone;
    return FailedOnWindow(Out.shared ? "XShmPutImage" : "XPutImage", problem);
}

XResult CheckLastFrame(std::string* problem) {
    if (!FillsPending) return XResult::kDone;
    FillsPending = false;
    // Waits only if the server is slower than a frame. A broken connection is Xlib's to report:
    // it finds it when asked for what has arrived.
    std::free(xcb_get_input_focus_reply(XGetXCBConnection(Out.display), FillsHandled, nullptr));
    // Every error of the fills came before the reply: Xlib hands them to the trap now.
    XEventsQueued(Out.display, QueuedAfterReading);
    if (EndRepliedCheck()) return XResult::kDone;
    return FailedOnWindow("XFillRectangles", problem);
}

void CloseOutput() {
    if (Out.display == nullptr) return;
    BeginCheck();
    FreeImage();
    if (Out.gc != nullptr) XFreeGC(Out.display, Out.gc);
    if (Out.ownWindow && Out.window != 0) XDestroyWindow(Out.display, Out.window);
    if (Out.blankCursor != 0) XFreeCursor(Out.display, Out.blankCursor);
    if (Out.colormap != 0) XFreeColormap(Out.display, Out.colormap);
    EndCheck();
    XCloseDisplay(Out.display);
    Out = XOutput{};
}
