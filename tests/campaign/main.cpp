// The fault campaign: the whole saver, run after run, each in a process of its own, under a
// schedule of platform failures, lost surfaces, message boxes and input drawn from a seed.
// Every run must end with status 0, nothing left alive and no finding of the sanitizers.
//
//   campaign [--runs N] [--first-seed S] [--jobs J]   a campaign; ends with "N passed, N failed"
//   campaign --replay SEED [--log]                    one run, its schedule and what it saw
//   campaign --schedule FILE [--log]                  the same for a schedule written as text
//   campaign --reduce SEED | --reduce-file FILE       the smallest schedule that fails alike
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "run.h"
#include "schedule.h"

// Leaks of memory are not what a run looks for: the saver allocates nothing, and every child
// would otherwise scan the whole inherited heap at its exit. What a run must not leave behind
// (DirectDraw and GDI objects) the host counts.
extern "C" const char* __asan_default_options() {
    return "detect_leaks=0";
}

namespace {

using namespace campaign;

struct Options {
    long runs = 1000;
    std::uint64_t firstSeed = 1;
    int jobs = 2;
    bool replay = false, reduce = false, log = false;
    std::uint64_t seed = 0;
    std::string file;
    RunOptions run;
};

[[noreturn]] void Usage(const char* why) {
    std::fprintf(stderr,
                 "campaign: %s\n"
                 "usage: campaign [--runs N] [--first-seed S] [--jobs J] [--timeout SECONDS]\n"
                 "       campaign --replay SEED [--log]\n"
                 "       campaign --schedule FILE [--log]\n"
                 "       campaign --reduce SEED | --reduce-file FILE\n",
                 why);
    std::exit(2);
}

Options ParseArgs(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&]() -> const char* {
            if (i + 1 >= argc) Usage(("no value after " + arg).c_str());
            return argv[++i];
        };
        const auto number = [&]() {
            const char* text = value();
            char* end = nullptr;
            const unsigned long long v = std::strtoull(text, &end, 0);
            if (*end != '\0' || *text == '\0')
                Usage(("not a number: " + std::string(text)).c_str());
            return v;
        };
        if (arg == "--runs") {
            o.runs = static_cast<long>(number());
        } else if (arg == "--first-seed") {
            o.firstSeed = number();
        } else if (arg == "--jobs") {
            o.jobs = static_cast<int>(number());
        } else if (arg == "--timeout") {
            o.run.timeoutSeconds = static_cast<unsigned>(number());
        } else if (arg == "--replay") {
            o.replay = true;
            o.seed = number();
        } else if (arg == "--schedule") {
            o.replay = true;
            o.file = value();
        } else if (arg == "--reduce") {
            o.reduce = true;
            o.seed = number();
        } else if (arg == "--reduce-file") {
            o.reduce = true;
            o.file = value();
        } else if (arg == "--log") {
            o.log = true;
        } else {
            Usage(("unknown argument " + arg).c_str());
        }
    }
    return o;
}

Schedule Load(const Options& o) {
    if (o.file.empty()) return Draw(o.seed);
    std::ifstream in(o.file);
    if (!in) Usage(("cannot read " + o.file).c_str());
    std::stringstream text;
    text << in.rdbuf();
    Schedule s;
    std::string error;
    if (!Parse(text.str(), &s, &error)) Usage((o.file + ": " + error).c_str());
    return s;
}

std::string Tail(const std::string& text, std::size_t lines) {
    std::size_t at = text.size();
    for (std::size_t n = 0; n <= lines && at > 0; ++n) {
        at = text.rfind('\n', at - 1);
        if (at == std::string::npos) return text;
    }
    return text.substr(at + 1);
}

void PrintSeen(const Outcome& o) {
    if (!o.haveReport) return;
    const Report& r = o.report;
    std::printf(
        "ended by: %s; WinMain %d; frames %d, presents %d, restores %d, waits %d, "
        "message boxes %d (deepest %d)\n",
        EndingName(r.ending), r.result, r.frames, r.presents, r.restores, r.steps, r.boxes,
        r.maxBoxDepth);
    for (int k = 0; k < kMessageTextCount; ++k) {
        if (r.texts & (1u << k)) std::printf("shown: \"%s\"\n", MessageTexts()[k]);
    }
}

void PrintFailure(std::uint64_t seed, const Schedule& s, const Outcome& o, bool full) {
    std::printf("FAILED seed %llu: %s\n", static_cast<unsigned long long>(seed), o.detail.c_str());
    if (!full) return;
    std::printf("replay: campaign --replay %llu\n", static_cast<unsigned long long>(seed));
    std::printf("--- schedule ---\n%s", Format(s).c_str());
    PrintSeen(o);
    if (!o.output.empty())
        std::printf("--- the run's output (tail) ---\n%s\n", Tail(o.output, 40).c_str());
}

// ---------------------------------------------------------------------------------------------
// What a campaign covered.

