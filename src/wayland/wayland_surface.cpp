// Each output's surface of the Wayland edge: a layer-shell overlay where the compositor offers
// one, else a full-screen xdg toplevel, and the shared-memory buffers that it shows.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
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

namespace {

// XRGB8888: a pixel is a little-endian 32-bit word, its top byte unused.
constexpr PixelFormat kXrgb8888{0xFF0000, 0xFF00, 0xFF, 32, false};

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

}  // namespace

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

bool BindShell(std::string_view interface, std::uint32_t name, std::uint32_t version) {
    if (BindLayerShell(interface, name, version)) return true;
    if (interface != xdg_wm_base_interface.name) return false;
    W.wmBase =
        static_cast<xdg_wm_base*>(wl_registry_bind(W.registry, name, &xdg_wm_base_interface, 1));
    xdg_wm_base_add_listener(W.wmBase, &kWmBaseListener, nullptr);
    return true;
}

void FreeShells() {
    FreeLayerShell();
    if (W.wmBase != nullptr) xdg_wm_base_destroy(W.wmBase);
    W.wmBase = nullptr;
}

void CommitBuffer(Output& output, Buffer& buffer, const Damage& damage) {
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
}
