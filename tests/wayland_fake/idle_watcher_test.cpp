// The program that waits for idleness (mizuvane --idle SECONDS) on ext_idle_notifier_v1, which no
// compositor on this machine offers, through the fake compositor. The watcher runs whole in a
// child process, as it runs as a program (a stop signal may end its process at once), forked
// before the compositor's thread starts and connected to it over a socket pair; the test scripts
// idled and resumed, and reads what the compositor saw and what the child holds.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/input-event-codes.h>
#include <linux/sockios.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "fake_compositor.h"
#include "recorder.h"
#include "wayland/wayland_edge.h"

namespace {

using namespace std::chrono_literals;

// Generous: each is the most that one awaited thing may take on a loaded machine under the
// sanitizers, never a pace that the test keeps.
constexpr auto kLimit = 30s;

// An 800 x 600 output, and one of twice that beside it: the frame unscaled, and at twice its size.
FakeSetup TwoOutputs() {
    FakeSetup setup;
    setup.idleNotifier = true;
    setup.outputs = {FakeOutputSetup{}, FakeOutputSetup{1600, 1200, 1, 800, 0, 3}};
    return setup;
}

// What the child holds, from /proc.
struct Holdings {
    int descriptors = 0;
    int mappings = 0;
    long rssKiB = 0, anonKiB = 0;
};

long StatusField(const std::string& status, const std::string& name) {
    const std::size_t at = status.find("\n" + name + ":");
    return at == std::string::npos
               ? -1
               : std::strtol(status.c_str() + at + name.size() + 2, nullptr, 10);
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

Holdings HoldingsOf(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    Holdings held;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(proc + "/fd")) {
        ++held.descriptors;
    }
    const std::string maps = ReadAll(proc + "/maps");
    held.mappings = static_cast<int>(std::count(maps.begin(), maps.end(), '\n'));
    const std::string status = "\n" + ReadAll(proc + "/status");
    held.rssKiB = StatusField(status, "VmRSS");
    held.anonKiB = StatusField(status, "RssAnon");
    return held;
}

// Every output shows one live surface that has shown a buffer: a showing is up.
bool ShownOnEveryOutput(FakeState& s) {
    std::vector<int> shown;
    for (FakeSurface* surface : LiveSurfaces(s)) {
        if (surface->commits > 0) shown.push_back(surface->output);
    }
    std::sort(shown.begin(), shown.end());
    std::vector<int> all(s.outputs.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i);
    return shown == all;
}

// No surface and no buffer left: the showing is down.
bool TakenDown(FakeState& s) {
    return LiveSurfaces(s).empty() && std::none_of(s.buffers.begin(), s.buffers.end(),
                                                   [](const std::unique_ptr<FakeBuffer>& b) {
                                                       return b->resource != nullptr;
                                                   });
}

// Drops the surfaces and buffers that the client destroyed, and the shared memory that they
// kept: a compositor that runs for many showings keeps what lives.
void ForgetDestroyed(FakeState& s) {
    std::erase_if(s.surfaces, [](const std::unique_ptr<FakeSurface>& surface) {
        return surface->resource == nullptr && surface->layer == nullptr &&
               surface->xdgSurface == nullptr && surface->toplevel == nullptr;
    });
    std::erase_if(s.buffers, [&](const std::unique_ptr<FakeBuffer>& buffer) {
        if (buffer->resource != nullptr) return false;
        for (auto& surface : s.surfaces) {
            if (surface->shown == buffer.get()) surface->shown = nullptr;
        }
        return true;
    });
}

// A message bus of the test's own (dbus-daemon, with a session bus's configuration), to stand for
// both of the program's buses; its statistics count the match rules that its clients hold.
class PrivateBus {
public:
    ~PrivateBus() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }

