// The Wayland edge against the fake compositor: the ways a surface, an output or a seat can go,
// come back or change, each scripted on the compositor's side while the edge runs as the run
// loop drives it, and what the compositor then sees.
#include <gtest/gtest.h>

#include <linux/input-event-codes.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fake_compositor.h"
#include "figures/frame_plan.h"
#include "figures/motion.h"
#include "native/run_loop.h"
#include "wayland/wayland_edge.h"
#include "wayland/wayland_state.h"

void PrintTo(Step step, std::ostream* out) {
    const char* const names[] = {"kGoOn", "kEnded", "kFailed", "kMisused"};
    *out << names[static_cast<int>(step)];
}

namespace {

using namespace std::chrono_literals;

class WaylandEdgeTest : public testing::Test {
protected:
    void Start(const FakeSetup& setup = FakeSetup{}) {
        fake = std::make_unique<FakeCompositor>(setup);
        kept = dup(fake->ClientFd());
        ASSERT_TRUE(ConnectWaylandTo(fake->ClientFd(), &problem)) << problem;
        connected = true;
        Motion = MotionState{};
        ClearCanvas(Canvas);
        ASSERT_EQ(WaylandEdge().open(&problem), Step::kGoOn) << problem;
    }

    // Closes the edge and waits until the compositor has taken all it sent and seen it go. The
    // connection stays open until the compositor has read the last requests: a compositor that
    // sees it closed first drops what was still unread.
    void Stop() {
        if (connected) WaylandEdge().close();
        connected = false;
        int unread = 1;
        for (int i = 0; i < 5000 && unread > 0; ++i) {
            if (ioctl(kept, SIOCOUTQ, &unread) != 0) break;
            if (unread > 0) std::this_thread::sleep_for(1ms);
        }
        fake->Do([](FakeState&) {});
        close(kept);
        kept = -1;
        bool gone = false;
        for (int i = 0; i < 5000 && !gone; ++i) {
            fake->Do([&](FakeState& s) { gone = s.client == nullptr; });
            if (!gone) std::this_thread::sleep_for(1ms);
        }
        EXPECT_TRUE(gone) << "the compositor never saw the client go";
    }

    void TearDown() override {
        if (connected) WaylandEdge().close();
        if (kept >= 0) close(kept);
        fake.reset();
    }

    // One pass of the run loop, its wait aside: what the compositor sent read and handled, a
    // frame drawn and presented, then every request taken by the compositor and its answers read.
    Step Turn() {
        Exchange();
        const Step step = PollAndDraw();
        Exchange();
        return step;
    }

    Step PollAndDraw() {
        bool moved = false;
        Step step = WaylandEdge().poll(&moved, &problem);
        if (step != Step::kGoOn) return step;
        PlanFrame();
        DrawNextFrame(Plan, Canvas);
        for (const Showing& showing : WaylandEdge().pictures()) {
            UpdatePicture(*showing.picture, Canvas, showing.shown, damage);
            step = WaylandEdge().present(showing, damage, &problem);
            if (step != Step::kGoOn) return step;
        }
        return step;
    }

    void Turns(int count) {
        for (int i = 0; i < count; ++i) ASSERT_EQ(Turn(), Step::kGoOn) << problem;
    }

    void Exchange() { wl_display_roundtrip(W.display); }

    // The outputs whose surface has shown a buffer, by index.
    std::vector<int> Shown() {
        std::vector<int> outputs;
        fake->Do([&](FakeState& s) {
            for (FakeSurface* surface : LiveSurfaces(s)) {
                if (surface->commits > 0) outputs.push_back(surface->output);
            }
        });
        std::sort(outputs.begin(), outputs.end());
        return outputs;
    }

    void Close(int output) {
        fake->Do([&](FakeState& s) {
            for (FakeSurface* surface : LiveSurfaces(s)) {
                if (surface->output == output) CloseLayer(s, *surface);
            }
        });
    }

