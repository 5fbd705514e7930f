// A compositor of our own for the Wayland edge's tests, in the test's process: libwayland-server
// on one end of a socket pair, the edge on the other. It offers wl_compositor, wl_shm, wl_output,
// the layer shell (at the version a test asks for, or none), xdg_wm_base, wl_seat and, when asked,
// ext_idle_notifier_v1 (fake_idle.cpp), and does what a test scripts, step by step, on its own
// thread (the edge's open waits for answers).
// It keeps what a real compositor shows: each surface's picture, built only from the damage it
// was told, so a test can compare it with the buffer that was committed.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

struct wl_client;
struct wl_display;
struct wl_event_loop;
struct wl_event_source;
struct wl_global;
struct wl_resource;

struct FakeOutputSetup {
    std::int32_t width = 800, height = 600;  // its mode, in its pixels
    std::int32_t scale = 1;
    std::int32_t x = 0, y = 0;
    std::uint32_t version = 3;  // of wl_output: 1 has neither scale nor done
};

struct FakeSetup {
    std::vector<FakeOutputSetup> outputs{FakeOutputSetup{}};
    std::uint32_t layerShellVersion = 4;  // 0: no layer shell, so a full-screen toplevel
    std::uint32_t seatVersion = 7;
    std::uint32_t seatCapabilities = 3;  // pointer and keyboard, as wl_seat counts them
    // A surface's first commit is answered with a configure of its output's logical size.
    bool configureAtOnce = true;
    // The buffer that a surface shows stays held until another replaces it, as when a
    // compositor reads it directly; else it is copied and released at once.
    bool holdBuffers = false;
    bool idleNotifier = false;  // offers ext_idle_notifier_v1
};

struct FakeBuffer {
    wl_resource* resource = nullptr;
    std::shared_ptr<void> memory;  // the pool's mapping, kept while a buffer needs it
    std::int32_t offset = 0, width = 0, height = 0, stride = 0;
    bool held = false;  // committed and not released
};

struct FakeRect {
    std::int32_t x, y, width, height;
};

struct FakeSurface {
    wl_resource* resource = nullptr;  // null once the client destroyed it
    wl_resource* layer = nullptr;     // its layer surface
    wl_resource* xdgSurface = nullptr;
    wl_resource* toplevel = nullptr;
    int output = -1;  // the output it was made for, by index
    std::uint32_t configureSerial = 0;
    bool acked = false;  // a configure was acknowledged
    // Requests since the last commit.
    FakeBuffer* pendingBuffer = nullptr;
    bool attached = false;
    std::vector<FakeRect> pendingDamage;
    std::vector<wl_resource*> pendingFrames;
    std::int32_t pendingScale = 1;
    // What it shows: the picture as the damage built it, and the buffer it came from.
    FakeBuffer* shown = nullptr;
    std::int32_t scale = 1;
    std::int32_t width = 0, height = 0;
    std::vector<std::uint32_t> picture;
    std::vector<std::uint32_t> firstPicture;  // as its first commit with a buffer left it
    std::int32_t commits = 0;                 // commits with a buffer
    std::int64_t wrongPixels = 0;  // after each of them, pixels that differ from the buffer
};

struct FakeOutput {
    FakeOutputSetup setup;
    wl_global* global = nullptr;
    std::vector<wl_resource*> resources;
};

struct FakeDevice {
    wl_resource* resource = nullptr;  // null once released
    std::uint32_t capability = 0;     // the seat's bit it belongs to
    bool live = true;                 // events reach it: its capability has not gone since
};

// A notification the client asked of ext_idle_notifier_v1.
struct FakeIdleNotification {
    wl_resource* resource = nullptr;  // null once gone
    std::uint32_t timeoutMs = 0;
    int seat = -1;          // which of FakeState::seats it watches; -1 for none of them
    bool released = false;  // the client destroyed it (rather than going without a word)
};