    // Starts the daemon; false when it cannot be run.
    bool Open() {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return false;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDERR_FILENO);
            execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=1",
                   nullptr);
            _exit(127);
        }
        close(out[1]);
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n') address += c;
        close(out[0]);
        return pid_ > 0 && !address.empty();
    }

    // Every client's match rules on the bus together; -1 when it cannot tell.
    int MatchRules() const {
        sd_bus* bus = nullptr;
        sd_bus_message* reply = nullptr;
        int rules = -1;
        if (sd_bus_new(&bus) >= 0 && sd_bus_set_address(bus, address.c_str()) >= 0 &&
            sd_bus_set_bus_client(bus, 1) >= 0 && sd_bus_start(bus) >= 0 &&
            sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus.Debug.Stats", "GetStats", nullptr, &reply,
                               "") >= 0 &&
            sd_bus_message_enter_container(reply, 'a', "{sv}") >= 0) {
            while (sd_bus_message_enter_container(reply, 'e', "sv") > 0) {
                const char* name = "";
                std::uint32_t value = 0;
                sd_bus_message_read(reply, "s", &name);
                if (std::strcmp(name, "MatchRules") == 0 &&
                    sd_bus_message_read(reply, "v", "u", &value) >= 0) {
                    rules = static_cast<int>(value);
                } else {
                    sd_bus_message_skip(reply, "v");
                }
                sd_bus_message_exit_container(reply);
            }
        }
        sd_bus_message_unref(reply);
        sd_bus_flush_close_unref(bus);
        return rules;
    }

    std::string address;

private:
    pid_t pid_ = -1;
};

// What the child runs: the watcher, called as main calls it; or the program itself, as a session
// starts it, for a measure of its memory (see the last test).
enum class Child { kWatcher, kProgram };

