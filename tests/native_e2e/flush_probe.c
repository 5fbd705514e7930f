/* Loaded into the program (LD_PRELOAD) by check_flush.py. On the program's tenth XFlush it has
 * the server send the program's own window a WM_DELETE_WINDOW message, waits until that has
 * reached the program's socket, and lets the flush go on: the flush reads it into Xlib's queue.
 * Then it watches the program's waits: one that sits out its whole timeout with the message
 * already read is the fault, an event left waiting for the next frame. The word "late" or
 * "prompt" goes to the file FLUSH_PROBE_OUT names. */
#define _GNU_SOURCE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int flushes;
static int sent; /* the message is in the program's socket, or read */
static int late; /* a wait timed out after it */

static void Report(const char* word) {
    const char* path = getenv("FLUSH_PROBE_OUT");
    FILE* out = path != NULL ? fopen(path, "w") : NULL;
    if (out == NULL) return;
    fputs(word, out);
    fclose(out);
}

/* The window titled "Mizuvane" among the root's children. */
static Window FindWindow(Display* other) {
    Window root = DefaultRootWindow(other), parent, *children = NULL, found = 0;
    unsigned int count = 0;
    if (!XQueryTree(other, root, &root, &parent, &children, &count)) return 0;
    for (unsigned int i = 0; i < count && found == 0; ++i) {
        char* name = NULL;
        if (XFetchName(other, children[i], &name) && name != NULL) {
            if (strcmp(name, "Mizuvane") == 0) found = children[i];
            XFree(name);
        }
    }
    if (children != NULL) XFree(children);
    return found;
}

static void SendClose(Display* program) {
    Display* other = XOpenDisplay(NULL);
    if (other == NULL) return;
    const Window window = FindWindow(other);
    if (window != 0) {
        XEvent event;
        memset(&event, 0, sizeof event);
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(other, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = (long)XInternAtom(other, "WM_DELETE_WINDOW", False);
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(other, window, False, NoEventMask, &event);
        XSync(other, False);
        /* The server has sent it on: wait until it is in the program's socket. */
        struct pollfd socket = {ConnectionNumber(program), POLLIN, 0};
        int (*real_poll)(struct pollfd*, nfds_t, int);
        *(void**)&real_poll = dlsym(RTLD_NEXT, "poll");
        real_poll(&socket, 1, 2000);
        sent = 1;
    }
    XCloseDisplay(other);
}

int XFlush(Display* display) {
    int (*real)(Display*);
    *(void**)&real = dlsym(RTLD_NEXT, "XFlush");
    if (++flushes == 10) SendClose(display);
    return real(display);
}

int ppoll(struct pollfd* fds, nfds_t count, const struct timespec* timeout, const sigset_t* mask) {
    int (*real)(struct pollfd*, nfds_t, const struct timespec*, const sigset_t*);
    *(void**)&real = dlsym(RTLD_NEXT, "ppoll");
    const int ready = real(fds, count, timeout, mask);
    if (sent && ready == 0 && timeout != NULL && (timeout->tv_sec > 0 || timeout->tv_nsec > 0)) {
        late = 1;
    }
    return ready;
}

__attribute__((destructor)) static void Done(void) {
    Report(!sent ? "unsent" : late ? "late" : "prompt");
}
