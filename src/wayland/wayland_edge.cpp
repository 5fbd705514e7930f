// The Wayland edge's outputs, the registry and the edge's calls (each output's surface and
// buffers are wayland_surface.cpp's). In the manner
// of the small Wayland clients: one registry listener, one plain struct per output, listeners
// that only record, and the calls of the loop acting on what they recorded.
#include "wayland/wayland_edge.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "wayland/wayland_state.h"

WaylandState W;

namespace {

// libwayland's last message, kept rather than printed: printed, it would add lines to the one
// that says what failed, and on a protocol error it is the compositor's own words for it.
std::string LastMessage;

void KeepMessage(const char* format, std::va_list args) {
    char line[1024];
    std::vsnprintf(line, sizeof line, format, args);
    LastMessage = line;
    while (!LastMessage.empty() && LastMessage.back() == '\n') LastMessage.pop_back();
}

// What the connection's error says, in one line.
std::string DisplayProblem() {
    const int error = wl_display_get_error(W.display);
    if (error == EPROTO) {
        // "interface@id: error code: what the compositor said"
        if (!LastMessage.empty()) {
            return "the Wayland compositor reported a protocol error: " + LastMessage;
        }
        const wl_interface* interface = nullptr;
        std::uint32_t id = 0;
        const std::uint32_t code = wl_display_get_protocol_error(W.display, &interface, &id);
        return std::string("the Wayland compositor reported a protocol error: ") +
               (interface != nullptr ? interface->name : "an unknown interface") + "@" +
               std::to_string(id) + ", error " + std::to_string(code);
    }
    if (error == 0 || error == EPIPE || error == ECONNRESET) {
        return "the Wayland compositor went away";
    }
    return std::string("the connection to the Wayland compositor failed: ") + std::strerror(error);
}

// --- Outputs ---

// An output of version 1 sends no done: what it tells holds as it comes.
void TakeAtOnce(Output& output) {
    if (output.version >= WL_OUTPUT_DONE_SINCE_VERSION) return;
    output.state = output.told;
    output.described = true;
    output.dismissed = false;
}

void OnGeometry(void* data, wl_output*, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t,
                std::int32_t, const char*, const char*, std::int32_t) {
    Output& output = *static_cast<Output*>(data);
    output.told.x = x;
    output.told.y = y;
    TakeAtOnce(output);
}
void OnMode(void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height,
            std::int32_t) {
    if ((flags & WL_OUTPUT_MODE_CURRENT) == 0) return;
    Output& output = *static_cast<Output*>(data);
    output.told.modeWidth = width;
    output.told.modeHeight = height;
    TakeAtOnce(output);
}
void OnOutputDone(void* data, wl_output*) {
    Output& output = *static_cast<Output*>(data);
    output.state = output.told;
    output.described = true;
    output.dismissed = false;
}
void OnScale(void* data, wl_output*, std::int32_t scale) {
    static_cast<Output*>(data)->told.scale = std::max(scale, 1);
}
// Up to version 3: no name, no description.
const wl_output_listener kOutputListener{
    .geometry = OnGeometry, .mode = OnMode, .done = OnOutputDone, .scale = OnScale};

void FreeOutput(Output& output) {
    FreeSurface(output);
    if (output.version >= WL_OUTPUT_RELEASE_SINCE_VERSION) {
        wl_output_release(output.output);
    } else {
        wl_output_destroy(output.output);
    }
}

// --- Registry ---

template <typename T>
T* Bind(std::uint32_t name, const wl_interface* interface, std::uint32_t offered,
        std::uint32_t wanted) {
    return static_cast<T*>(
        wl_registry_bind(W.registry, name, interface, std::min(offered, wanted)));
}

void OnGlobal(void*, wl_registry*, std::uint32_t name, const char* interface,
              std::uint32_t version) {
    const std::string_view is = interface;
    if (BindShell(is, name, version) || BindIdleGlobal(is, name, version)) return;
    if (is == wl_compositor_interface.name) {
        // Version 4: damage in buffer pixels.
        if (version >= 4)
            W.compositor = Bind<wl_compositor>(name, &wl_compositor_interface, version, 4);
    } else if (is == wl_shm_interface.name) {
        W.shm = Bind<wl_shm>(name, &wl_shm_interface, version, 1);
    } else if (is == wl_seat_interface.name) {
        AddSeat(name, version);
    } else if (is == wl_output_interface.name) {
        auto output = std::make_unique<Output>();
        output->name = name;
        // Version 3: the scale, done and release.
        output->version = std::min(version, 3u);
        output->output = Bind<wl_output>(name, &wl_output_interface, version, 3);
        wl_output_add_listener(output->output, &kOutputListener, output.get());
        W.outputs.push_back(std::move(output));
    }
}

void OnGlobalRemove(void*, wl_registry*, std::uint32_t name) {
    for (auto& output : W.outputs) {
        if (output->name == name) output->removed = true;
    }
    RemoveSeat(name);
}
const wl_registry_listener kRegistryListener{.global = OnGlobal, .global_remove = OnGlobalRemove};

// --- The edge's calls ---

Step Open(std::string* problem) {
    W.registry = wl_display_get_registry(W.display);
    wl_registry_add_listener(W.registry, &kRegistryListener, nullptr);
    // The globals, then what the outputs and seats tell of themselves.
    for (int i = 0; i < 2; ++i) {
        if (wl_display_roundtrip(W.display) < 0) {
            *problem = DisplayProblem();
            return Step::kFailed;
        }
    }
    if (W.compositor == nullptr) {
        *problem = "the Wayland compositor offers no wl_compositor of version 4 or later";
        return Step::kFailed;
    }
    if (W.shm == nullptr) {
        *problem = "the Wayland compositor offers no shared-memory buffers (wl_shm)";
        return Step::kFailed;
    }
    if (W.layerShell == nullptr && W.wmBase == nullptr) {
        *problem = "the Wayland compositor offers neither the layer shell nor xdg-shell";
        return Step::kFailed;
    }
    return Step::kGoOn;
}

Step Poll(bool* pointerMoved, std::string* problem) {
    if (wl_display_dispatch_pending(W.display) < 0) {
        *problem = DisplayProblem();
        return Step::kFailed;
    }
    if (W.ended && W.showing) return Step::kEnded;
    if (W.pointerMoved) *pointerMoved = true;
    W.pointerMoved = false;
    ActOnSeats();
    std::erase_if(W.outputs, [](const std::unique_ptr<Output>& output) {
        if (!output->removed) return false;
        FreeOutput(*output);
        return true;
    });
    for (auto& owned : W.outputs) {
        Output& output = *owned;
        if (output.closed) FreeSurface(output);
        output.closed = false;
        if (output.surface == nullptr && output.described && !output.dismissed && W.showing) {
            MakeSurface(output);
        }
        if (output.configurePending) {
            const Step step = Configure(output, problem);
            if (step != Step::kGoOn) return step;
        }
    }
    // Every surface closed, and no output described since: nothing shows and nothing takes
    // input, and an idle tool waiting for the saver to end would wait for ever. An output yet
    // to be described keeps it running, and so does having no output at all, as one may come.
    const bool dismissed =
        std::all_of(W.outputs.begin(), W.outputs.end(),
                    [](const std::unique_ptr<Output>& output) { return output->dismissed; });
    if (W.showing && !W.outputs.empty() && dismissed) return Step::kEnded;
    return W.showing && W.whileShowing != nullptr ? W.whileShowing(problem) : Step::kGoOn;
}

Step ReadPointer(bool* read, std::int32_t* x, std::int32_t* y, std::string*) {
    *read = W.pointerRead;
    *x = W.pointerX;
    *y = W.pointerY;
    return Step::kGoOn;
}

// The free buffer that holds the newest frame: the fewest changes to write.
Buffer* BufferToWrite(Output& output) {
    Buffer* best = nullptr;
    for (Buffer& buffer : output.buffers) {
        if (buffer.buffer == nullptr || buffer.busy) continue;
        if (best == nullptr || buffer.scaled.holds > best->scaled.holds) best = &buffer;
    }
    return best;
}

// Each output that is configured, whose last frame has been shown, and which has a buffer that
// the compositor does not hold.
std::span<Showing> Pictures() {
    W.showings.clear();
    for (auto& owned : W.outputs) {
        Output& output = *owned;
        if (output.surface == nullptr || output.bufferScale == 0 || output.frame != nullptr) {
            continue;
        }
        Buffer* buffer = BufferToWrite(output);
        if (buffer == nullptr) continue;
        W.showings.push_back(Showing{&buffer->scaled, output.shown, &output});
    }
    return W.showings;
}

Step Present(const Showing& showing, const Damage& damage, std::string*) {
    Output& output = *static_cast<Output*>(showing.owner);
    Buffer& buffer = *std::find_if(std::begin(output.buffers), std::end(output.buffers),
                                   [&](const Buffer& b) { return &b.scaled == showing.picture; });
    // The surface shows this frame already: the buffer stays ours, up to date.
    if (damage.count == 0) return Step::kGoOn;
    CommitBuffer(output, buffer, damage);
    return Step::kGoOn;
}

// Events are read here and handled by the next poll.
Step Wait(const FrameClock& clock, std::string* problem) {
    // Events read already but not handled would not wake the wait.
    if (wl_display_prepare_read(W.display) != 0) return Step::kGoOn;
    // What the socket cannot take yet waits in libwayland's buffer: the wait ends as soon as the
    // socket can take more, not at the next frame's deadline. A compositor that has closed the
    // connection may have said why first: read on to learn it.
    bool unsent = false;
    if (wl_display_flush(W.display) < 0) {
        if (errno == EAGAIN) {
            unsent = true;
        } else if (errno != EPIPE) {
            const int error = errno;
            wl_display_cancel_read(W.display);
            *problem =
                std::string("cannot write to the Wayland compositor: ") + std::strerror(error);
            return Step::kFailed;
        }
    }
    WaitForEvents(wl_display_get_fd(W.display), clock, unsent);
    if (wl_display_read_events(W.display) < 0) {
        *problem = DisplayProblem();
        return Step::kFailed;
    }
    return Step::kGoOn;
}

// A showing starts afresh: new surfaces on every output, input not yet heard.
Step OpenShowing(std::string*) {
    W.showing = true;
    W.ended = W.pointerMoved = W.pointerRead = false;
    for (auto& output : W.outputs) output->dismissed = false;
    return Step::kGoOn;
}

// The surfaces and their buffers go; the connection, the outputs and the seats stay.
void CloseShowing() {
    for (auto& output : W.outputs) FreeSurface(*output);
    W.showing = false;
    wl_display_flush(W.display);
}

void Close() {
    if (W.display == nullptr) return;
    FreeIdleSource();
    for (auto& output : W.outputs) FreeOutput(*output);
    W.outputs.clear();
    FreeSeats();
    FreeShells();
    if (W.shm != nullptr) wl_shm_destroy(W.shm);
    if (W.compositor != nullptr) wl_compositor_destroy(W.compositor);
    if (W.registry != nullptr) wl_registry_destroy(W.registry);
    wl_display_flush(W.display);
    wl_display_disconnect(W.display);
    W = WaylandState{};
}

const Edge kWaylandEdge{Open, Poll, ReadPointer, Pictures, Present, Wait, Close};
const Edge kShowing{OpenShowing, Poll, ReadPointer, Pictures, Present, Wait, CloseShowing};

}  // namespace