class IdleWatcherTest : public testing::Test {
protected:
    // Forks the watcher, --idle 2, on one end of a socket pair, and starts the compositor on the
    // other. No bus is reachable from the child, whatever this machine runs, but `busAddress`.
    void Start(const FakeSetup& setup, Child how = Child::kWatcher) {
        int ends[2], err[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
        std::fflush(nullptr);
        child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const std::string bus = busAddress.empty() ? "unix:path=/nonexistent/bus" : busAddress;
            setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
            setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.c_str(), 1);
            dup2(err[1], STDERR_FILENO);
            close(err[0]);
            close(err[1]);
            close(ends[0]);
            if (how == Child::kProgram) {
                // libwayland-client takes the connection from WAYLAND_SOCKET. The sanitizer
                // would keep freed memory for a while and a whole stack for every new way to
                // allocate, and the process grow for reasons of its own: no quarantine, and
                // stacks of a few frames (the leak check at exit passes over a leak whose stack
                // does not reach its caller, so not none).
                fcntl(ends[1], F_SETFD, 0);
                setenv("WAYLAND_SOCKET", std::to_string(ends[1]).c_str(), 1);
                unsetenv("WAYLAND_DISPLAY");
                unsetenv("DISPLAY");
                const char* given = std::getenv("ASAN_OPTIONS");
                setenv(
                    "ASAN_OPTIONS",
                    ((given != nullptr ? std::string(given) + ":" : std::string()) +
                     "quarantine_size_mb=0:thread_local_quarantine_size_kb=0:malloc_context_size=8")
                        .c_str(),
                    1);
                execl(MIZUVANE_PROGRAM, "mizuvane", "--idle", "2", nullptr);
                _exit(127);
            }
            std::string problem;
            if (!ConnectWaylandTo(ends[1], &problem)) _exit(100);
            // What main does after the watcher (the sanitizers' checks at exit) is the
            // program's, not this test's: the child ends with the watcher's status alone.
            _exit(RunIdleWatcher(2));
        }
        close(err[1]);
        childErr = err[0];
        kept = ends[1];
        pidfd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
        ASSERT_GE(pidfd, 0);
        fake = std::make_unique<FakeCompositor>(setup, ends[0]);
        ASSERT_TRUE(Await([](FakeState& s) { return !s.idleNotifications.empty(); }))
            << "no idle notification asked";
    }

    // Ends the child if it still runs, and the compositor, for the next case or the end.
    void Finish() {
        if (child > 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        fake.reset();
        for (int fd : {kept, childErr, pidfd}) {
            if (fd >= 0) close(fd);
        }
        child = pidfd = childErr = kept = -1;
        stderrText.clear();
    }

    void TearDown() override { Finish(); }

    bool Await(const std::function<bool(FakeState&)>& ready) { return fake->Await(ready, kLimit); }

    void Idled() {
        fake->Do([](FakeState& s) { SendIdled(s, *s.idleNotifications.back()); });
    }
    void Resumed() {
        fake->Do([](FakeState& s) { SendResumed(s, *s.idleNotifications.back()); });
    }

    // Returns when the child has handled all that was sent to it and waits for the session with
    // nothing to do: its pong has come, it is blocked in its poll without a deadline (a showing
    // always has its next frame's), and the compositor has handled all it sent. No event tells
    // the second: it is read from /proc.
    void Settle() {
        std::uint32_t serial = 0;
        fake->Do([&](FakeState& s) { serial = Ping(s); });
        ASSERT_TRUE(Await([serial](FakeState& s) { return s.pong == serial; })) << "no pong";
        const std::string path = "/proc/" + std::to_string(child) + "/syscall";
        bool settled = false;
        for (auto until = std::chrono::steady_clock::now() + kLimit;
             !settled && std::chrono::steady_clock::now() < until;) {
            // "number arg1 arg2 arg3 ...": ppoll's third argument is its timeout.
            std::istringstream call(ReadAll(path));
            std::string number, fds, count, timeout;
            call >> number >> fds >> count >> timeout;
            settled = number == std::to_string(SYS_ppoll) && timeout == "0x0";
            if (!settled) std::this_thread::sleep_for(1ms);
        }
        ASSERT_TRUE(settled) << "the watcher never came to wait for the session: " << ReadAll(path);
        TakeAllSent();
    }

    // Returns once the compositor has read and handled all that the child sent.
    void TakeAllSent() {
        int unread = 1;
        for (int i = 0; i < 10000 && unread > 0; ++i) {
            if (ioctl(kept, SIOCOUTQ, &unread) != 0) break;
            if (unread > 0) std::this_thread::sleep_for(1ms);
        }
        fake->Do([](FakeState&) {});
    }

    // The child's exit status, once it ended (-1: not within the limit, or not by exit), and
    // what it wrote on stderr.
    int Ended() {
        pollfd ended{pidfd, POLLIN, 0};
        if (poll(&ended, 1, static_cast<int>(kLimit / 1ms)) != 1) return -1;
        int status = 0;
        waitpid(child, &status, 0);
        child = -1;
        char chunk[512];
        for (ssize_t n; (n = read(childErr, chunk, sizeof chunk)) > 0;) stderrText.append(chunk, n);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Once the child ended, lets the compositor take what remains on the connection and see it
    // close (it drops what it has not read when it sees the close first).
    void Disconnect() {
        TakeAllSent();
        close(kept);
        kept = -1;
        EXPECT_TRUE(Await([](FakeState& s) { return s.client == nullptr; }))
            << "the compositor never saw the client go";
    }

    // Each output's first picture of this showing is one of the host's first frames: the
    // 800 x 600 output's unscaled, the other's at twice the size, each pixel a 2 x 2 block.
    void ExpectHostFrames() {
        struct Shown {
            int output;
            std::int32_t width, height;
            std::vector<std::uint32_t> picture;
        };
        std::vector<Shown> shown;
        fake->Do([&](FakeState& s) {
            for (FakeSurface* surface : LiveSurfaces(s)) {
                shown.push_back(
                    {surface->output, surface->width, surface->height, surface->firstPicture});
                EXPECT_EQ(surface->wrongPixels, 0) << "on output " << surface->output;
            }
            EXPECT_EQ(s.faults, std::vector<std::string>{});
        });
        ASSERT_EQ(shown.size(), 2u);
        for (const Shown& one : shown) {
            SCOPED_TRACE("output " + std::to_string(one.output));
            const std::int32_t times = one.width / recorder::kWidth;
            ASSERT_EQ(one.width, recorder::kWidth * times);
            ASSERT_EQ(one.height, recorder::kHeight * times);
            recorder::Picture screen{recorder::kWidth, recorder::kHeight, {}};
            long uneven = 0;
            for (std::int32_t y = 0; y < one.height; ++y) {
                for (std::int32_t x = 0; x < one.width; ++x) {
                    const std::uint32_t pixel = one.picture[y * one.width + x];
                    const std::uint32_t block =
                        one.picture[(y - y % times) * one.width + (x - x % times)];
                    if (pixel != block) ++uneven;
                    if (x % times != 0 || y % times != 0) continue;
                    screen.rgb.push_back(static_cast<std::uint8_t>(pixel >> 16));
                    screen.rgb.push_back(static_cast<std::uint8_t>(pixel >> 8));
                    screen.rgb.push_back(static_cast<std::uint8_t>(pixel));
                }
            }
            EXPECT_EQ(uneven, 0) << "pixels that differ from their block's first";
            recorder::Match match;
            ASSERT_TRUE(recorder::FindFrame(screen, 1, recorder::kLastFixedFrame,
                                            recorder::kDefaultSeed, &match));
            EXPECT_TRUE(match.equal) << "nearest host frame " << match.frame << ", "
                                     << match.differing << " pixels differ";
        }
    }

    std::size_t Surfaces() {
        std::size_t count = 0;
        fake->Do([&](FakeState& s) { count = s.surfaces.size(); });
        return count;
    }

    std::unique_ptr<FakeCompositor> fake;
    pid_t child = -1;
    int pidfd = -1;
    int childErr = -1;
    int kept = -1;  // the child's end of the connection, also held here
    std::string stderrText;
    std::string busAddress;
};

TEST_F(IdleWatcherTest, IdledShowsAHostFrameOnEveryOutputAndResumedTakesItDown) {
    Start(TwoOutputs());
    fake->Do([](FakeState& s) {
        ASSERT_EQ(s.idleNotifications.size(), 1u);
        EXPECT_EQ(s.idleNotifications[0]->timeoutMs, 2000u);
        EXPECT_EQ(s.idleNotifications[0]->seat, 0);
    });
    Settle();
    EXPECT_EQ(Surfaces(), 0u) << "a surface made before the session said idled";
    for (int showing = 1; showing <= 2; ++showing) {
        SCOPED_TRACE("showing " + std::to_string(showing));
        Idled();
        ASSERT_TRUE(Await(ShownOnEveryOutput));
        ExpectHostFrames();
        Resumed();
        ASSERT_TRUE(Await(TakenDown));
        // Still running, waiting for the next idle spell, and not shown again meanwhile.
        Settle();
        fake->Do([](FakeState& s) { EXPECT_TRUE(LiveSurfaces(s).empty()); });
    }
    fake->Do([](FakeState& s) {
        EXPECT_EQ(s.idleNotifications.size(), 1u) << "asked again";
        EXPECT_EQ(s.faults, std::vector<std::string>{});
    });
}

TEST_F(IdleWatcherTest, AShowingEndedWhileTheSourceStillSaysIdleComesBackOnlyAfterResumed) {
    // Input ends a showing before the compositor says resumed, or the compositor closes every
    // surface: the spell has had its showing, and the next comes with the next idled.
    struct Case {
        const char* name;
        void (*end)(FakeState&);
    };
    const Case cases[] = {
        {"a key", [](FakeState& s) { PressKey(s, KEY_A); }},
        {"a left click", [](FakeState& s) { PressButton(s, BTN_LEFT); }},
        {"every surface closed",
         [](FakeState& s) {
             for (FakeSurface* surface : LiveSurfaces(s)) CloseLayer(s, *surface);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start(TwoOutputs());
        Idled();
        ASSERT_TRUE(Await(ShownOnEveryOutput));
        fake->Do(c.end);
        ASSERT_TRUE(Await(TakenDown));
        Settle();
        fake->Do([](FakeState& s) { EXPECT_TRUE(LiveSurfaces(s).empty()) << "shown again"; });
        Resumed();
        Settle();
        fake->Do([](FakeState& s) { EXPECT_TRUE(LiveSurfaces(s).empty()) << "shown again"; });
        Idled();
        ASSERT_TRUE(Await(ShownOnEveryOutput));
        ExpectHostFrames();
        Finish();
    }
}

TEST_F(IdleWatcherTest, AResumedAndAnIdledReadTogetherStartANewSpell) {
    // A watcher that has not read for longer than the delay (held up in a bus call, say) finds
    // that the user came back and went idle again: a new spell, which has its showing, although
    // the last one ended by input and the source says idle throughout.
    Start(TwoOutputs());
    Idled();
    ASSERT_TRUE(Await(ShownOnEveryOutput));
    fake->Do([](FakeState& s) { PressKey(s, KEY_A); });
    ASSERT_TRUE(Await(TakenDown));
    Settle();
    fake->Do([](FakeState& s) {
        SendResumed(s, *s.idleNotifications.back());
        SendIdled(s, *s.idleNotifications.back());
    });
    ASSERT_TRUE(Await(ShownOnEveryOutput));
    ExpectHostFrames();
}

TEST_F(IdleWatcherTest, AStopSignalEndsItWithZero) {
    // Waiting, it ends through its own exit path and lets go of the notification; shown, a stop
    // that finds it outside its wait ends the process at once, and the compositor frees what
    // the connection held.
    for (const bool shown : {false, true}) {
        SCOPED_TRACE(shown ? "shown" : "waiting");
        Start(TwoOutputs());
        if (shown) {
            Idled();
            ASSERT_TRUE(Await(ShownOnEveryOutput));
        } else {
            Settle();
        }
        kill(child, SIGTERM);
        EXPECT_EQ(Ended(), 0);
        EXPECT_EQ(stderrText, "");
        Disconnect();
        if (!shown) {
            fake->Do([](FakeState& s) {
                EXPECT_TRUE(s.idleNotifications[0]->released)
                    << "the notification was not destroyed before the connection closed";
            });
        }
        Finish();
    }
}

TEST_F(IdleWatcherTest, ACompositorThatGoesAwayEndsItWithOneAndOneLine) {
    for (const bool shown : {false, true}) {
        SCOPED_TRACE(shown ? "shown" : "waiting");
        Start(TwoOutputs());
        if (shown) {
            Idled();
            ASSERT_TRUE(Await(ShownOnEveryOutput));
        } else {
            Settle();
        }
        fake.reset();
        EXPECT_EQ(Ended(), 1);
        EXPECT_EQ(stderrText, "mizuvane: the Wayland compositor went away\n");
        Finish();
    }
}

TEST_F(IdleWatcherTest, TwoHundredShowingsLeaveDescriptorsMemoryAndBusMatchesAsAfterTheTenth) {
    // Days of running, as fast as the compositor can script them, in the program as a session
    // runs it, on buses where it asks what it asks in any session (logind answers nothing here,
    // nor GNOME). Measured at rest, waiting between showings, once the first showings have
    // brought every kind of allocation in; then a stop ends it as usual, the sanitizer's leak
    // check silent.
    constexpr int kShowings = 200;
    constexpr int kWarm = 10;
    constexpr long kMarginKiB = 256;
    FakeSetup setup = TwoOutputs();
    setup.outputs[1] = FakeOutputSetup{640, 480, 1, 800, 0, 3};
    PrivateBus bus;
    ASSERT_TRUE(bus.Open()) << "no dbus-daemon";
    busAddress = bus.address;
    Start(setup, Child::kProgram);
    Holdings warm, last;
    int warmMatches = -1, lastMatches = -1;
    for (int showing = 1; showing <= kShowings; ++showing) {
        Idled();
        ASSERT_TRUE(Await(ShownOnEveryOutput)) << "showing " << showing;
        Resumed();
        ASSERT_TRUE(Await(TakenDown)) << "showing " << showing;
        fake->Do(ForgetDestroyed);
        if (showing == kWarm || showing == kShowings) {
            Settle();
            (showing == kWarm ? warm : last) = HoldingsOf(child);
            (showing == kWarm ? warmMatches : lastMatches) = bus.MatchRules();
        }
    }
    for (const auto& [when, held, matches] :
         {std::tuple{kWarm, warm, warmMatches}, std::tuple{kShowings, last, lastMatches}}) {
        std::printf(
            "after showing %d: %d descriptors, %d mappings, VmRSS %ld KiB, RssAnon %ld KiB, "
            "%d bus matches\n",
            when, held.descriptors, held.mappings, held.rssKiB, held.anonKiB, matches);
    }
    EXPECT_GT(warmMatches, 0) << "the program asked the bus for nothing";
    EXPECT_EQ(lastMatches, warmMatches);
    EXPECT_EQ(last.descriptors, warm.descriptors);
    EXPECT_EQ(last.mappings, warm.mappings);
    EXPECT_LE(last.rssKiB, warm.rssKiB + kMarginKiB);
    EXPECT_LE(last.anonKiB, warm.anonKiB + kMarginKiB);
    fake->Do([](FakeState& s) { EXPECT_EQ(s.idleNotifications.size(), 1u) << "asked again"; });
    kill(child, SIGTERM);
    EXPECT_EQ(Ended(), 0);
    EXPECT_EQ(stderrText, "");
    Disconnect();
    fake->Do([](FakeState& s) { EXPECT_TRUE(s.idleNotifications[0]->released); });
}

}  // namespace
