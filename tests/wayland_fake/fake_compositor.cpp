// The fake compositor. Every object is served by one dispatcher that reads the request's name, so
// a request that a test does not care about is simply taken, whatever interface it comes on.
#include "fake_compositor.h"

#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>

#include <wayland-server.h>

#include "xdg-shell-server-protocol.h"
#if MIZUVANE_LAYER_SHELL
// The layer shell's header names an argument `namespace`, a keyword in C++.
#define namespace layer_namespace
#include "wlr-layer-shell-unstable-v1-server-protocol.h"
#undef namespace
#endif

namespace {

// The one compositor running: its steps and its dispatchers run on its thread alone.
FakeState* S = nullptr;

using Request = void (*)(wl_resource* resource, std::string_view request, wl_argument* args);
struct Kind {
    Request request;
};

int Dispatch(const void* kind, void* target, std::uint32_t, const wl_message* message,
             wl_argument* args) {
    auto* resource = static_cast<wl_resource*>(target);
    const std::string_view request = message->name;
    static_cast<const Kind*>(kind)->request(resource, request, args);
    if (request == "destroy" || request == "release") wl_resource_destroy(resource);
    return 0;
}

wl_resource* Make(wl_client* client, const wl_interface* interface, std::uint32_t version,
                  std::uint32_t id, const Kind& kind, void* data = nullptr,
                  wl_resource_destroy_func_t gone = nullptr) {
    wl_resource* resource = wl_resource_create(client, interface, static_cast<int>(version), id);
    wl_resource_set_dispatcher(resource, Dispatch, &kind, data, gone);
    return resource;
}

template <typename T>
T* DataOf(wl_resource* resource) {
    return resource == nullptr ? nullptr : static_cast<T*>(wl_resource_get_user_data(resource));
}

wl_resource* Object(const wl_argument& argument) {
    return reinterpret_cast<wl_resource*>(argument.o);
}

void Fault(const std::string& what) {
    S->faults.push_back(what);
}

std::uint32_t NextSerial() {
    return ++S->serial;
}

void LogToState(const char* format, va_list args) {
    char line[512];
    std::vsnprintf(line, sizeof line, format, args);
    if (S != nullptr) {
        S->serverLog.emplace_back(line);
    } else {
        std::fputs(line, stderr);
    }
}

const Kind kIgnored{[](wl_resource*, std::string_view, wl_argument*) {}};

// --- Shared memory ---

struct FakePool {
    std::shared_ptr<void> memory;
    std::int64_t size = 0;
};

std::shared_ptr<void> Map(int fd, std::int64_t size) {
    void* memory = mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) return nullptr;
    return std::shared_ptr<void>(memory,
                                 [size](void* p) { munmap(p, static_cast<std::size_t>(size)); });
}

void BufferGone(wl_resource* resource) {
    FakeBuffer* buffer = DataOf<FakeBuffer>(resource);
    buffer->resource = nullptr;
    for (auto& surface : S->surfaces) {
        if (surface->pendingBuffer == buffer) surface->pendingBuffer = nullptr;
    }
}

void PoolGone(wl_resource* resource) {
    delete DataOf<FakePool>(resource);
}
const Kind kPool{[](wl_resource* resource, std::string_view request, wl_argument* args) {
    FakePool& pool = *DataOf<FakePool>(resource);
    if (request == "create_buffer") {
        auto buffer = std::make_unique<FakeBuffer>();
        buffer->memory = pool.memory;
        buffer->offset = args[1].i;
        buffer->width = args[2].i;
        buffer->height = args[3].i;
        buffer->stride = args[4].i;
        if (buffer->offset < 0 || buffer->width <= 0 || buffer->height <= 0 ||
            buffer->stride < buffer->width * 4 ||
            buffer->offset + std::int64_t{buffer->stride} * buffer->height > pool.size) {
            wl_resource_post_error(resource, WL_SHM_ERROR_INVALID_STRIDE, "buffer out of pool");
            return;
        }
        buffer->resource = Make(wl_resource_get_client(resource), &wl_buffer_interface, 1,
                                args[0].n, kIgnored, buffer.get(), BufferGone);
        S->buffers.push_back(std::move(buffer));
    }
    // A resize is taken and not acted on: the edge makes a pool of the size it needs.
}};