// Everything the compositor knows; read and changed only on its thread, in FakeCompositor::Do
// and Await.
struct FakeState {
    FakeSetup setup;
    wl_display* display = nullptr;
    wl_client* client = nullptr;  // null once it went
    std::vector<std::unique_ptr<FakeOutput>> outputs;
    std::vector<std::unique_ptr<FakeSurface>> surfaces;
    std::vector<std::unique_ptr<FakeBuffer>> buffers;
    std::vector<std::unique_ptr<FakeDevice>> devices;
    std::vector<wl_resource*> seats;
    std::vector<wl_resource*> wmBases;
    std::uint32_t pong = 0;  // the serial of the last pong
    std::vector<std::unique_ptr<FakeIdleNotification>> idleNotifications;
    std::uint32_t capabilities = 0;
    std::uint32_t serial = 0;
    std::int64_t largestPool = 0;        // bytes of the largest shared-memory pool made
    std::vector<std::string> faults;     // what the client did wrong, in words
    std::vector<std::string> serverLog;  // libwayland-server's own messages
};

class FakeCompositor {
public:
    // With `serverFd`, the compositor's end of a connection that the test made (say, for a
    // client in a child process forked before any thread started); else it makes a socket pair.
    explicit FakeCompositor(const FakeSetup& setup, int serverFd = -1);
    ~FakeCompositor();
    FakeCompositor(const FakeCompositor&) = delete;
    FakeCompositor& operator=(const FakeCompositor&) = delete;

    // The client's end of the socket pair, for wl_display_connect_to_fd (which then owns it).
    int ClientFd() const { return clientFd_; }

    // Runs `step` on the compositor's thread and sends what it queued; returns when done.
    void Do(const std::function<void(FakeState&)>& step);
    // Starts `step` on the compositor's thread and returns at once: the compositor does nothing
    // else until it returns (a compositor that is busy and reads nothing).
    void Start(std::function<void(FakeState&)> step);
    // Returns true as soon as `ready` holds, as checked on the compositor's thread now and after
    // everything it handles; false when `limit` passed first.
    bool Await(const std::function<bool(FakeState&)>& ready, std::chrono::milliseconds limit);

private:
    static int RunSteps(int fd, std::uint32_t mask, void* data);
    std::uint64_t Queue(std::function<void(FakeState&)> step);

    FakeState state_;
    wl_event_loop* loop_ = nullptr;
    wl_event_source* stepsSource_ = nullptr;
    int stepsFd_ = -1;
    int clientFd_ = -1;
    bool stopping_ = false;
    std::vector<std::function<void(FakeState&)>> steps_;
    std::function<bool(FakeState&)> awaited_;  // checked after each turn of the loop
    std::thread thread_;
    struct Sync;
    std::unique_ptr<Sync> sync_;
};

// Script steps, each run inside Do.
int AddOutput(FakeState& state, const FakeOutputSetup& output);  // its index
void RemoveOutput(FakeState& state, int output);
// A new mode and scale, sent as one description (and its done, from version 2).
void DescribeOutput(FakeState& state, int output, std::int32_t width, std::int32_t height,
                    std::int32_t scale);
void Configure(FakeState& state, FakeSurface& surface, std::int32_t width, std::int32_t height);
void CloseLayer(FakeState& state, FakeSurface& surface);
// The seat's capabilities as wl_seat counts them; a device whose capability goes gets no more
// events, even if the capability comes back.
void SetCapabilities(FakeState& state, std::uint32_t capabilities);
void EnterPointer(FakeState& state, const FakeSurface& surface, double x, double y);
void PressButton(FakeState& state, std::uint32_t button);
void PressKey(FakeState& state, std::uint32_t key);
void TouchDown(FakeState& state, const FakeSurface& surface);
// Pings the client's xdg_wm_base: its pong says that it has handled everything sent before.
std::uint32_t Ping(FakeState& state);
void PostError(FakeState& state, wl_resource* resource, std::uint32_t code, const char* message);
// Lets go of every buffer that surfaces show.
void ReleaseBuffers(FakeState& state);

// The surfaces that the client still has, with a role.
std::vector<FakeSurface*> LiveSurfaces(FakeState& state);

// ext_idle_notifier_v1 (fake_idle.cpp): offered from the start when the setup asks for it.
void OfferIdleNotifier(FakeState& state);
void SendIdled(FakeState& state, FakeIdleNotification& notification);
void SendResumed(FakeState& state, FakeIdleNotification& notification);