Step OpenWayland(std::string* problem) {
    return Open(problem);
}

Step TendWayland(std::string* problem) {
    bool moved = false;
    return Poll(&moved, problem);
}

void CloseWayland() {
    Close();
}

const Edge& WaylandShowing() {
    return kShowing;
}

std::string WaylandProblem() {
    return DisplayProblem();
}

Output* OutputOf(const wl_surface* surface) {
    if (surface == nullptr) return nullptr;
    for (auto& output : W.outputs) {
        if (output->surface == surface) return output.get();
    }
    return nullptr;
}

bool ConnectWayland(std::string* problem) {
    wl_log_set_handler_client(KeepMessage);
    LastMessage.clear();
    W.display = wl_display_connect(nullptr);
    if (W.display != nullptr) return true;
    const int error = errno;
    const char* name = std::getenv("WAYLAND_DISPLAY");
    *problem = std::string("cannot connect to the Wayland compositor '") +
               (name != nullptr && *name != '\0' ? name : "wayland-0") + "'" +
               (error != 0 ? std::string(": ") + std::strerror(error) : std::string());
    return false;
}

bool ConnectWaylandTo(int fd, std::string* problem) {
    wl_log_set_handler_client(KeepMessage);
    LastMessage.clear();
    W.display = wl_display_connect_to_fd(fd);
    if (W.display != nullptr) return true;
    *problem =
        std::string("cannot use the connection to the Wayland compositor: ") + std::strerror(errno);
    return false;
}

const Edge& WaylandEdge() {
    return kWaylandEdge;
}