const Kind kShm{[](wl_resource* resource, std::string_view request, wl_argument* args) {
    if (request != "create_pool") return;
    const int fd = args[1].h;
    auto* pool = new FakePool{Map(fd, args[2].i), args[2].i};
    close(fd);
    S->largestPool = std::max(S->largestPool, pool->size);
    Make(wl_resource_get_client(resource), &wl_shm_pool_interface, 1, args[0].n, kPool, pool,
         PoolGone);
}};

// --- Surfaces ---

void SurfaceGone(wl_resource* resource) {
    DataOf<FakeSurface>(resource)->resource = nullptr;
}

std::int32_t LogicalSize(const FakeOutputSetup& output, bool height) {
    const std::int32_t scale = std::max(output.scale, 1);
    return (height ? output.height : output.width) / scale;
}

void SendFirstConfigure(FakeSurface& surface) {
    const FakeOutputSetup& output =
        S->outputs[static_cast<std::size_t>(std::max(surface.output, 0))]->setup;
    Configure(*S, surface, LogicalSize(output, false), LogicalSize(output, true));
}

// What a compositor that copies the buffer does: the damaged parts into its own picture.
void ShowBuffer(FakeSurface& surface, FakeBuffer& buffer) {
    if (buffer.held) Fault("a buffer attached again while the compositor holds it");
    if (buffer.width != surface.width || buffer.height != surface.height) {
        // A new size: nothing is known of it but what the damage brings.
        surface.width = buffer.width;
        surface.height = buffer.height;
        surface.picture.assign(static_cast<std::size_t>(buffer.width) * buffer.height, 0xDEADBEEF);
    }
    const auto* bytes = static_cast<const std::uint8_t*>(buffer.memory.get()) + buffer.offset;
    auto pixel = [&](std::int32_t x, std::int32_t y) {
        std::uint32_t value;
        std::memcpy(&value, bytes + std::int64_t{y} * buffer.stride + std::int64_t{x} * 4, 4);
        return value;
    };
    for (const FakeRect& r : surface.pendingDamage) {
        const std::int32_t left = std::max(r.x, 0), top = std::max(r.y, 0);
        const auto right = static_cast<std::int32_t>(
            std::min<std::int64_t>(std::int64_t{r.x} + r.width, buffer.width));
        const auto bottom = static_cast<std::int32_t>(
            std::min<std::int64_t>(std::int64_t{r.y} + r.height, buffer.height));
        for (std::int32_t y = top; y < bottom; ++y) {
            for (std::int32_t x = left; x < right; ++x) {
                surface.picture[static_cast<std::size_t>(y) * buffer.width + x] = pixel(x, y);
            }
        }
    }
    for (std::int32_t y = 0; y < buffer.height; ++y) {
        for (std::int32_t x = 0; x < buffer.width; ++x) {
            if (surface.picture[static_cast<std::size_t>(y) * buffer.width + x] != pixel(x, y)) {
                ++surface.wrongPixels;
            }
        }
    }
    if (surface.commits++ == 0) surface.firstPicture = surface.picture;
    if (surface.shown != nullptr && surface.shown != &buffer && surface.shown->held) {
        surface.shown->held = false;
        if (surface.shown->resource != nullptr) wl_buffer_send_release(surface.shown->resource);
    }
    surface.shown = &buffer;
    if (S->setup.holdBuffers) {
        buffer.held = true;
    } else {
        wl_buffer_send_release(buffer.resource);
    }
}

