// The Wayland edge's outputs: a surface on each, its buffers, and the edge's calls. In the manner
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
#if MIZUVANE_LAYER_SHELL
// The layer shell's header names an argument `namespace`, a keyword in C++.
#define namespace layer_namespace
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace
#endif
#include "xdg-shell-client-protocol.h"

WaylandState W;

namespace {

// XRGB8888: a pixel is a little-endian 32-bit word, its top byte unused.
constexpr PixelFormat kXrgb8888{0xFF0000, 0xFF00, 0xFF, 32, false};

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

// --- Buffers ---

void FreeBuffers(Output& output) {
    for (Buffer& buffer : output.buffers) {
        // The compositor may still hold one: it keeps its own mapping of the pool.
        if (buffer.buffer != nullptr) wl_buffer_destroy(buffer.buffer);
        buffer.buffer = nullptr;
        buffer.busy = false;
        buffer.scaled.pixels = nullptr;
    }
    if (output.memory != nullptr) munmap(output.memory, output.memoryBytes);
    output.memory = nullptr;
    output.memoryBytes = 0;
}

void OnRelease(void* data, wl_buffer*) {
    static_cast<Buffer*>(data)->busy = false;
}
const wl_buffer_listener kBufferListener{.release = OnRelease};

// The output's buffers at width x height of its pixels, black, from one anonymous shared-memory
// file that is gone as soon as both sides let go of it.
Step MakeBuffers(Output& output, std::int64_t wide, std::int64_t high, std::string* problem) {
    FreeBuffers(output);
    *problem = SizeProblem("an output's", wide, high);
    if (!problem->empty()) return Step::kFailed;
    const auto width = static_cast<std::int32_t>(wide);
    const auto height = static_cast<std::int32_t>(high);
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const std::int32_t stride = width * 4;
    const std::size_t one = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
    const std::size_t bytes = one * kBuffersPerOutput;
    if (bytes > INT32_MAX) {
        *problem = "an output of " + size + " needs more shared memory than a pool can hold";
        return Step::kFailed;
    }
    const int fd = memfd_create("mizuvane", MFD_CLOEXEC);
    int error = fd < 0 ? errno : 0;
    // Reserved now, so that running out shows here and not as a fault while drawing.
    if (error == 0) error = posix_fallocate(fd, 0, static_cast<off_t>(bytes));
    void* memory = MAP_FAILED;
    if (error == 0) {
        memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (memory == MAP_FAILED) error = errno;
    }
    if (error != 0) {
        if (fd >= 0) close(fd);
        *problem = "out of shared memory for the buffers of an output of " + size + ": " +
                   std::strerror(error);
        return Step::kFailed;
    }
    output.memory = memory;
    output.memoryBytes = bytes;
    wl_shm_pool* pool = wl_shm_create_pool(W.shm, fd, static_cast<std::int32_t>(bytes));
    for (int i = 0; i < kBuffersPerOutput; ++i) {
        Buffer& buffer = output.buffers[i];
        const auto offset = static_cast<std::int32_t>(one * static_cast<std::size_t>(i));
        buffer.buffer =
            wl_shm_pool_create_buffer(pool, offset, width, height, stride, WL_SHM_FORMAT_XRGB8888);
        wl_buffer_add_listener(buffer.buffer, &kBufferListener, &buffer);
        PrepareScaledPicture(buffer.scaled, kXrgb8888, static_cast<std::uint8_t*>(memory) + offset,
                             stride, width, height);
    }
    // The buffers keep the pool, and the pool the file.
    wl_shm_pool_destroy(pool);
    close(fd);
    // New buffers: the next commit damages the whole surface.
    output.shown = kNoFrame;
    return Step::kGoOn;
}

// --- The layer shell (a build without its XML has none, and these do nothing) ---

#if MIZUVANE_LAYER_SHELL
void OnLayerConfigure(void* data, zwlr_layer_surface_v1*, std::uint32_t serial, std::uint32_t width,
                      std::uint32_t height) {
    Output& output = *static_cast<Output*>(data);
    output.configurePending = true;
    output.configureSerial = serial;
    output.pendingWidth = static_cast<std::int32_t>(std::min(width, std::uint32_t{INT32_MAX}));
    output.pendingHeight = static_cast<std::int32_t>(std::min(height, std::uint32_t{INT32_MAX}));
}
void OnLayerClosed(void* data, zwlr_layer_surface_v1*) {
    Output& output = *static_cast<Output*>(data);
    output.closed = true;
    output.dismissed = true;
}
const zwlr_layer_surface_v1_listener kLayerListener{.configure = OnLayerConfigure,
                                                    .closed = OnLayerClosed};

bool BindLayerShell(std::string_view interface, std::uint32_t name, std::uint32_t version) {
    if (interface != zwlr_layer_shell_v1_interface.name) return false;
    W.layerShell = static_cast<zwlr_layer_shell_v1*>(
        wl_registry_bind(W.registry, name, &zwlr_layer_shell_v1_interface, std::min(version, 4u)));
    return true;
}

// An overlay over everything on the output, taking the keyboard.
void MakeLayer(Output& output) {
    output.layer = zwlr_layer_shell_v1_get_layer_surface(
        W.layerShell, output.surface, output.output, ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "mizuvane");
    zwlr_layer_surface_v1_set_anchor(
        output.layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                          ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    zwlr_layer_surface_v1_set_exclusive_zone(output.layer, -1);
    // Before version 4 the value was a boolean, and 1 its true.
    zwlr_layer_surface_v1_set_keyboard_interactivity(
        output.layer, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE);
    zwlr_layer_surface_v1_add_listener(output.layer, &kLayerListener, &output);
}

void AckLayer(Output& output) {
    zwlr_layer_surface_v1_ack_configure(output.layer, output.configureSerial);
}

void FreeLayer(Output& output) {
    if (output.layer != nullptr) zwlr_layer_surface_v1_destroy(output.layer);
    output.layer = nullptr;
}

void FreeLayerShell() {
    if (W.layerShell == nullptr) return;
    // Its destroy request came with version 3: before it, only our side of it is freed.
    if (zwlr_layer_shell_v1_get_version(W.layerShell) >=
        ZWLR_LAYER_SHELL_V1_DESTROY_SINCE_VERSION) {
        zwlr_layer_shell_v1_destroy(W.layerShell);
    } else {
        wl_proxy_destroy(reinterpret_cast<wl_proxy*>(W.layerShell));
    }
}
#else
bool BindLayerShell(std::string_view, std::uint32_t, std::uint32_t) {
    return false;
}
void MakeLayer(Output&) {}
void AckLayer(Output&) {}
void FreeLayer(Output&) {}
void FreeLayerShell() {}
#endif

// --- Surfaces ---

void OnFrameDone(void* data, wl_callback* callback, std::uint32_t) {
    wl_callback_destroy(callback);
    static_cast<Output*>(data)->frame = nullptr;
}
const wl_callback_listener kFrameListener{.done = OnFrameDone};

void OnXdgConfigure(void* data, xdg_surface*, std::uint32_t serial) {
    Output& output = *static_cast<Output*>(data);
    output.configurePending = true;
    output.configureSerial = serial;
}
const xdg_surface_listener kXdgSurfaceListener{.configure = OnXdgConfigure};

void OnToplevelConfigure(void* data, xdg_toplevel*, std::int32_t width, std::int32_t height,
                         wl_array*) {
    Output& output = *static_cast<Output*>(data);
    output.pendingWidth = width;
    output.pendingHeight = height;
}
// The user closed it, as a window is closed: the end of the run.
void OnToplevelClose(void*, xdg_toplevel*) {
    W.ended = true;
}
// Version 1 (xdg_wm_base is bound at 1): no bounds, no capabilities.
const xdg_toplevel_listener kToplevelListener{.configure = OnToplevelConfigure,
                                              .close = OnToplevelClose};

void OnPing(void*, xdg_wm_base* base, std::uint32_t serial) {
    xdg_wm_base_pong(base, serial);
}
const xdg_wm_base_listener kWmBaseListener{.ping = OnPing};

void FreeSurface(Output& output) {
    for (auto& seat : W.seats) {
        if (output.surface != nullptr && seat->pointerSurface == output.surface) {
            seat->pointerSurface = nullptr;
        }
    }
    FreeBuffers(output);
    if (output.frame != nullptr) wl_callback_destroy(output.frame);
    output.frame = nullptr;
    FreeLayer(output);
    if (output.toplevel != nullptr) xdg_toplevel_destroy(output.toplevel);
    if (output.xdgSurface != nullptr) xdg_surface_destroy(output.xdgSurface);
    if (output.surface != nullptr) wl_surface_destroy(output.surface);
    output.toplevel = nullptr;
    output.xdgSurface = nullptr;
    output.surface = nullptr;
    output.configurePending = false;
    output.width = output.height = output.bufferScale = 0;
}

// A layer surface where the compositor offers the layer shell; else a toplevel full-screen on
// the output. Committed without a buffer: the compositor answers with the size to draw.
void MakeSurface(Output& output) {
    output.surface = wl_compositor_create_surface(W.compositor);
    if (W.layerShell != nullptr) {
        MakeLayer(output);
    } else {
        output.xdgSurface = xdg_wm_base_get_xdg_surface(W.wmBase, output.surface);
        xdg_surface_add_listener(output.xdgSurface, &kXdgSurfaceListener, &output);
        output.toplevel = xdg_surface_get_toplevel(output.xdgSurface);
        xdg_toplevel_add_listener(output.toplevel, &kToplevelListener, &output);
        xdg_toplevel_set_title(output.toplevel, "Mizuvane");
        xdg_toplevel_set_app_id(output.toplevel, "mizuvane");
        xdg_toplevel_set_fullscreen(output.toplevel, output.output);
    }
    wl_surface_commit(output.surface);
}

// The surface's buffers are sized here alone, at its configure, in the output's own pixels at
// the scale of its last description. A scale that changes before the compositor configures the
// surface anew waits for that configure: taken at once, it would size buffers for the old
// logical size at the new scale (an 8K output going from scale 1 to 2 would map about a
// gigabyte for a moment), and again at the configure.
Step Configure(Output& output, std::string* problem) {
    output.configurePending = false;
    std::int32_t width = output.pendingWidth, height = output.pendingHeight;
    // No size given: the output's, in its logical pixels.
    const OutputState& told = output.state;
    const std::int32_t scale = std::max(told.scale, 1);
    if (width <= 0) width = told.modeWidth > 0 ? told.modeWidth / scale : kScreenWidth;
    if (height <= 0) height = told.modeHeight > 0 ? told.modeHeight / scale : kScreenHeight;
    if (output.layer != nullptr) {
        AckLayer(output);
    } else {
        xdg_surface_ack_configure(output.xdgSurface, output.configureSerial);
    }
    width = std::max(width, 1);
    height = std::max(height, 1);
    if (width == output.width && height == output.height && scale == output.bufferScale) {
        return Step::kGoOn;
    }
    output.width = width;
    output.height = height;
    // A configured size may be anything up to 2^31 - 1: multiplied in 64 bits, then checked.
    const Step step = MakeBuffers(output, std::int64_t{output.width} * scale,
                                  std::int64_t{output.height} * scale, problem);
    if (step != Step::kGoOn) return step;
    wl_surface_set_buffer_scale(output.surface, scale);
    output.bufferScale = scale;
    return Step::kGoOn;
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
    if (BindLayerShell(is, name, version) || BindIdleGlobal(is, name, version)) return;
    if (is == wl_compositor_interface.name) {
        // Version 4: damage in buffer pixels.
        if (version >= 4)
            W.compositor = Bind<wl_compositor>(name, &wl_compositor_interface, version, 4);
    } else if (is == wl_shm_interface.name) {
        W.shm = Bind<wl_shm>(name, &wl_shm_interface, version, 1);
    } else if (is == xdg_wm_base_interface.name) {
        W.wmBase = Bind<xdg_wm_base>(name, &xdg_wm_base_interface, version, 1);
        xdg_wm_base_add_listener(W.wmBase, &kWmBaseListener, nullptr);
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
    wl_surface_attach(output.surface, buffer.buffer, 0, 0);
    for (std::int32_t i = 0; i < damage.count; ++i) {
        const PixelRect& r = damage.rects[i];
        wl_surface_damage_buffer(output.surface, r.x, r.y, r.width, r.height);
    }
    output.frame = wl_surface_frame(output.surface);
    wl_callback_add_listener(output.frame, &kFrameListener, &output);
    wl_surface_commit(output.surface);
    output.shown = buffer.scaled.holds;
    buffer.busy = true;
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
    FreeLayerShell();
    if (W.wmBase != nullptr) xdg_wm_base_destroy(W.wmBase);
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
