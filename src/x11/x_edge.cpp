#include "x11/x_edge.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/Xproto.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/shmproto.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "figures/layout.h"

namespace {

// Where memory is shared, two images: the server reads one (its completion event has not come)
// while the next frame is written into the other, with no wait for the server in a frame. A plain
// image's pixels travel in the requests themselves, so one is enough and it is never busy.
constexpr int kImages = 2;

struct Image {
    XImage* image = nullptr;
    XShmSegmentInfo segment{};
    bool busy = false;  // put, and the server not yet done with it
    ScaledPicture scaled;
};

struct XState {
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
    Image images[kImages];
    int imageCount = 0;
    bool shared = false;  // the images live in shared memory segments
    int shmOpcode = 0;    // MIT-SHM's request code, and the type of its completion event
    int completionType = -1;
    std::int64_t windowShows = kNoFrame;  // the frame that the window shows
    Showing showing;
};

Options Given;
XState X;

// Every group of requests that can fail is checked where it is made: the handler keeps the
// group's first error, the server is waited for, and Judge decides what the error means.
bool Trapping = false;
XErrorEvent Trapped{};  // error_code 0: none
// A frame's puts are not waited for: an error that comes for one is kept here and judged by the
// next poll, as the events that come with it are.
XErrorEvent PutFailed{};

// "X_CreateWindow failed: BadValue (integer parameter out of range for operation)". The core
// requests have their names in Xlib's error database; an extension's are named by the caller.
std::string Describe(const char* request, const XErrorEvent& error) {
    char name[64];
    std::snprintf(name, sizeof name, "%s", request);
    if (error.request_code < 128) {
        const std::string code = std::to_string(error.request_code);
        XGetErrorDatabaseText(X.display, "XRequest", code.c_str(), request, name, sizeof name);
    }
    char text[160];
    XGetErrorText(X.display, error.error_code, text, sizeof text);
    return std::string(name) + " failed: " + text;
}

bool IsPut(const XErrorEvent& error) {
    return error.request_code == X_PutImage ||
           (X.shmOpcode != 0 && error.request_code == X.shmOpcode &&
            error.minor_code == X_ShmPutImage);
}

int OnXError(::Display*, XErrorEvent* error) {
    if (Trapping) {
        if (Trapped.error_code == 0) Trapped = *error;
        return 0;
    }
    if (IsPut(*error)) {
        if (PutFailed.error_code == 0) PutFailed = *error;
        return 0;
    }
    // A request that no check covers: a fault of the program, not of the display.
    std::fprintf(stderr, "mizuvane: %s\n", Describe("a request", *error).c_str());
    std::exit(kExitFailed);
}

// The server has gone or the connection broke: Xlib cannot go on, and the handler must not
// return. One line, as for any other failure, in place of Xlib's own report.
int OnIOError(::Display*) {
    std::fputs("mizuvane: lost the connection to the X server\n", stderr);
    std::_Exit(kExitFailed);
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
    XSync(X.display, False);
    return EndRepliedCheck();
}

// What the group's error means. Our given window destroyed under us is the end of the run, not
// a failure of it: the daemon or program that gave it is done with us. Anything else is a
// request that the display refused.
Step Judge(const char* request, std::string* problem) {
    const bool gone = Trapped.error_code == BadWindow || Trapped.error_code == BadDrawable;
    if (gone && X.window != 0 && Trapped.resourceid == X.window) return Step::kEnded;
    *problem = Describe(request, Trapped);
    return Step::kFailed;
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
Step MakeOwnWindow(std::string* problem) {
    ::Display* d = X.display;
    const int screen = DefaultScreen(d);
    const Window root = RootWindow(d, screen);
    X.visual = DefaultVisual(d, screen);
    X.depth = DefaultDepth(d, screen);
    Colormap colormap = DefaultColormap(d, screen);
    if (!ShowsThePicture(X.visual, X.depth)) {
        XVisualInfo info;
        if (!XMatchVisualInfo(d, screen, 24, TrueColor, &info) &&
            !XMatchVisualInfo(d, screen, 16, TrueColor, &info)) {
            *problem = VisualProblem("the display's", X.visual, X.depth) + ", and it has none";
            return Step::kFailed;
        }
        X.visual = info.visual;
        X.depth = info.depth;
        BeginCheck();
        X.colormap = colormap = XCreateColormap(d, root, X.visual, AllocNone);
        if (!EndCheck()) return Judge("XCreateColormap", problem);
    }

    BeginCheck();
    XSetWindowAttributes attributes{};
    attributes.background_pixel = 0;  // black in every true-colour visual
    attributes.border_pixel = 0;
    attributes.colormap = colormap;
    attributes.event_mask =
        KeyPressMask | ButtonPressMask | PointerMotionMask | StructureNotifyMask | ExposureMask;
    X.window =
        XCreateWindow(d, root, 0, 0, kScreenWidth, kScreenHeight, 0, X.depth, InputOutput, X.visual,
                      CWBackPixel | CWBorderPixel | CWColormap | CWEventMask, &attributes);
    X.ownWindow = true;
    X.width = kScreenWidth;
    X.height = kScreenHeight;

    char name[] = "mizuvane";
    char className[] = "Mizuvane";
    XClassHint hint{name, className};
    XSetClassHint(d, X.window, &hint);
    XStoreName(d, X.window, "Mizuvane");
    X.protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    X.deleteWindow = XInternAtom(d, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(d, X.window, &X.deleteWindow, 1);

    const char empty[1] = {0};
    const Pixmap blank = XCreateBitmapFromData(d, X.window, empty, 1, 1);
    XColor black{};
    X.blankCursor = XCreatePixmapCursor(d, blank, blank, &black, &black, 0, 0);
    XFreePixmap(d, blank);
    XDefineCursor(d, X.window, X.blankCursor);

    XMapWindow(d, X.window);
    if (!EndCheck()) return Judge("XCreateWindow", problem);
    return Step::kGoOn;
}

// XScreenSaver's window or another program's: drawn into, never changed, never destroyed.
Step UseGivenWindow(Window window, std::string* problem) {
    // Its size and its exposures only: the window's owner keeps the input. Selected before its
    // size is read, so that no later change of it is missed.
    BeginCheck();
    XSelectInput(X.display, window, StructureNotifyMask | ExposureMask);
    XWindowAttributes attributes;
    const Status read = XGetWindowAttributes(X.display, window, &attributes);
    if (!EndCheck() || read == 0) {
        char text[64];
        std::snprintf(text, sizeof text, "no window 0x%lx on the display", window);
        *problem = text;
        if (Trapped.error_code != 0) {
            *problem += " (" + Describe("XGetWindowAttributes", Trapped) + ")";
        }
        return Trapped.error_code == 0 || Trapped.error_code == BadWindow ? Step::kMisused
                                                                          : Step::kFailed;
    }
    if (attributes.c_class == InputOnly) {
        *problem = "the window is input-only: nothing can be drawn in it";
        return Step::kFailed;
    }
    if (!ShowsThePicture(attributes.visual, attributes.depth)) {
        *problem = VisualProblem("the window's", attributes.visual, attributes.depth);
        return Step::kFailed;
    }
    X.window = window;
    X.visual = attributes.visual;
    X.depth = attributes.depth;
    X.width = attributes.width;
    X.height = attributes.height;
    return Step::kGoOn;
}

// A shared image of the window's size where the display and the system allow one, else false:
// then plain images carry the pixels in the requests themselves, as on a display that is on
// another machine.
bool MakeSharedImage(Image& made, int width, int height) {
    XImage* image =
        XShmCreateImage(X.display, X.visual, static_cast<unsigned>(X.depth), ZPixmap, nullptr,
                        &made.segment, static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (image == nullptr) return false;
    const std::size_t bytes = static_cast<std::size_t>(image->bytes_per_line) * height;
    // Past the system's limits on shared memory, the plain image does the same work.
    made.segment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (made.segment.shmid < 0) {
        XDestroyImage(image);
        return false;
    }
    void* memory = shmat(made.segment.shmid, nullptr, 0);
    // Marked for removal before the server is asked to attach it (Linux lets a segment that is
    // still attached be attached again), so that it goes when both sides have let go of it,
    // however the program ends: even stopped while it waits for the server's answer.
    shmctl(made.segment.shmid, IPC_RMID, nullptr);
    if (memory == reinterpret_cast<void*>(-1)) {
        XDestroyImage(image);
        return false;
    }
    made.segment.shmaddr = image->data = static_cast<char*>(memory);
    made.segment.readOnly = False;

    BeginCheck();
    XShmAttach(X.display, &made.segment);
    if (!EndCheck()) {
        // A server on another machine or in another IPC namespace cannot reach our memory; one
        // that refuses it for any other reason can still take plain images.
        XDestroyImage(image);
        shmdt(memory);
        return false;
    }
    made.image = image;
    return true;
}

bool MakePlainImage(Image& made, int width, int height) {
    XImage* image =
        XCreateImage(X.display, X.visual, static_cast<unsigned>(X.depth), ZPixmap, 0, nullptr,
                     static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
    if (image == nullptr) return false;
    // XDestroyImage frees it with the image.
    image->data =
        static_cast<char*>(std::malloc(static_cast<std::size_t>(image->bytes_per_line) * height));
    if (image->data == nullptr) {
        XDestroyImage(image);
        return false;
    }
    made.image = image;
    return true;
}

// Called inside a check: the detach's error, if any, is the caller's to read. The server lets go
// of the segments before we do; a put it has not finished yet comes before the detach.
void FreeImages() {
    for (int i = 0; i < X.imageCount; ++i) {
        if (X.shared) XShmDetach(X.display, &X.images[i].segment);
    }
    if (X.shared && X.imageCount > 0) XSync(X.display, False);
    for (int i = 0; i < X.imageCount; ++i) {
        Image& image = X.images[i];
        XDestroyImage(image.image);  // with a segment, the structure only
        if (X.shared) shmdt(image.segment.shmaddr);
        image = Image{};
    }
    X.imageCount = 0;
    X.shared = false;
}

// Images of the window's size, black, that frames are scaled into (at start and on every
// resize): two shared ones where the server can reach our memory (one, where the system's limits
// allow no more), else one plain image.
Step SizeImages(std::string* problem) {
    BeginCheck();
    FreeImages();
    if (!EndCheck()) return Judge("XShmDetach", problem);
    const int width = std::max(X.width, 1), height = std::max(X.height, 1);
    *problem = SizeProblem("the window's", width, height);
    if (!problem->empty()) return Step::kFailed;
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    if (X.shmOpcode != 0) {
        while (X.imageCount < kImages && MakeSharedImage(X.images[X.imageCount], width, height)) {
            ++X.imageCount;
        }
        X.shared = X.imageCount > 0;
    }
    if (X.imageCount == 0) {
        if (!MakePlainImage(X.images[0], width, height)) {
            *problem = "cannot make an image of the window's size (" + size + ")";
            return Step::kFailed;
        }
        X.imageCount = 1;
    }
    for (int i = 0; i < X.imageCount; ++i) {
        const XImage& image = *X.images[i].image;
        const PixelFormat format{static_cast<std::uint32_t>(image.red_mask),
                                 static_cast<std::uint32_t>(image.green_mask),
                                 static_cast<std::uint32_t>(image.blue_mask), image.bits_per_pixel,
                                 image.byte_order == MSBFirst};
        if (!PrepareScaledPicture(X.images[i].scaled, format,
                                  reinterpret_cast<std::uint8_t*>(image.data), image.bytes_per_line,
                                  width, height)) {
            *problem = "the window's pixel format (" + std::to_string(image.bits_per_pixel) +
                       " bits a pixel) cannot show the picture";
            return Step::kFailed;
        }
    }
    // New images: the next frame goes whole.
    X.windowShows = kNoFrame;
    return Step::kGoOn;
}

Step Open(std::string* problem) {
    const char* name = Given.display.empty() ? nullptr : Given.display.c_str();
    X.display = XOpenDisplay(name);
    if (X.display == nullptr) {
        *problem = std::string("cannot open display '") + XDisplayName(name) + "'";
        return Step::kMisused;
    }
    XSetErrorHandler(OnXError);
    XSetIOErrorHandler(OnIOError);

    Step step = Step::kGoOn;
    switch (Given.target) {
        case Target::kOwnWindow:
            step = MakeOwnWindow(problem);
            break;
        case Target::kRoot: {
            Window window = RootWindow(X.display, DefaultScreen(X.display));
            const char* named = std::getenv("XSCREENSAVER_WINDOW");
            if (named != nullptr && *named != '\0' && !ParseWindowId(named, &window)) {
                *problem = std::string("XSCREENSAVER_WINDOW is not a window id: '") + named + "'";
                return Step::kMisused;
            }
            step = UseGivenWindow(window, problem);
            break;
        }
        case Target::kWindowId:
            step = UseGivenWindow(Given.windowId, problem);
            break;
    }
    if (step != Step::kGoOn) return step;
    BeginCheck();
    X.gc = XCreateGC(X.display, X.window, 0, nullptr);
    if (!EndCheck()) return Judge("XCreateGC", problem);
    int event = 0, error = 0;
    if (XQueryExtension(X.display, "MIT-SHM", &X.shmOpcode, &event, &error) &&
        XShmQueryExtension(X.display)) {
        X.completionType = event + ShmCompletion;
    } else {
        X.shmOpcode = 0;
    }
    return SizeImages(problem);
}

Press PressOf(unsigned int button) {
    switch (button) {
        case Button1:
            return Press::kLeftButton;
        case Button3:
            return Press::kRightButton;
        default:
            return Press::kOtherButton;
    }
}

// Input ends the program only in its own window; there the pointer is watched as the Windows
// saver watches it, by the core's movement rule.
Step Poll(bool* pointerMoved, std::string* problem) {
    const bool own = Given.target == Target::kOwnWindow;
    bool resized = false;
    while (XPending(X.display) > 0) {
        XEvent event;
        XNextEvent(X.display, &event);
        if (event.type == X.completionType) {
            // The server has read a frame's image: it may be written again.
            const auto& done = reinterpret_cast<const XShmCompletionEvent&>(event);
            for (int i = 0; i < X.imageCount; ++i) {
                if (X.images[i].segment.shmseg == done.shmseg) X.images[i].busy = false;
            }
            continue;
        }
        switch (event.type) {
            case KeyPress:
                if (own && PressEnds(Press::kKey)) return Step::kEnded;
                break;
            case ButtonPress:
                if (own && PressEnds(PressOf(event.xbutton.button))) return Step::kEnded;
                break;
            case MotionNotify:
                if (own) *pointerMoved = true;
                break;
            case ClientMessage:
                if (own && event.xclient.message_type == X.protocols &&
                    static_cast<Atom>(event.xclient.data.l[0]) == X.deleteWindow) {
                    return Step::kEnded;
                }
                break;
            case Expose:
                // The server lost part of the window: all of it goes with the next frame.
                if (event.xexpose.window == X.window) X.windowShows = kNoFrame;
                break;
            case DestroyNotify:
                if (event.xdestroywindow.window == X.window) {
                    X.window = 0;
                    X.ownWindow = false;
                    return Step::kEnded;
                }
                break;
            case ConfigureNotify:
                if (event.xconfigure.window == X.window &&
                    (event.xconfigure.width != X.width || event.xconfigure.height != X.height)) {
                    X.width = event.xconfigure.width;
                    X.height = event.xconfigure.height;
                    resized = true;
                }
                break;
            default:
                break;
        }
    }
    if (PutFailed.error_code != 0) {
        Trapped = PutFailed;
        PutFailed = XErrorEvent{};
        return Judge(X.shared ? "XShmPutImage" : "XPutImage", problem);
    }
    return resized ? SizeImages(problem) : Step::kGoOn;
}

// The pointer's place on the screen, read through our own window; none when the pointer is on
// another screen.
Step ReadPointer(bool* read, std::int32_t* x, std::int32_t* y, std::string* problem) {
    Window root, child;
    int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
    unsigned int buttons = 0;
    BeginCheck();
    *read = XQueryPointer(X.display, X.window, &root, &child, &rootX, &rootY, &windowX, &windowY,
                          &buttons) != False;
    // The reply has come, so no second round trip is needed to learn of an error.
    if (!EndRepliedCheck()) return Judge("XQueryPointer", problem);
    *x = rootX;
    *y = rootY;
    return Step::kGoOn;
}

// The free image that holds the newest frame, the fewest changes to write; none while the server
// still reads every image (the window keeps its frame a little longer).
std::span<Showing> Pictures() {
    Image* best = nullptr;
    for (int i = 0; i < X.imageCount; ++i) {
        Image& image = X.images[i];
        if (!image.busy && (best == nullptr || image.scaled.holds > best->scaled.holds)) {
            best = &image;
        }
    }
    if (best == nullptr) return {};
    X.showing = Showing{&best->scaled, X.windowShows, best};
    return {&X.showing, 1};
}

// One put of each damaged rectangle, not waited for: a shared image's last put asks for the
// server's completion event, which frees the image; an error comes with the events.
Step Present(const Showing& showing, const Damage& damage, std::string*) {
    Image& image = *static_cast<Image*>(showing.owner);
    if (damage.count == 0) return Step::kGoOn;
    for (std::int32_t i = 0; i < damage.count; ++i) {
        const PixelRect& r = damage.rects[i];
        const auto width = static_cast<unsigned>(r.width);
        const auto height = static_cast<unsigned>(r.height);
        if (X.shared) {
            const Bool last = i == damage.count - 1 ? True : False;
            XShmPutImage(X.display, X.window, X.gc, image.image, r.x, r.y, r.x, r.y, width, height,
                         last);
        } else {
            XPutImage(X.display, X.window, X.gc, image.image, r.x, r.y, r.x, r.y, width, height);
        }
    }
    image.busy = X.shared;
    X.windowShows = image.scaled.holds;
    return Step::kGoOn;
}

Step Wait(const FrameClock& clock, std::string*) {
    // Flushing reads what the server has sent too: events that Xlib holds already would not
    // wake the wait, so it looks at them after the flush.
    XFlush(X.display);
    if (XEventsQueued(X.display, QueuedAlready) > 0) return Step::kGoOn;
    // In its own window input ends the run, so the connection is watched. As a display mode,
    // what the server sends (each frame's completion, a resize, an exposure, the window's end)
    // waits for the next frame's poll: that spares a wake-up a frame for the completion alone.
    const bool own = Given.target == Target::kOwnWindow;
    WaitForEvents(own ? ConnectionNumber(X.display) : -1, clock);
    return Step::kGoOn;
}

void Close() {
    if (X.display == nullptr) return;
    BeginCheck();
    FreeImages();
    if (X.gc != nullptr) XFreeGC(X.display, X.gc);
    if (X.ownWindow && X.window != 0) XDestroyWindow(X.display, X.window);
    if (X.blankCursor != 0) XFreeCursor(X.display, X.blankCursor);
    if (X.colormap != 0) XFreeColormap(X.display, X.colormap);
    EndCheck();
    XCloseDisplay(X.display);
    X = XState{};
    PutFailed = XErrorEvent{};
}

const Edge kXEdge{Open, Poll, ReadPointer, Pictures, Present, Wait, Close};
const Edge kXDisplayMode{Open, Poll, nullptr, Pictures, Present, Wait, Close};

}  // namespace

const Edge& XEdge(const Options& options) {
    Given = options;
    // As a display mode the daemon watches the input.
    return options.target == Target::kOwnWindow ? kXEdge : kXDisplayMode;
}