void Commit(FakeSurface& surface) {
    const bool hasRole = surface.layer != nullptr || surface.toplevel != nullptr;
    if (surface.attached && surface.pendingBuffer != nullptr) {
        if (!hasRole || !surface.acked) {
            Fault("a buffer committed before a configure was acknowledged");
        } else {
            ShowBuffer(surface, *surface.pendingBuffer);
        }
    } else if (hasRole && surface.configureSerial == 0 && S->setup.configureAtOnce) {
        SendFirstConfigure(surface);
    }
    surface.scale = surface.pendingScale;
    for (wl_resource* frame : surface.pendingFrames) {
        wl_callback_send_done(frame, 0);
        wl_resource_destroy(frame);
    }
    surface.pendingFrames.clear();
    surface.pendingDamage.clear();
    surface.pendingBuffer = nullptr;
    surface.attached = false;
}

const Kind kSurface{[](wl_resource* resource, std::string_view request, wl_argument* args) {
    FakeSurface& surface = *DataOf<FakeSurface>(resource);
    if (request == "attach") {
        surface.attached = true;
        surface.pendingBuffer = DataOf<FakeBuffer>(Object(args[0]));
    } else if (request == "damage") {
        surface.pendingDamage.push_back({0, 0, INT32_MAX, INT32_MAX});
    } else if (request == "damage_buffer") {
        surface.pendingDamage.push_back({args[0].i, args[1].i, args[2].i, args[3].i});
    } else if (request == "frame") {
        surface.pendingFrames.push_back(
            Make(wl_resource_get_client(resource), &wl_callback_interface, 1, args[0].n, kIgnored));
    } else if (request == "set_buffer_scale") {
        surface.pendingScale = args[0].i;
    } else if (request == "commit") {
        Commit(surface);
    }
}};

const Kind kCompositor{[](wl_resource* resource, std::string_view request, wl_argument* args) {
    wl_client* client = wl_resource_get_client(resource);
    if (request == "create_surface") {
        S->surfaces.push_back(std::make_unique<FakeSurface>());
        FakeSurface* surface = S->surfaces.back().get();
        surface->resource = Make(client, &wl_surface_interface, wl_resource_get_version(resource),
                                 args[0].n, kSurface, surface, SurfaceGone);
    } else if (request == "create_region") {
        Make(client, &wl_region_interface, 1, args[0].n, kIgnored);
    }
}};

// --- Outputs ---

int OutputIndex(wl_resource* resource) {
    for (std::size_t i = 0; i < S->outputs.size(); ++i) {
        const auto& held = S->outputs[i]->resources;
        if (std::find(held.begin(), held.end(), resource) != held.end()) {
            return static_cast<int>(i);
        }
    }
    return 0;  // none named: the compositor's choice
}

void Describe(wl_resource* resource, const FakeOutputSetup& output) {
    const int version = wl_resource_get_version(resource);
    wl_output_send_geometry(resource, output.x, output.y, 0, 0, WL_OUTPUT_SUBPIXEL_UNKNOWN, "fake",
                            "fake", WL_OUTPUT_TRANSFORM_NORMAL);
    wl_output_send_mode(resource, WL_OUTPUT_MODE_CURRENT, output.width, output.height, 60000);
    if (version >= WL_OUTPUT_SCALE_SINCE_VERSION) wl_output_send_scale(resource, output.scale);
    if (version >= WL_OUTPUT_DONE_SINCE_VERSION) wl_output_send_done(resource);
}

void OutputResourceGone(wl_resource* resource) {
    for (auto& output : S->outputs) std::erase(output->resources, resource);
}

void BindOutput(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
    auto& output = *static_cast<FakeOutput*>(data);
    wl_resource* resource =
        Make(client, &wl_output_interface, version, id, kIgnored, &output, OutputResourceGone);
    output.resources.push_back(resource);
    Describe(resource, output.setup);
}

// --- The layer shell and xdg-shell ---