    std::unique_ptr<FakeCompositor> fake;
    bool connected = false;
    int kept = -1;  // the client's end of the connection, kept open by the test
    std::string problem;
    Damage damage;
};

FakeSetup TwoOutputs() {
    FakeSetup setup;
    setup.outputs = {FakeOutputSetup{}, FakeOutputSetup{1024, 768, 1, 800, 0, 3}};
    return setup;
}

#if MIZUVANE_LAYER_SHELL
#define NEEDS_LAYER_SHELL()
#else
#define NEEDS_LAYER_SHELL() GTEST_SKIP() << "built without the layer shell"
#endif

// --- Surfaces and outputs ---

TEST_F(WaylandEdgeTest, ASurfaceClosedComesBackAtItsOutputsNextDescription) {
    NEEDS_LAYER_SHELL();
    Start(TwoOutputs());
    Turns(3);
    ASSERT_EQ(Shown(), (std::vector<int>{0, 1}));
    Close(0);
    Turns(2);
    EXPECT_EQ(Shown(), (std::vector<int>{1}));
    fake->Do([](FakeState& s) { DescribeOutput(s, 0, 800, 600, 1); });
    Turns(3);
    EXPECT_EQ(Shown(), (std::vector<int>{0, 1}));
}

TEST_F(WaylandEdgeTest, EverySurfaceClosedEndsTheRun) {
    NEEDS_LAYER_SHELL();
    Start(TwoOutputs());
    Turns(3);
    Close(0);
    EXPECT_EQ(Turn(), Step::kGoOn);
    Close(1);
    EXPECT_EQ(Turn(), Step::kEnded) << problem;
}

TEST_F(WaylandEdgeTest, AnOutputOfVersionOneGetsASurface) {
    // No done ever comes: what it tells is taken at once.
    FakeSetup setup;
    setup.outputs[0].version = 1;
    Start(setup);
    Turns(3);
    EXPECT_EQ(Shown(), (std::vector<int>{0}));
}

TEST_F(WaylandEdgeTest, AScaleChangeResizesTheBuffersOnlyAtTheSurfacesConfigure) {
    // A compositor describes the output first and configures the surface later: buffers made
    // for the old logical size at the new scale would be four times the final ones.
    FakeSetup setup;
    setup.outputs = {FakeOutputSetup{1600, 1200, 1, 0, 0, 3}};
    Start(setup);
    Turns(2);
    fake->Do([](FakeState& s) { DescribeOutput(s, 0, 1600, 1200, 2); });
    Turns(2);
    fake->Do([](FakeState& s) { Configure(s, *LiveSurfaces(s)[0], 800, 600); });
    Turns(2);
    std::int64_t largest = 0, wrong = -1;
    std::int32_t width = 0, height = 0, scale = 0;
    fake->Do([&](FakeState& s) {
        largest = s.largestPool;
        const FakeSurface& surface = *LiveSurfaces(s)[0];
        width = surface.width;
        height = surface.height;
        scale = surface.scale;
        wrong = surface.wrongPixels;
    });
    EXPECT_LE(largest, std::int64_t{2} * 1600 * 1200 * 4);
    EXPECT_EQ(width, 1600);
    EXPECT_EQ(height, 1200);
    EXPECT_EQ(scale, 2);
    EXPECT_EQ(wrong, 0);
}

TEST_F(WaylandEdgeTest, AnOutputRemovedWhileItsBufferIsHeldLeavesTheOthersDrawing) {
    FakeSetup setup = TwoOutputs();
    setup.holdBuffers = true;
    Start(setup);
    Turns(3);
    std::int32_t before = 0;
    fake->Do([&](FakeState& s) {
        for (FakeSurface* surface : LiveSurfaces(s)) {
            if (surface->output == 1) before = surface->commits;
        }
        RemoveOutput(s, 0);
    });
    Turns(3);
    EXPECT_EQ(Shown(), (std::vector<int>{1}));
    std::int32_t after = 0;
    std::size_t bound = 1;
    std::vector<std::string> faults;
    fake->Do([&](FakeState& s) {
        for (FakeSurface* surface : LiveSurfaces(s)) after = surface->commits;
        bound = s.outputs[0]->resources.size();
        faults = s.faults;
    });
    EXPECT_GT(after, before);
    EXPECT_EQ(bound, 0u) << "the removed output's wl_output was kept";
    EXPECT_EQ(faults, std::vector<std::string>{});
}

TEST_F(WaylandEdgeTest, TheDamageTheCompositorIsToldBringsWhatItShowsToTheNewPicture) {
    // The compositor holds the buffer it shows, so the two take turns and each is two frames
    // behind when it is written; now and then it lets go of both, and halfway the surfaces
    // change size.
    FakeSetup setup = TwoOutputs();
    setup.holdBuffers = true;
    Start(setup);
    for (int i = 0; i < 80; ++i) {
        if (i % 7 == 3) fake->Do([](FakeState& s) { ReleaseBuffers(s); });
        if (i == 40) {
            fake->Do([](FakeState& s) {
                for (FakeSurface* surface : LiveSurfaces(s)) Configure(s, *surface, 640, 500);
            });
        }
        ASSERT_EQ(Turn(), Step::kGoOn) << problem;
    }
    fake->Do([](FakeState& s) {
        ASSERT_EQ(LiveSurfaces(s).size(), 2u);
        for (FakeSurface* surface : LiveSurfaces(s)) {
            EXPECT_GE(surface->commits, 60) << "on output " << surface->output;
            EXPECT_EQ(surface->wrongPixels, 0) << "on output " << surface->output;
            EXPECT_EQ(surface->width, 640);
        }
        EXPECT_EQ(s.faults, std::vector<std::string>{});
    });
}

TEST_F(WaylandEdgeTest, ASizeFromTheCompositorIsScaledWithoutOverflow) {
    FakeSetup setup;
    setup.outputs = {FakeOutputSetup{1600, 1200, 2, 0, 0, 3}};
    Start(setup);
    Turns(2);
    fake->Do([](FakeState& s) { Configure(s, *LiveSurfaces(s)[0], 1 << 30, 600); });
    Exchange();
    EXPECT_EQ(Turn(), Step::kFailed);
    EXPECT_NE(problem.find("2147483648x1200"), std::string::npos) << problem;
}

TEST_F(WaylandEdgeTest, APointerFarAwayIsReadWithoutOverflow) {
    // An output placed far out at scale 2: its place in pixels is past 32 bits.
    FakeSetup setup;
    setup.outputs = {FakeOutputSetup{1600, 1200, 2, 1'500'000'000, 0, 3}};
    Start(setup);
    Turns(2);
    fake->Do([](FakeState& s) { EnterPointer(s, *LiveSurfaces(s)[0], 10, 10); });
    Turns(1);
    bool read = false;
    std::int32_t x = 0, y = 0;
    ASSERT_EQ(WaylandEdge().readPointer(&read, &x, &y, &problem), Step::kGoOn);
    EXPECT_TRUE(read);
    EXPECT_EQ(x, INT32_MAX);
    EXPECT_EQ(y, 20);
}

// --- The seat ---

TEST_F(WaylandEdgeTest, ADeviceThatGoesAndComesBackWithinOneDispatchStillEndsTheRun) {
    // A receiver reset or a switch: the device's capability clears and sets again before the
    // edge next looks. The old device is dead; only a new one gets events.
    struct Case {
        const char* name;
        std::uint32_t capability;
        void (*press)(FakeState&);
    };
    const Case cases[] = {
        {"pointer", WL_SEAT_CAPABILITY_POINTER, [](FakeState& s) { PressButton(s, BTN_LEFT); }},
        {"keyboard", WL_SEAT_CAPABILITY_KEYBOARD, [](FakeState& s) { PressKey(s, KEY_A); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start();
        Turns(2);
        fake->Do([&](FakeState& s) {
            const std::uint32_t all = s.capabilities;
            SetCapabilities(s, all & ~c.capability);
            SetCapabilities(s, all);
        });
        Turns(1);
        fake->Do(c.press);
        EXPECT_EQ(Turn(), Step::kEnded);
        Stop();
        fake.reset();
    }
}

TEST_F(WaylandEdgeTest, ATouchEndsTheRun) {
    FakeSetup setup;
    setup.seatCapabilities =
        WL_SEAT_CAPABILITY_POINTER | WL_SEAT_CAPABILITY_KEYBOARD | WL_SEAT_CAPABILITY_TOUCH;
    Start(setup);
    Turns(2);
    fake->Do([](FakeState& s) { TouchDown(s, *LiveSurfaces(s)[0]); });
    EXPECT_EQ(Turn(), Step::kEnded);
}

// --- The connection ---

TEST_F(WaylandEdgeTest, ALayerShellOfAnyVersionIsLeftWithoutAProtocolError) {
    // Its destroy request came with version 3.
    NEEDS_LAYER_SHELL();
    for (std::uint32_t version = 1; version <= 4; ++version) {
        SCOPED_TRACE("layer shell version " + std::to_string(version));
        FakeSetup setup;
        setup.layerShellVersion = version;
        Start(setup);
        Turns(2);
        EXPECT_EQ(Shown(), (std::vector<int>{0}));
        Stop();
        fake->Do([](FakeState& s) {
            EXPECT_EQ(s.serverLog, std::vector<std::string>{});
            EXPECT_EQ(s.faults, std::vector<std::string>{});
        });
        fake.reset();
    }
}

TEST_F(WaylandEdgeTest, AProtocolErrorIsToldInTheCompositorsOwnWords) {
    Start();
    Turns(2);
    fake->Do([](FakeState& s) {
        FakeSurface& surface = *LiveSurfaces(s)[0];
        PostError(s, surface.layer != nullptr ? surface.layer : surface.xdgSurface, 1,
                  "a size the compositor cannot take");
    });
    testing::internal::CaptureStderr();
    Exchange();
    EXPECT_EQ(Turn(), Step::kFailed);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_NE(problem.find("a size the compositor cannot take"), std::string::npos) << problem;
}

TEST_F(WaylandEdgeTest, AWaitAfterAFlushThatCouldNotSendAllEndsWhenTheSocketTakesMore) {
    Start();
    Turns(2);
    // The compositor reads nothing until told, then a tenth of a second more.
    std::atomic<bool> stalled{false}, go{false};
    fake->Start([&](FakeState&) {
        stalled = true;
        while (!go) std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(100ms);
    });
    while (!stalled) std::this_thread::sleep_for(1ms);
    // The socket filled with requests that the compositor answers with nothing; each flush
    // stays within libwayland's own buffer.
    wl_surface* filler = wl_compositor_create_surface(W.compositor);
    for (int flushes = 0;; ++flushes) {
        ASSERT_LT(flushes, 100000);
        for (int i = 0; i < 100; ++i) wl_surface_damage_buffer(filler, 0, 0, 1, 1);
        if (wl_display_flush(W.display) < 0) {
            ASSERT_EQ(errno, EAGAIN);
            break;
        }
    }
    std::int32_t before = 0;
    ASSERT_EQ(PollAndDraw(), Step::kGoOn) << problem;  // the frame waits behind them
    go = true;
    FrameClock clock;
    StartClock(clock);
    clock.deadline.tv_sec += 10;
    ASSERT_EQ(WaylandEdge().wait(clock, &problem), Step::kGoOn) << problem;
    EXPECT_FALSE(FrameDue(clock)) << "the wait lasted until the next frame was due";
    wl_surface_destroy(filler);
    fake->Do([&](FakeState& s) { before = LiveSurfaces(s)[0]->commits; });
    Exchange();
    fake->Do([&](FakeState& s) { EXPECT_EQ(LiveSurfaces(s)[0]->commits, before + 1); });
}

}  // namespace
