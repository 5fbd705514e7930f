#include "x11/x_output.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdio>
#include <cstdlib>

#include "figures/layout.h"

XOutput Out;
int LastXError = 0;

namespace {

int StoreXError(::Display*, XErrorEvent* error) {
    if (LastXError == 0) LastXError = error->error_code;
    return 0;
}

bool DrawableVisual(const Visual* visual) {
    return visual->c_class == TrueColor || visual->c_class == DirectColor;
}

// An 800 x 600 window titled "Mizuvane" that the user can close, with the cursor hidden as the
// screen saver hides it.
bool MakeOwnWindow(std::string* problem) {
    ::Display* d = Out.display;
    const int screen = DefaultScreen(d);
    const Window root = RootWindow(d, screen);
    Out.visual = DefaultVisual(d, screen);
    Out.depth = DefaultDepth(d, screen);
    Colormap colormap = DefaultColormap(d, screen);
    if (!DrawableVisual(Out.visual)) {
        XVisualInfo info;
        if (!XMatchVisualInfo(d, screen, 24, TrueColor, &info)) {
            *problem = "the display has no true-colour visual";
            return false;
        }
        Out.visual = info.visual;
        Out.depth = info.depth;
        Out.colormap = colormap = XCreateColormap(d, root, Out.visual, AllocNone);
    }

    XSetWindowAttributes attributes{};
    attributes.background_pixel = 0;  // black in every true-colour visual
    attributes.border_pixel = 0;
    attributes.colormap = colormap;
    attributes.event_mask =
        KeyPressMask | ButtonPressMask | PointerMotionMask | StructureNotifyMask;
    Out.window = XCreateWindow(d, root, 0, 0, kScreenWidth, kScreenHeight, 0, Out.depth,
                               InputOutput, Out.visual,
                               CWBackPixel | CWBorderPixel | CWColormap | CWEventMask, &attributes);
    Out.ownWindow = true;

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
    return true;
}

// XScreenSaver's window or another program's: drawn into, never changed, never destroyed.
bool UseGivenWindow(Window window, std::string* problem, bool* badRequest) {
    XWindowAttributes attributes;
    LastXError = 0;
    if (XGetWindowAttributes(Out.display, window, &attributes) == 0 || LastXError != 0) {
        char text[64];
        std::snprintf(text, sizeof text, "no window 0x%lx on the display", window);
        *problem = text;
        *badRequest = true;
        return false;
    }
    if (!DrawableVisual(attributes.visual)) {
        *problem = "the window's visual is not true-colour";
        return false;
    }
    Out.window = window;
    Out.visual = attributes.visual;
    Out.depth = attributes.depth;
    // Only its size: the window's owner keeps the input.
    XSelectInput(Out.display, window, StructureNotifyMask);
    return true;
}

bool MakeSharedImage(int width, int height) {
    if (!XShmQueryExtension(Out.display)) return false;
    XImage* image =
        XShmCreateImage(Out.display, Out.visual, static_cast<unsigned>(Out.depth), ZPixmap, nullptr,
                        &Out.segment, static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (image == nullptr) return false;
    const std::size_t bytes = static_cast<std::size_t>(image->bytes_per_line) * height;
    Out.segment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (Out.segment.shmid < 0) {
        XDestroyImage(image);
        return false;
    }
    void* memory = shmat(Out.segment.shmid, nullptr, 0);
    if (memory == reinterpret_cast<void*>(-1)) {
        shmctl(Out.segment.shmid, IPC_RMID, nullptr);
        XDestroyImage(image);
        return false;
    }
    Out.segment.shmaddr = image->data = static_cast<char*>(memory);
    Out.segment.readOnly = False;

    // A display on another machine, or in another IPC namespace, refuses the attach.
    LastXError = 0;
    XShmAttach(Out.display, &Out.segment);
    XSync(Out.display, False);
    // Marked for removal now, so that the segment goes when both sides have let go of it,
    // however the program ends.
    shmctl(Out.segment.shmid, IPC_RMID, nullptr);
    if (LastXError != 0) {
        LastXError = 0;
        XDestroyImage(image);
        shmdt(memory);
        return false;
    }
    Out.image = image;
    Out.shared = true;
    return true;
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

void FreeImage() {
    if (Out.image == nullptr) return;
    if (Out.shared) {
        XShmDetach(Out.display, &Out.segment);
        XSync(Out.display, False);
        XDestroyImage(Out.image);  // the structure only: the pixels are the segment's
        shmdt(Out.segment.shmaddr);
    } else {
        XDestroyImage(Out.image);
    }
    Out.image = nullptr;
    Out.shared = false;
    Out.scaled.pixels = nullptr;
}

}  // namespace

bool OpenOutput(const Options& options, std::string* problem, bool* badRequest) {
    *badRequest = false;
    Out.display = XOpenDisplay(nullptr);
    if (Out.display == nullptr) {
        const char* name = std::getenv("DISPLAY");
        *problem = std::string("cannot open display '") + (name ? name : "") + "'";
        *badRequest = true;
        return false;
    }
    XSetErrorHandler(StoreXError);

    bool ready = false;
    switch (options.target) {
        case Target::kOwnWindow:
            ready = MakeOwnWindow(problem);
            break;
        case Target::kRoot: {
            Window window = RootWindow(Out.display, DefaultScreen(Out.display));
            const char* named = std::getenv("XSCREENSAVER_WINDOW");
            if (named != nullptr && *named != '\0' && !ParseWindowId(named, &window)) {
                *problem = std::string("XSCREENSAVER_WINDOW is not a window id: '") + named + "'";
                *badRequest = true;
                return false;
            }
            ready = UseGivenWindow(window, problem, badRequest);
            break;
        }
        case Target::kWindowId:
            ready = UseGivenWindow(options.windowId, problem, badRequest);
            break;
    }
    if (!ready) return false;
    Out.gc = XCreateGC(Out.display, Out.window, 0, nullptr);
    return true;
}

bool SizeImage(int width, int height, std::string* problem) {
    FreeImage();
    if (width < 1) width = 1;
    if (height < 1) height = 1;
    if (!MakeSharedImage(width, height) && !MakePlainImage(width, height)) {
        *problem = "cannot make an image of the window's size";
        return false;
    }
    const XImage& image = *Out.image;
    const PixelFormat format{static_cast<std::uint32_t>(image.red_mask),
                             static_cast<std::uint32_t>(image.green_mask),
                             static_cast<std::uint32_t>(image.blue_mask), image.bits_per_pixel,
                             image.byte_order == MSBFirst};
    if (!PrepareScaledImage(Out.scaled, format, reinterpret_cast<std::uint8_t*>(image.data),
                            image.bytes_per_line, width, height)) {
        *problem = "cannot draw in the window's pixel format (" +
                   std::to_string(image.bits_per_pixel) + " bits a pixel)";
        return false;
    }
    return true;
}

void ShowFrame(const std::uint8_t* frame) {
    ScaleFrame(Out.scaled, frame);
    const auto width = static_cast<unsigned>(Out.scaled.width);
    const auto height = static_cast<unsigned>(Out.scaled.height);
    if (Out.shared) {
        XShmPutImage(Out.display, Out.window, Out.gc, Out.image, 0, 0, 0, 0, width, height, False);
    } else {
        XPutImage(Out.display, Out.window, Out.gc, Out.image, 0, 0, 0, 0, width, height);
    }
    // The server has read the image before the next frame is written into it.
    XSync(Out.display, False);
}

void CloseOutput() {
    if (Out.display == nullptr) return;
    FreeImage();
    if (Out.gc != nullptr) XFreeGC(Out.display, Out.gc);
    if (Out.ownWindow) XDestroyWindow(Out.display, Out.window);
    if (Out.blankCursor != 0) XFreeCursor(Out.display, Out.blankCursor);
    if (Out.colormap != 0) XFreeColormap(Out.display, Out.colormap);
    XCloseDisplay(Out.display);
    Out = XOutput{};
}