#if MIZUVANE_LAYER_SHELL
void LayerGone(wl_resource* resource) {
    DataOf<FakeSurface>(resource)->layer = nullptr;
}
const Kind kLayerSurface{[](wl_resource* resource, std::string_view request, wl_argument* args) {
    FakeSurface& surface = *DataOf<FakeSurface>(resource);
    if (request == "ack_configure" && args[0].u == surface.configureSerial) surface.acked = true;
}};

const Kind kLayerShell{[](wl_resource* resource, std::string_view request, wl_argument* args) {
    if (request != "get_layer_surface") return;
    FakeSurface* surface = DataOf<FakeSurface>(Object(args[1]));
    surface->output = OutputIndex(Object(args[2]));
    surface->layer =
        Make(wl_resource_get_client(resource), &zwlr_layer_surface_v1_interface,
             wl_resource_get_version(resource), args[0].n, kLayerSurface, surface, LayerGone);
}};

void BindLayerShell(wl_client* client, void*, std::uint32_t version, std::uint32_t id) {
    Make(client, &zwlr_layer_shell_v1_interface, version, id, kLayerShell);
}
#endif

void ToplevelGone(wl_resource* resource) {
    DataOf<FakeSurface>(resource)->toplevel = nullptr;
}
const Kind kToplevel{[](wl_resource* resource, std::string_view request, wl_argument* args) {
    if (request == "set_fullscreen") {
        DataOf<FakeSurface>(resource)->output = OutputIndex(Object(args[0]));
    }
}};

void XdgSurfaceGone(wl_resource* resource) {
    DataOf<FakeSurface>(resource)->xdgSurface = nullptr;
}
const Kind kXdgSurface{[](wl_resource* resource, std::string_view request, wl_argument* args) {
    FakeSurface& surface = *DataOf<FakeSurface>(resource);
    if (request == "get_toplevel") {
        surface.toplevel =
            Make(wl_resource_get_client(resource), &xdg_toplevel_interface,
                 wl_resource_get_version(resource), args[0].n, kToplevel, &surface, ToplevelGone);
    } else if (request == "ack_configure" && args[0].u == surface.configureSerial) {
        surface.acked = true;
    }
}};

const Kind kWmBase{[](wl_resource* resource, std::string_view request, wl_argument* args) {
    wl_client* client = wl_resource_get_client(resource);
    const auto version = static_cast<std::uint32_t>(wl_resource_get_version(resource));
    if (request == "get_xdg_surface") {
        FakeSurface* surface = DataOf<FakeSurface>(Object(args[1]));
        surface->xdgSurface = Make(client, &xdg_surface_interface, version, args[0].n, kXdgSurface,
                                   surface, XdgSurfaceGone);
    } else if (request == "create_positioner") {
        Make(client, &xdg_positioner_interface, version, args[0].n, kIgnored);
    } else if (request == "pong") {
        S->pong = args[0].u;
    }
}};

// --- The seat ---

void DeviceGone(wl_resource* resource) {
    DataOf<FakeDevice>(resource)->resource = nullptr;
}

const Kind kSeat{[](wl_resource* resource, std::string_view request, wl_argument* args) {
    const wl_interface* interface = nullptr;
    std::uint32_t capability = 0;
    if (request == "get_pointer") {
        interface = &wl_pointer_interface;
        capability = WL_SEAT_CAPABILITY_POINTER;
    } else if (request == "get_keyboard") {
        interface = &wl_keyboard_interface;
        capability = WL_SEAT_CAPABILITY_KEYBOARD;
    } else if (request == "get_touch") {
        interface = &wl_touch_interface;
        capability = WL_SEAT_CAPABILITY_TOUCH;
    } else {
        return;
    }
    auto device = std::make_unique<FakeDevice>();
    device->capability = capability;
    device->live = (S->capabilities & capability) != 0;
    device->resource = Make(wl_resource_get_client(resource), interface,
                            static_cast<std::uint32_t>(wl_resource_get_version(resource)),
                            args[0].n, kIgnored, device.get(), DeviceGone);
    S->devices.push_back(std::move(device));
}};