struct Coverage {
    struct FaultRow {
        long scheduled = 0, fired = 0;
        std::set<std::string> results;
    };
    std::map<std::string, FaultRow> faults;  // runs that scheduled / reached each call's fault
    long texts[kMessageTextCount] = {};
    long endings[kEndingCount] = {};
    long setupComplete = 0, restored = 0, lost = 0, boxes = 0, nested = 0, restoreFailed = 0;
    long long frames = 0, presents = 0;

    void Add(const Schedule& s, const Outcome& o) {
        if (!o.haveReport) return;
        const Report& r = o.report;
        std::set<std::string> scheduled, fired;
        for (std::size_t i = 0; i < s.faults.size(); ++i) {
            const Fault& f = s.faults[i];
            scheduled.insert(f.call);
            if (i < 64 && (r.faultsFired & (1ull << i))) {
                fired.insert(f.call);
                faults[f.call].results.insert(ResultName(f.result));
            }
        }
        for (const std::string& call : scheduled) ++faults[call].scheduled;
        for (const std::string& call : fired) ++faults[call].fired;
        for (int k = 0; k < kMessageTextCount; ++k) {
            if (r.texts & (1u << k)) ++texts[k];
        }
        if (r.ending < kEndingCount) ++endings[r.ending];
        setupComplete += r.setupComplete;
        restoreFailed += r.restoreFailed;
        if (r.restores > 0) ++restored;
        if (r.losses > 0) ++lost;
        if (r.boxes > 0) ++boxes;
        if (r.maxBoxDepth > 1) ++nested;
        frames += r.frames;
        presents += r.presents;
    }

    void Print(long runs) const {
        std::printf("\nCoverage over %ld runs\n", runs);
        std::printf("  runs whose display setup succeeded: %ld; frames %lld, presents %lld\n",
                    setupComplete, frames, presents);
        std::printf("  runs with surfaces lost from outside: %ld; with a restore: %ld\n", lost,
                    restored);
        std::printf("  runs with a message box: %ld; with boxes nested: %ld\n", boxes, nested);
        std::printf("  message texts shown (runs):\n");
        for (int k = 0; k < kMessageTextCount; ++k) {
            std::printf("    %6ld  \"%s\"\n", texts[k], MessageTexts()[k]);
        }
        std::printf("    %6ld  of them the setup-failure path inside a restore\n", restoreFailed);
        std::printf(
            "  injected faults (runs scheduled / runs where the faulty use was reached):\n");
        for (const auto& [call, row] : faults) {
            std::string results;
            for (const std::string& r : row.results) results += (results.empty() ? "" : " ") + r;
            std::printf("    %-40s %6ld / %6ld  %s\n", call.c_str(), row.scheduled, row.fired,
                        results.c_str());
        }
        std::printf("  how the runs ended:\n");
        for (int e = 0; e < kEndingCount; ++e) {
            if (endings[e] != 0 || e != kUnexplained) {
                std::printf("    %6ld  %s\n", endings[e], EndingName(e));
            }
        }
    }
};

