// What the Wayland edge knows, shared by its two files (outputs and buffers; the seat): one plain
// struct per output and per seat. Listeners only record what came into them; the edge's calls act
// on it. Listeners are set by member name, each with the events of the version bound and no more
// (a later one never comes): a libwayland that adds events to an interface builds them as it is.
#pragma once

#include <wayland-client.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "native/run_loop.h"
#include "native/scaling.h"

struct zwlr_layer_shell_v1;
struct zwlr_layer_surface_v1;
struct xdg_wm_base;
struct xdg_surface;
struct xdg_toplevel;

// Two buffers to an output: the compositor holds one while the next is written. When neither is
// free, the output skips the frame.
inline constexpr int kBuffersPerOutput = 2;

struct Buffer {
    wl_buffer* buffer = nullptr;
    bool busy = false;     // attached and not yet released: never written
    ScaledPicture scaled;  // on the buffer's memory, XRGB8888
};

// What the compositor tells of an output.
struct OutputState {
    std::int32_t x = 0, y = 0;                   // its place (wl_output.geometry)
    std::int32_t modeWidth = 0, modeHeight = 0;  // its current mode, in its pixels
    std::int32_t scale = 1;                      // its scale
};

struct Output {
    // The output as the compositor describes it.
    std::uint32_t name = 0;  // its registry name
    std::uint32_t version = 0;
    wl_output* output = nullptr;
    // A description comes as several events and holds from its done: until then a change of
    // scale, say, would be taken with the old mode.
    OutputState told;        // as the events since the last done tell it
    OutputState state;       // as of the last done: what the edge acts on
    bool described = false;  // its first done has come (version 1: its first event)
    bool removed = false;    // its global went

    // Its surface: a layer surface, or an xdg toplevel made full-screen on it.
    wl_surface* surface = nullptr;
    zwlr_layer_surface_v1* layer = nullptr;
    xdg_surface* xdgSurface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    // The compositor closed the layer surface: it is freed, and another is made when the
    // output is described again (its next done), which clears `dismissed`.
    bool closed = false;
    bool dismissed = false;
    // A configure to acknowledge, with the size that it gives (0: ours to choose).
    bool configurePending = false;
    std::uint32_t configureSerial = 0;
    std::int32_t pendingWidth = 0, pendingHeight = 0;
    // The size configured, in the compositor's logical pixels, and the scale of the buffers made
    // for it (0: none made yet).
    std::int32_t width = 0, height = 0;
    std::int32_t bufferScale = 0;
    wl_callback* frame = nullptr;  // asked and not yet come: the output skips frames

    // The buffers, in one shared-memory mapping.
    void* memory = nullptr;
    std::size_t memoryBytes = 0;
    Buffer buffers[kBuffersPerOutput];
    // The frame that the surface shows (the buffers' pixels may hold an older one): its damage
    // is what differs from it.
    std::int64_t shown = kNoFrame;
};

struct Seat {
    std::uint32_t name = 0;
    wl_seat* seat = nullptr;
    std::uint32_t capabilities = 0;  // as last told
    // Capabilities that went since the last poll, even if they came back: their devices are
    // dead (a receiver reset, a switch between machines), and new ones are to be asked for.
    std::uint32_t lost = 0;
    bool removed = false;
    wl_keyboard* keyboard = nullptr;
    wl_pointer* pointer = nullptr;
    wl_touch* touch = nullptr;
    wl_surface* pointerSurface = nullptr;  // the surface the pointer is on
    std::uint32_t enterSerial = 0;
    bool hideCursor = false;  // entered: the cursor is to be hidden
};

struct WaylandState {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    zwlr_layer_shell_v1* layerShell = nullptr;
    xdg_wm_base* wmBase = nullptr;
    std::vector<std::unique_ptr<Output>> outputs;
    std::vector<std::unique_ptr<Seat>> seats;
    std::vector<Showing> showings;  // the pictures handed out for this frame
    // Surfaces are made on the outputs only while the saver shows: always for a run of its own,
    // between idle spells not at all for the waiting program, which asks whether a showing goes
    // on at each poll.
    bool showing = true;
    Step (*whileShowing)(std::string* problem) = nullptr;

    // Input, as the listeners recorded it.
    bool ended = false;         // a key or button press, or the toplevel closed
    bool pointerMoved = false;  // a motion since the last poll
    bool pointerRead = false;   // a position has come (the first enter)
    std::int32_t pointerX = 0, pointerY = 0;
};

extern WaylandState W;

// The output whose surface this is; null when none is (any more).
Output* OutputOf(const wl_surface* surface);

// For the waiting program (idle_watcher.cpp): the globals, then what the compositor says between
// showings (its outputs and seats, but no surface), each showing as an edge of its own, and the
// end of the connection.
Step OpenWayland(std::string* problem);
Step TendWayland(std::string* problem);
const Edge& WaylandShowing();
void CloseWayland();
std::string WaylandProblem();
// Binds the compositor's idle notifiers; false for any other global.
bool BindIdleGlobal(std::string_view interface, std::uint32_t name, std::uint32_t version);
// Lets go of the idle notification and the notifiers, before the connection closes.
void FreeIdleSource();

// The surfaces' side (wayland_surface.cpp): the shells (layer shell, xdg-shell) bound from the
// registry, each output's surface made, configured and freed, and a buffer shown on it with its
// damage.
bool BindShell(std::string_view interface, std::uint32_t name, std::uint32_t version);
void FreeShells();
void MakeSurface(Output& output);
void FreeSurface(Output& output);
Step Configure(Output& output, std::string* problem);
void CommitBuffer(Output& output, Buffer& buffer, const Damage& damage);

// The seat's side (wayland_seat.cpp).
void AddSeat(std::uint32_t name, std::uint32_t version);
void RemoveSeat(std::uint32_t name);
// Gets or lets go of each seat's keyboard and pointer as its capabilities say, hides the cursor
// where it entered, and frees the seats that went.
void ActOnSeats();
void FreeSeats();