void SeatGone(wl_resource* resource) {
    std::erase(S->seats, resource);
}

void BindSeat(wl_client* client, void*, std::uint32_t version, std::uint32_t id) {
    wl_resource* seat = Make(client, &wl_seat_interface, version, id, kSeat, nullptr, SeatGone);
    S->seats.push_back(seat);
    wl_seat_send_capabilities(seat, S->capabilities);
    if (version >= WL_SEAT_NAME_SINCE_VERSION) wl_seat_send_name(seat, "seat0");
}

// Each live device of a capability, for sending it events.
template <typename Send>
void ToDevices(std::uint32_t capability, Send send) {
    for (auto& device : S->devices) {
        if (device->resource != nullptr && device->live && device->capability == capability) {
            send(device->resource);
        }
    }
}

void BindCompositor(wl_client* client, void*, std::uint32_t version, std::uint32_t id) {
    Make(client, &wl_compositor_interface, version, id, kCompositor);
}

void BindShm(wl_client* client, void*, std::uint32_t version, std::uint32_t id) {
    wl_resource* shm = Make(client, &wl_shm_interface, version, id, kShm);
    wl_shm_send_format(shm, WL_SHM_FORMAT_ARGB8888);
    wl_shm_send_format(shm, WL_SHM_FORMAT_XRGB8888);
}

void WmBaseGone(wl_resource* resource) {
    std::erase(S->wmBases, resource);
}

void BindWmBase(wl_client* client, void*, std::uint32_t version, std::uint32_t id) {
    S->wmBases.push_back(
        Make(client, &xdg_wm_base_interface, version, id, kWmBase, nullptr, WmBaseGone));
}

wl_listener ClientGone{{}, [](wl_listener*, void*) { S->client = nullptr; }};

}  // namespace

struct FakeCompositor::Sync {
    std::mutex mutex;
    std::condition_variable done;
    std::uint64_t queued = 0, finished = 0;
    bool met = false;  // what Await waits for has held
};

FakeCompositor::FakeCompositor(const FakeSetup& setup, int serverFd)
    : sync_(std::make_unique<Sync>()) {
    S = &state_;
    wl_log_set_handler_server(LogToState);
    state_.setup = setup;
    state_.capabilities = setup.seatCapabilities;
    state_.display = wl_display_create();
    loop_ = wl_display_get_event_loop(state_.display);
    stepsFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    stepsSource_ = wl_event_loop_add_fd(loop_, stepsFd_, WL_EVENT_READABLE, RunSteps, this);

    wl_display* display = state_.display;
    wl_global_create(display, &wl_compositor_interface, 4, nullptr, BindCompositor);
    wl_global_create(display, &wl_shm_interface, 1, nullptr, BindShm);
    wl_global_create(display, &xdg_wm_base_interface, 2, nullptr, BindWmBase);
#if MIZUVANE_LAYER_SHELL
    if (setup.layerShellVersion > 0) {
        wl_global_create(display, &zwlr_layer_shell_v1_interface,
                         static_cast<int>(setup.layerShellVersion), nullptr, BindLayerShell);
    }
#endif
    wl_global_create(display, &wl_seat_interface, static_cast<int>(setup.seatVersion), nullptr,
                     BindSeat);
    for (const FakeOutputSetup& output : setup.outputs) AddOutput(state_, output);
#if MIZUVANE_EXT_IDLE
    if (setup.idleNotifier) OfferIdleNotifier(state_);
#endif

    int ends[2] = {serverFd, -1};
    if (serverFd < 0) socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends);
    state_.client = wl_client_create(display, ends[0]);
    wl_client_add_destroy_listener(state_.client, &ClientGone);
    clientFd_ = ends[1];
    thread_ = std::thread([this] {
        while (!stopping_) {
            wl_event_loop_dispatch(loop_, -1);
            wl_display_flush_clients(state_.display);
            if (awaited_ && awaited_(state_)) {
                awaited_ = nullptr;
                std::lock_guard lock(sync_->mutex);
                sync_->met = true;
                sync_->done.notify_all();
            }
        }
    });
}