int Campaign(const Options& o) {
    RunOptions runOptions = o.run;
    runOptions.capture = true;
    Runner runner(o.jobs, runOptions);
    Coverage coverage;
    std::map<std::uint64_t, Schedule> running;
    long passed = 0, failed = 0, done = 0;
    std::map<std::string, long> categories;
    const auto start = std::chrono::steady_clock::now();
    const auto seconds = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };

    const auto collect = [&] {
        Outcome outcome;
        const std::uint64_t seed = runner.Wait(&outcome);
        const Schedule s = running[seed];
        running.erase(seed);
        coverage.Add(s, outcome);
        ++done;
        if (outcome.passed) {
            ++passed;
        } else {
            ++failed;
            ++categories[outcome.category];
            // The first failures in full; after that, enough to find them again.
            PrintFailure(seed, s, outcome, failed <= 10);
        }
        if (o.runs >= 5000 && done % 1000 == 0) {
            std::printf("... %ld runs, %ld failed, %.1f runs per second\n", done, failed,
                        static_cast<double>(done) / seconds());
            std::fflush(stdout);
        }
    };

    for (long i = 0; i < o.runs; ++i) {
        if (runner.Full()) collect();
        const std::uint64_t seed = o.firstSeed + static_cast<std::uint64_t>(i);
        running[seed] = Draw(seed);
        runner.Start(running[seed], seed);
    }
    while (runner.Busy()) collect();

    const double elapsed = seconds();
    coverage.Print(done);
    if (!categories.empty()) {
        std::printf("\nFailures by kind:\n");
        for (const auto& [category, count] : categories) {
            std::printf("  %6ld  %s\n", count, category.c_str());
        }
    }
    std::printf(
        "\nseeds %llu to %llu, %d jobs: %.1f s, %.1f runs per second\n",
        static_cast<unsigned long long>(o.firstSeed),
        static_cast<unsigned long long>(o.firstSeed + static_cast<std::uint64_t>(o.runs) - 1),
        o.jobs, elapsed, static_cast<double>(done) / elapsed);
    std::printf("%ld passed, %ld failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}

int Replay(const Options& o) {
    const Schedule s = Load(o);
    std::printf("--- schedule ---\n%s----------------\n", Format(s).c_str());
    std::fflush(stdout);
    RunOptions runOptions = o.run;
    runOptions.capture = false;
    runOptions.log = o.log;
    const Outcome outcome = RunOnce(s, runOptions);
    PrintSeen(outcome);
    if (outcome.passed) {
        std::printf("passed\n");
        return 0;
    }
    std::printf("FAILED: %s\n", outcome.detail.c_str());
    return 1;
}

// Takes away whatever the failure does not need, as long as the run fails in the same way.
int Reduce(const Options& o) {
    Schedule s = Load(o);
    RunOptions runOptions = o.run;
    runOptions.capture = true;
    const Outcome first = RunOnce(s, runOptions);
    if (first.passed) {
        std::printf("the schedule passes: nothing to reduce\n");
        return 0;
    }
    const std::string category = first.category;
    std::printf("reducing a failure of kind \"%s\": %s\n", category.c_str(), first.detail.c_str());
    long tries = 0;
    Outcome last = first;
    const auto stillFails = [&](const Schedule& candidate) {
        ++tries;
        Outcome outcome = RunOnce(candidate, runOptions);
        if (outcome.passed || outcome.category != category) return false;
        last = outcome;
        return true;
    };
    const auto attempt = [&](auto edit) {
        Schedule candidate = s;
        if (!edit(candidate)) return false;
        if (!stillFails(candidate)) return false;
        s = candidate;
        return true;
    };

    bool changed = true;
    while (changed) {
        changed = false;
        for (std::size_t i = s.faults.size(); i-- > 0;) {
            changed |= attempt([i](Schedule& c) {
                c.faults.erase(c.faults.begin() + static_cast<std::ptrdiff_t>(i));
                return true;
            });
        }
        changed |= attempt([](Schedule& c) {
            if (c.resource.kind == Resource::kOriginal) return false;
            c.resource = Resource{};
            return true;
        });
        changed |= attempt([](Schedule& c) {
            if (!c.alreadyRunning) return false;
            c.alreadyRunning = false;
            return true;
        });
        changed |= attempt([](Schedule& c) {
            const Schedule plain;
            if (c.screenWidth == plain.screenWidth && c.screenHeight == plain.screenHeight &&
                c.cursorX == plain.cursorX && c.cursorY == plain.cursorY) {
                return false;
            }
            c.screenWidth = plain.screenWidth;
            c.screenHeight = plain.screenHeight;
            c.cursorX = plain.cursorX;
            c.cursorY = plain.cursorY;
            return true;
        });
        // Steps: drop chunks, halving their size.
        for (std::size_t chunk = std::max<std::size_t>(s.steps.size() / 2, 1); chunk >= 1;
             chunk /= 2) {
            for (std::size_t at = 0; at < s.steps.size();) {
                const bool dropped = attempt([at, chunk](Schedule& c) {
                    const std::size_t end = std::min(c.steps.size(), at + chunk);
                    c.steps.erase(c.steps.begin() + static_cast<std::ptrdiff_t>(at),
                                  c.steps.begin() + static_cast<std::ptrdiff_t>(end));
                    return true;
                });
                changed |= dropped;
                if (!dropped) at += chunk;
            }
            if (chunk == 1) break;
        }
        for (std::size_t i = s.boxes.size(); i-- > 0;) {
            changed |= attempt([i](Schedule& c) {
                c.boxes.erase(c.boxes.begin() + static_cast<std::ptrdiff_t>(i));
                return true;
            });
        }
        for (std::size_t i = 0; i < s.boxes.size(); ++i) {
            for (std::size_t k = s.boxes[i].actions.size(); k-- > 0;) {
                changed |= attempt([i, k](Schedule& c) {
                    auto& actions = c.boxes[i].actions;
                    actions.erase(actions.begin() + static_cast<std::ptrdiff_t>(k));
                    return true;
                });
            }
            changed |= attempt([i](Schedule& c) {
                if (c.boxes[i].ms == 0) return false;
                c.boxes[i].ms = 0;
                return true;
            });
        }
        for (std::size_t i = 0; i < s.steps.size(); ++i) {
            changed |= attempt([i](Schedule& c) {
                Action& a = c.steps[i];
                if (a.kind != Action::kTick || a.ms == 50) return false;
                a.ms = 50;
                return true;
            });
        }
    }
    std::printf("after %ld tries (%zu faults, %zu steps, %zu box plans): %s\n", tries,
                s.faults.size(), s.steps.size(), s.boxes.size(), last.detail.c_str());
    std::printf("--- reduced schedule (replay it with --schedule FILE) ---\n%s", Format(s).c_str());
    PrintSeen(last);
    if (!last.output.empty()) {
        std::printf("--- the run's output (tail) ---\n%s\n", Tail(last.output, 40).c_str());
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = ParseArgs(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (o.reduce) return Reduce(o);
    if (o.replay) return Replay(o);
    return Campaign(o);
}
