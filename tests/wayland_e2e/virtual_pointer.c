// A pointer for the end-to-end checks on a compositor that offers the virtual-pointer protocol
// (sway and the other wlroots compositors), which headless has no other way to move.
//
//     virtual_pointer                 reads one command a line on standard input
//     virtual_pointer COMMAND...      runs one command and ends
//
// Commands:
//     move DX DY              a relative motion of DX, DY pixels
//     to X Y WIDTH HEIGHT     the pointer to X, Y of an area of WIDTH x HEIGHT that the
//                             compositor maps onto its whole layout
//     button left|right       a press and a release
//
// Each command answers "ok" on standard output once the compositor has handled it, so a caller
// that reads the answer knows that the clients have their events. A bad command answers one line
// starting "error" and the next command is read; a lost compositor ends it with status 1.
//
// Reading commands keeps one virtual pointer for the whole run. A pointer made for each command
// would come and go, and with it the seat's pointer capability: a client would see the pointer
// enter anew every time instead of moving.
#include <linux/input-event-codes.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <wayland-client.h>

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

static struct zwlr_virtual_pointer_manager_v1* manager;

static void on_global(void* data, struct wl_registry* registry, uint32_t name,
                      const char* interface, uint32_t version) {
    (void)data;
    (void)version;
    if (strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
        manager = wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
    }
}

static void on_global_remove(void* data, struct wl_registry* registry, uint32_t name) {
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registry_listener = {on_global, on_global_remove};

static uint32_t now_ms(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (uint32_t)((uint64_t)now.tv_sec * 1000u + (uint64_t)now.tv_nsec / 1000000u);
}

// A whole number from text, or 0 with *ok cleared.
static long number(const char* text, int* ok) {
    char* end = NULL;
    long value = text ? strtol(text, &end, 10) : 0;
    if (!text || end == text || *end != '\0') *ok = 0;
    return value;
}

// Sends one command's requests; returns NULL, or what is wrong with the command.
static const char* send_command(struct zwlr_virtual_pointer_v1* pointer, int count, char** words) {
    int ok = 1;
    if (count == 3 && strcmp(words[0], "move") == 0) {
        long dx = number(words[1], &ok), dy = number(words[2], &ok);
        if (!ok) return "move takes two whole numbers";
        zwlr_virtual_pointer_v1_motion(pointer, now_ms(), wl_fixed_from_int((int32_t)dx),
                                       wl_fixed_from_int((int32_t)dy));
    } else if (count == 5 && strcmp(words[0], "to") == 0) {
        long x = number(words[1], &ok), y = number(words[2], &ok);
        long width = number(words[3], &ok), height = number(words[4], &ok);
        if (!ok || x < 0 || y < 0 || width <= 0 || height <= 0) {
            return "to takes X Y WIDTH HEIGHT, whole numbers, the size above 0";
        }
        zwlr_virtual_pointer_v1_motion_absolute(pointer, now_ms(), (uint32_t)x, (uint32_t)y,
                                                (uint32_t)width, (uint32_t)height);
    } else if (count == 2 && strcmp(words[0], "button") == 0) {
        uint32_t button;
        if (strcmp(words[1], "left") == 0) {
            button = BTN_LEFT;
        } else if (strcmp(words[1], "right") == 0) {
            button = BTN_RIGHT;
        } else {
            return "button takes left or right";
        }
        zwlr_virtual_pointer_v1_button(pointer, now_ms(), button, WL_POINTER_BUTTON_STATE_PRESSED);
        zwlr_virtual_pointer_v1_frame(pointer);
        zwlr_virtual_pointer_v1_button(pointer, now_ms(), button, WL_POINTER_BUTTON_STATE_RELEASED);
    } else {
        return "unknown command (move DX DY, to X Y WIDTH HEIGHT, button left|right)";
    }
    zwlr_virtual_pointer_v1_frame(pointer);
    return NULL;
}

// Runs a command and answers it; returns 0 unless the compositor is gone.
static int run(struct wl_display* display, struct zwlr_virtual_pointer_v1* pointer, int count,
               char** words) {
    const char* problem = send_command(pointer, count, words);
    if (problem) {
        printf("error: %s\n", problem);
    } else if (wl_display_roundtrip(display) < 0) {
        fprintf(stderr, "virtual_pointer: the compositor is gone\n");
        return -1;
    } else {
        printf("ok\n");
    }
    fflush(stdout);
    return 0;
}

int main(int argc, char** argv) {
    struct wl_display* display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "virtual_pointer: no Wayland display (WAYLAND_DISPLAY is %s)\n",
                getenv("WAYLAND_DISPLAY") ? getenv("WAYLAND_DISPLAY") : "not set");
        return 1;
    }
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    if (wl_display_roundtrip(display) < 0 || !manager) {
        fprintf(stderr, "virtual_pointer: the compositor offers no virtual pointer\n");
        return 1;
    }
    struct zwlr_virtual_pointer_v1* pointer =
        zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, NULL);

    int status = 0;
    if (argc > 1) {
        status = run(display, pointer, argc - 1, argv + 1);
    } else {
        char line[256];
        while (status == 0 && fgets(line, sizeof line, stdin)) {
            char* words[8];
            int count = 0;
            for (char* word = strtok(line, " \t\r\n"); word && count < 8;
                 word = strtok(NULL, " \t\r\n")) {
                words[count++] = word;
            }
            if (count > 0) status = run(display, pointer, count, words);
        }
    }
    if (status != 0) return 1;
    zwlr_virtual_pointer_v1_destroy(pointer);
    zwlr_virtual_pointer_manager_v1_destroy(manager);
    wl_registry_destroy(registry);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