FakeCompositor::~FakeCompositor() {
    Do([this](FakeState&) { stopping_ = true; });
    thread_.join();
    if (state_.client != nullptr) wl_client_destroy(state_.client);
    wl_event_source_remove(stepsSource_);
    wl_display_destroy(state_.display);
    close(stepsFd_);
    S = nullptr;
}

std::uint64_t FakeCompositor::Queue(std::function<void(FakeState&)> step) {
    std::uint64_t ticket;
    {
        std::lock_guard lock(sync_->mutex);
        steps_.push_back(std::move(step));
        ticket = ++sync_->queued;
    }
    const std::uint64_t one = 1;
    (void)!write(stepsFd_, &one, sizeof one);
    return ticket;
}

void FakeCompositor::Start(std::function<void(FakeState&)> step) {
    Queue(std::move(step));
}

void FakeCompositor::Do(const std::function<void(FakeState&)>& step) {
    const std::uint64_t ticket = Queue(step);
    std::unique_lock lock(sync_->mutex);
    sync_->done.wait(lock, [&] { return sync_->finished >= ticket; });
}

bool FakeCompositor::Await(const std::function<bool(FakeState&)>& ready,
                           std::chrono::milliseconds limit) {
    bool met = false;
    Do([&](FakeState& state) {
        met = ready(state);
        if (met) return;
        awaited_ = ready;
        std::lock_guard lock(sync_->mutex);
        sync_->met = false;
    });
    if (met) return true;
    {
        std::unique_lock lock(sync_->mutex);
        met = sync_->done.wait_for(lock, limit, [&] { return sync_->met; });
    }
    Do([this](FakeState&) { awaited_ = nullptr; });
    return met;
}

int FakeCompositor::RunSteps(int fd, std::uint32_t, void* data) {
    auto& self = *static_cast<FakeCompositor*>(data);
    std::uint64_t count;
    (void)!read(fd, &count, sizeof count);
    for (;;) {
        std::vector<std::function<void(FakeState&)>> steps;
        {
            std::lock_guard lock(self.sync_->mutex);
            steps.swap(self.steps_);
        }
        if (steps.empty()) return 0;
        for (auto& step : steps) {
            step(self.state_);
            wl_display_flush_clients(self.state_.display);
            std::lock_guard lock(self.sync_->mutex);
            ++self.sync_->finished;
            self.sync_->done.notify_all();
        }
    }
}

int AddOutput(FakeState& state, const FakeOutputSetup& setup) {
    auto output = std::make_unique<FakeOutput>();
    output->setup = setup;
    output->global = wl_global_create(state.display, &wl_output_interface,
                                      static_cast<int>(setup.version), output.get(), BindOutput);
    state.outputs.push_back(std::move(output));
    return static_cast<int>(state.outputs.size()) - 1;
}

void RemoveOutput(FakeState& state, int index) {
    FakeOutput& output = *state.outputs[static_cast<std::size_t>(index)];
    // The global stays until the compositor ends, so that a late bind finds it.
    wl_global_remove(output.global);
}

void DescribeOutput(FakeState& state, int index, std::int32_t width, std::int32_t height,
                    std::int32_t scale) {
    FakeOutput& output = *state.outputs[static_cast<std::size_t>(index)];
    output.setup.width = width;
    output.setup.height = height;
    output.setup.scale = scale;
    for (wl_resource* resource : output.resources) Describe(resource, output.setup);
}

void Configure(FakeState&, FakeSurface& surface, std::int32_t width, std::int32_t height) {
    surface.configureSerial = NextSerial();
#if MIZUVANE_LAYER_SHELL
    if (surface.layer != nullptr) {
        zwlr_layer_surface_v1_send_configure(surface.layer, surface.configureSerial,
                                             static_cast<std::uint32_t>(width),
                                             static_cast<std::uint32_t>(height));
        return;
    }
#endif
    if (surface.toplevel != nullptr) {
        wl_array states;
        wl_array_init(&states);
        *static_cast<std::uint32_t*>(wl_array_add(&states, sizeof(std::uint32_t))) =
            XDG_TOPLEVEL_STATE_FULLSCREEN;
        xdg_toplevel_send_configure(surface.toplevel, width, height, &states);
        wl_array_release(&states);
        xdg_surface_send_configure(surface.xdgSurface, surface.configureSerial);
    }
}

void CloseLayer(FakeState&, FakeSurface& surface) {
#if MIZUVANE_LAYER_SHELL
    if (surface.layer != nullptr) zwlr_layer_surface_v1_send_closed(surface.layer);
#else
    (void)surface;
#endif
}

void SetCapabilities(FakeState& state, std::uint32_t capabilities) {
    for (auto& device : state.devices) {
        if ((capabilities & device->capability) == 0) device->live = false;
    }
    state.capabilities = capabilities;
    for (wl_resource* seat : state.seats) wl_seat_send_capabilities(seat, capabilities);
}

void EnterPointer(FakeState&, const FakeSurface& surface, double x, double y) {
    ToDevices(WL_SEAT_CAPABILITY_POINTER, [&](wl_resource* pointer) {
        wl_pointer_send_enter(pointer, NextSerial(), surface.resource, wl_fixed_from_double(x),
                              wl_fixed_from_double(y));
        if (wl_resource_get_version(pointer) >= WL_POINTER_FRAME_SINCE_VERSION) {
            wl_pointer_send_frame(pointer);
        }
    });
}

void PressButton(FakeState&, std::uint32_t button) {
    ToDevices(WL_SEAT_CAPABILITY_POINTER, [&](wl_resource* pointer) {
        wl_pointer_send_button(pointer, NextSerial(), 0, button, WL_POINTER_BUTTON_STATE_PRESSED);
        if (wl_resource_get_version(pointer) >= WL_POINTER_FRAME_SINCE_VERSION) {
            wl_pointer_send_frame(pointer);
        }
    });
}

void PressKey(FakeState&, std::uint32_t key) {
    ToDevices(WL_SEAT_CAPABILITY_KEYBOARD, [&](wl_resource* keyboard) {
        wl_keyboard_send_key(keyboard, NextSerial(), 0, key, WL_KEYBOARD_KEY_STATE_PRESSED);
    });
}

void TouchDown(FakeState&, const FakeSurface& surface) {
    ToDevices(WL_SEAT_CAPABILITY_TOUCH, [&](wl_resource* touch) {
        wl_touch_send_down(touch, NextSerial(), 0, surface.resource, 0, wl_fixed_from_int(10),
                           wl_fixed_from_int(10));
        wl_touch_send_frame(touch);
    });
}

std::uint32_t Ping(FakeState& state) {
    const std::uint32_t serial = NextSerial();
    for (wl_resource* base : state.wmBases) xdg_wm_base_send_ping(base, serial);
    return serial;
}

void PostError(FakeState&, wl_resource* resource, std::uint32_t code, const char* message) {
    wl_resource_post_error(resource, code, "%s", message);
}

void ReleaseBuffers(FakeState& state) {
    for (auto& buffer : state.buffers) {
        if (!buffer->held) continue;
        buffer->held = false;
        if (buffer->resource != nullptr) wl_buffer_send_release(buffer->resource);
    }
}

std::vector<FakeSurface*> LiveSurfaces(FakeState& state) {
    std::vector<FakeSurface*> live;
    for (auto& surface : state.surfaces) {
        if (surface->resource != nullptr &&
            (surface->layer != nullptr || surface->toplevel != nullptr)) {
            live.push_back(surface.get());
        }
    }
    return live;
}
