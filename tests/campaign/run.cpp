/*
 * Runs the whole saver once per schedule in a forked child and turns what the child saw into an
 * Outcome in the parent. ChildMain prepares the host and installs Idle and Box as hooks, so that
 * each wait and each message box advances the schedule through Perform. After WinMain returns it
 * checks what is left and writes one fixed-size Report down a pipe. The hooks and Problem reach
 * the run's state only through the pointer child. Runner starts up to jobs children at once, Wait
 * reaps whichever ends first and reads its report and captured output, and Classify names the
 * failure.
 */
#include "run.h"

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "saver_test.h"

namespace campaign {

namespace {

// Written into every report and checked by Wait together with the byte count, so that a short or
// garbled pipe read is not taken for a report.
constexpr std::uint32_t kReportMagic = 0x4D5A4350;
// Once the schedule is used up, a key is pressed at every wait; a saver that still runs after
// this many does not end.
constexpr int kClosingLimit = 20;
// More boxes than this in one run means they keep opening.
constexpr int kBoxLimit = 400;
// Exit status of a child that stopped a run which did not end.
constexpr int kStoppedStatus = 97;

// Indexed by bit number: Box sets bit k of Report::texts when a box shows kTexts[k], and
// MessageTexts hands out the same order.
const char* const kTexts[kMessageTextCount] = {
    saver_test::kSetupFailed, saver_test::kCannotLoadResource, saver_test::kImageNotLoaded,
    saver_test::kNoDeviceContext};

// ---------------------------------------------------------------------------------------------
// The child's side.

struct Child {
    // ChildMain never returns, so the schedule it is given stays alive for the whole run; Idle,
    // Box and Explain read it through this pointer.
    const Schedule* schedule = nullptr;
    RunOptions options;
    int reportFd = -1;
    Report report{};
    // Index of the next schedule step for Idle; it only grows, so each step is performed once.
    std::size_t nextStep = 0;
    // Index of the next box plan for Box; boxes beyond the last plan get no actions.
    std::size_t nextBox = 0;
    // How many closing keys Idle has posted; once it reaches kClosingLimit, the next wait stops
    // the run.
    int closingKeys = 0;
    bool seeded = false;
    // Built in ChildMain; Explain recognises it by address, so it must stay this one object and
    // never be copied into a step.
    Action closingKey;
    const Action* last = nullptr;  // the last thing done to the program, in a wait or a box
    // The last input done since the program last waited that can end it: a box's actions all
    // happen at once, so a harmless one may follow the one that ended the saver.
    const Action* lastDismissal = nullptr;
};

// Set by ChildMain to its local Child; the hooks and Problem dereference it, so they may only run
// while ChildMain is active.
Child* child = nullptr;

// Keeps only the first problem: later calls return at once, so the report names the earliest check
// that failed. Text longer than the buffer is cut by vsnprintf and still ends in a null.
[[gnu::format(printf, 1, 2)]] void Problem(const char* format, ...) {
    if (child->report.problem[0] != '\0') return;
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(child->report.problem, sizeof child->report.problem, format, args);
    va_end(args);
}

// Fills the counters from the host at the moment of sending, so a stopped run reports what it had
// reached. Bit i of faultsFired is set once the call named by fault i has been made at least nth
// times, e.g. nth 3 after 5 calls. Only the first 64 faults fit.
void SendReport() {
    Report& r = child->report;
    r.magic = kReportMagic;
    r.frames = Motion.frame;
    r.presents = host::Presents();
    r.restores = host::CallCount("IDirectDrawSurface::Restore");
    r.setupComplete = SetupComplete ? 1 : 0;
    r.faultsFired = 0;
    const std::vector<Fault>& faults = child->schedule->faults;
    for (std::size_t i = 0; i < faults.size() && i < 64; ++i) {
        if (host::CallCount(faults[i].call) >= faults[i].nth) r.faultsFired |= 1ull << i;
    }
    const char* bytes = reinterpret_cast<const char*>(&r);
    std::size_t left = sizeof r;
    // A pipe write may be partial, so the loop goes on from where it stopped; it gives up on an
    // error or zero, which leaves the parent a short read that Wait rejects.
    while (left > 0) {
        const ssize_t n = write(child->reportFd, bytes, left);
        if (n <= 0) break;
        bytes += n;
        left -= static_cast<std::size_t>(n);
    }
}

// Prints the last count calls with their index in the whole log; with 100 calls and count 60, from
// is 40 and calls 40 to 99 are shown.
void PrintLogTail(std::size_t count) {
    const std::vector<host::Call>& calls = host::Calls();
    const std::size_t from = calls.size() > count ? calls.size() - count : 0;
    std::printf("--- the last %zu of %zu platform calls ---\n", calls.size() - from, calls.size());
    for (std::size_t i = from; i < calls.size(); ++i) {
        const host::Call& c = calls[i];
        std::printf("%6zu %s%s%s %s -> %ld\n", i, c.name.c_str(), c.object.empty() ? "" : " on ",
                    c.object.c_str(), c.detail.c_str(), c.result);
    }
    std::fflush(stdout);
}

// A run that does not end is stopped from inside: what was seen goes to the parent first.
[[noreturn]] void Stop() {
    // Set here because Explain never runs for a stopped run; the problem the caller recorded just
    // before is what Classify then reports.
    child->report.ending = kUnexplained;
    SendReport();
    if (child->options.log) PrintLogTail(60);
    std::fflush(stdout);
    std::fflush(stderr);
    // _exit skips exit processing, so the flushes above are the only way the buffered output gets
    // out.
    _exit(kStoppedStatus);
}

// Starts from a copy of the host's sheet bytes and changes it as the resource kind says; kOriginal
// and any other unlisted kind fall to default and come back unchanged.
std::vector<std::uint8_t> ResourceBytes(const Resource& r) {
    const std::vector<std::uint8_t>& sheet = host::SheetBytes();
    std::vector<std::uint8_t> bytes = sheet;
    // Writes value little-endian, one byte at a time, and drops any byte that would fall past the
    // end of the buffer.
    const auto put = [&bytes](std::size_t offset, std::uint64_t value, int size) {
        for (int i = 0; i < size && offset + static_cast<std::size_t>(i) < bytes.size(); ++i) {
            bytes[offset + static_cast<std::size_t>(i)] =
                static_cast<std::uint8_t>(value >> (8 * i));
        }
    };
    switch (r.kind) {
        case Resource::kTruncated:
            // Cuts to value bytes, clamped at 0 and never grown: -5 gives an empty resource, and a
            // value past the size keeps every byte.
            bytes.resize(std::min(bytes.size(),
                                  static_cast<std::size_t>(std::max<std::int64_t>(r.value, 0))));
            break;
        case Resource::kHeaderField: {
            struct Field {
                const char* name;
                std::size_t offset;
                int size;
            };
            // Offsets and sizes of the header fields, counted from the start of the bytes, as put
            // writes them; each name matches one entry.
            const Field fields[] = {
                {"biSize", 0, 4},       {"biWidth", 4, 4},     {"biHeight", 8, 4},
                {"biPlanes", 12, 2},    {"biBitCount", 14, 2}, {"biCompression", 16, 4},
                {"biSizeImage", 20, 4}, {"biClrUsed", 32, 4},  {"biClrImportant", 36, 4}};
            bool known = false;
            for (const Field& f : fields) {
                if (r.field == f.name) {
                    put(f.offset, static_cast<std::uint64_t>(r.value), f.size);
                    known = true;
                }
            }
            // An unknown name leaves the bytes unchanged and records a problem, which fails the
            // run.
            if (!known) Problem("schedule: no header field %s", r.field.c_str());
            break;
        }
        case Resource::kPicture: {
            // A complete bitmap of another size: the sheet's header and colours, its pixels
            // repeated to fill the new size.
            constexpr std::size_t kTable = kSheetPixelsOffset;
            // Sizes below 1 become 1. Rows hold one byte per pixel, padded to a multiple of 4:
            // width 799 gives stride 800, width 1 gives 4.
            const int w = std::max(r.width, 1), h = std::max(r.height, 1);
            const std::size_t stride = (static_cast<std::size_t>(w) + 3) & ~std::size_t{3};
            // Keeps the header and colour table and resizes only the pixel area, which the loop
            // then tiles with the sheet's pixels by wrapping x and y.
            bytes.resize(kTable + stride * static_cast<std::size_t>(h));
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    bytes[kTable + static_cast<std::size_t>(y) * stride +
                          static_cast<std::size_t>(x)] =
                        sheet[kTable + static_cast<std::size_t>(y % kSheetHeight) * kSheetWidth +
                              static_cast<std::size_t>(x % kSheetWidth)];
                }
            }
            // The new width and height go into the header, and 0 into the field at offset 20, so
            // that no image size from the old picture is left.
            put(4, static_cast<std::uint32_t>(w), 4);
            put(8, static_cast<std::uint32_t>(h), 4);
            put(20, 0, 4);
            break;
        }
        default:
            break;
    }
    return bytes;
}

// kRemoved takes the resource away; every other kind installs bytes, so kOriginal puts the
// unchanged sheet back.
void ApplyResource(const Resource& r) {
    if (r.kind == Resource::kRemoved) {
        host::RemoveBitmapResource();
    } else {
        host::SetBitmapResource(ResourceBytes(r));
    }
}

// Records the action before doing it, because the action may end the program, and Explain then
// reads last and lastDismissal to say why it ended.
void Perform(const Action& a) {
    child->last = &a;
    if (CanDismiss(a)) child->lastDismissal = &a;
    switch (a.kind) {
        case Action::kTick:
            host::AdvanceClock(a.ms);
            break;
        case Action::kPost:
            host::PostInput(a.message, a.wParam, a.lParam);
            break;
        case Action::kMove:
            host::MoveMouse(a.x, a.y);
            break;
        case Action::kCursor:
            host::SetCursorPos(a.x, a.y);
            break;
        case Action::kLose:
            ++child->report.losses;
            host::LoseSurfaces();
            break;
        // Destroys only a window that still exists, so a destroy after the window is gone does
        // nothing.
        case Action::kDestroy: {
            HWND window = host::MainWindow();
            if (window != nullptr && host::WindowExists(window)) DestroyWindow(window);
            break;
        }
        case Action::kResource:
            ApplyResource(a.resource);
            break;
        case Action::kNothing:
            break;
    }
}

// The saver's rand is seeded from the clock in WinMain; reseed it from the run's seed before
// the first frame can draw a figure, so that a replay draws the same ones.
void SeedOnce() {
    if (child->seeded) return;
    child->seeded = true;
    const std::uint64_t seed = child->schedule->seed;
    // The shift folds the seed's high half into the low bits that survive the cast to unsigned.
    std::srand(static_cast<unsigned>(seed ^ (seed >> 32)));
}

// Idle hook, called at each wait of the program: performs the next schedule step, and once the
// steps are used up posts the closing key. With 3 steps, calls 1 to 3 do the steps, calls 4 to 23
// post 20 closing keys, and call 24 stops the run.
bool Idle() {
    SeedOnce();
    // Waiting again: whatever was done before did not end the saver.
    child->lastDismissal = nullptr;
    ++child->report.steps;
    const Schedule& s = *child->schedule;
    if (child->nextStep < s.steps.size()) {
        Perform(s.steps[child->nextStep++]);
        return true;
    }
    if (child->closingKeys == kClosingLimit) {
        Problem("does not end: still running after %d closing key presses", kClosingLimit);
        Stop();
    }
    ++child->closingKeys;
    Perform(child->closingKey);
    return true;
}

// Message-box hook: counts and checks the box, then performs every action of the next box plan at
// once and returns the plan's ms; with no plan left it returns 0.
unsigned Box(const host::MessageBoxRecord& record) {
    SeedOnce();
    Report& r = child->report;
    ++r.boxes;
    r.maxBoxDepth = std::max(r.maxBoxDepth, host::OpenMessageBoxes());
    int text = -1;
    // Compares the text's content with each of the program's texts; the last matching index wins.
    for (int k = 0; k < kMessageTextCount; ++k) {
        if (record.text == kTexts[k]) text = k;
    }
    if (text < 0) {
        Problem("message box: a text that is not the program's own: \"%s\"", record.text.c_str());
    } else {
        r.texts |= 1u << text;
        // Text 0 is the setup-failure message; when it appears after setup had finished, Explain
        // takes it as a failed restore.
        if (text == 0 && SetupComplete) r.restoreFailed = 1;
    }
    if (record.caption != "Mizuvane") {
        Problem("message box: caption \"%s\" on \"%s\"", record.caption.c_str(),
                record.text.c_str());
    }
    if (record.owner == nullptr || record.owner != host::MainWindow()) {
        Problem("message box: \"%s\" is not owned by the saver window", record.text.c_str());
    }
    if (record.type != MB_OK) {
        Problem("message box: \"%s\" has type 0x%x", record.text.c_str(), record.type);
    }
    // The 401st box stops the run; its depth and checks are recorded above, before the stop.
    if (r.boxes > kBoxLimit) {
        Problem("does not end: more than %d message boxes opened", kBoxLimit);
        Stop();
    }
    const Schedule& s = *child->schedule;
    if (child->nextBox >= s.boxes.size()) return 0;
    const BoxPlan& plan = s.boxes[child->nextBox++];
    for (const Action& a : plan.actions) Perform(a);
    return plan.ms;
}

// Chooses the ending by precedence: already running, no window, failed setup, then the last ending
// input since the last wait, then a vanished window. Only posts that CanDismiss accepts are ever
// stored in lastDismissal, so the switch's default is the Alt+F4 system key down.
Ending Explain(const Schedule& s) {
    if (s.alreadyRunning) return kAlreadyRunning;
    if (host::MainWindow() == nullptr) return kNoWindow;
    if (!SetupComplete) return kSetupFailure;
    const Action* a = child->lastDismissal;
    if (a != nullptr && a == &child->closingKey) return kClosingKey;
    if (a != nullptr) {
        if (a->kind == Action::kMove) return kMovement;
        if (a->kind == Action::kDestroy) return kDestroyed;
        switch (a->message) {
            case WM_KEYDOWN:
                return kKeyDown;
            case WM_KEYUP:
                return kKeyUp;
            case WM_LBUTTONDOWN:
                return kLeftButton;
            case WM_RBUTTONDOWN:
                return kRightButton;
            case WM_CLOSE:
                return kClose;
            default:
                return kAltF4;
        }
    }
    // The saver destroys its own window only on the setup-failure path; after a successful
    // setup that is a reload inside a restore (its message box may have failed to open).
    if (child->report.restoreFailed || !host::WindowExists(host::MainWindow())) {
        return kRestoreFailure;
    }
    return kUnexplained;
}

// Prints the log, then restores the default handler so that the second abort ends the process
// instead of coming back here.
void PrintLogOnAbort(int) {
    PrintLogTail(60);
    std::signal(SIGABRT, SIG_DFL);
    std::abort();
}

// Runs in the forked child and never returns: it sets up the host, runs WinMain with the hooks
// installed, checks what is left, sends the report and exits with WinMain's result.
[[noreturn]] void ChildMain(const Schedule& s, const RunOptions& options, int reportFd) {
    Child state;
    state.schedule = &s;
    state.options = options;
    state.reportFd = reportFd;
    // The key posted once the schedule is used up: a key-down post, which CanDismiss counts as
    // ending input.
    state.closingKey.kind = Action::kPost;
    state.closingKey.message = WM_KEYDOWN;
    state.closingKey.wParam = 0x20;
    state.closingKey.lParam = 1 | (LPARAM{0x39} << 16);
    // Must be set before any hook can fire, since Idle, Box and Problem reach the state only
    // through child.
    child = &state;
    if (options.log) std::signal(SIGABRT, PrintLogOnAbort);

    FreshProgram();
    host::SetLogging(options.log);
    host::SetScreenSize(s.screenWidth, s.screenHeight);
    host::SetCursorPos(s.cursorX, s.cursorY);
    // When the schedule says a saver is already running, a window with the saver's names is made
    // first; the check after WinMain tells whether it was left alone.
    HWND foreign = s.alreadyRunning ? host::AddWindow("Mizuvane", "Mizuvane") : nullptr;
    // The default resource is skipped, which leaves the host's own sheet in place.
    if (s.resource.kind != Resource::kOriginal) ApplyResource(s.resource);
    // Every fault is handed to the host before WinMain starts, for the nth use only or from the
    // nth use on, as its mode says.
    for (const Fault& f : s.faults) {
        if (f.from) {
            host::FailCallFrom(f.call, f.nth, f.result);
        } else {
            host::FailCall(f.call, f.nth, f.result);
        }
    }
    host::SetIdleHook(Idle);
    host::SetMessageBoxHook(Box);

    host::SetCommandLine("C:\\Windows\\System32\\mizuvane.scr /s");
    char commandLine[] = "/s";
    // WinMain takes its argument as a writable buffer; the host's command line carries the same
    // switch.
    const int result = WinMain(GetModuleHandleA(nullptr), nullptr, commandLine, SW_SHOWDEFAULT);

    Report& r = state.report;
    r.result = result;
    // Explain runs only after WinMain, so it sees the final window and setup state.
    r.ending = static_cast<std::uint8_t>(Explain(s));
    if (result != 0) Problem("status: WinMain returned %d", result);
    if (host::OpenMessageBoxes() != 0) {
        Problem("message box: %d still open after WinMain", host::OpenMessageBoxes());
    }
    if (host::LiveObjects() != 0) {
        Problem("leak: %d DirectDraw objects left at the end", host::LiveObjects());
    }
    if (host::LiveGdiObjects() != 0) {
        Problem("leak: %d GDI objects left at the end", host::LiveGdiObjects());
    }
    if (foreign != nullptr && !host::WindowExists(foreign)) {
        Problem("already running: the running saver's window was touched");
    }
    // An ending with no cause means the saver quit after input that should not end it; last names
    // that input.
    if (r.ending == kUnexplained) {
        Problem("ended: the saver ended after \"%s\", which does not end it",
                child->last != nullptr ? FormatAction(*child->last).c_str() : "nothing");
    }
    // Unhooked before the log and the report, so no host activity from here on reaches the
    // schedule.
    host::SetIdleHook(nullptr);
    host::SetMessageBoxHook(nullptr);
    if (options.log) PrintLogTail(options.capture ? 30 : 60);
    SendReport();
    std::fflush(stdout);
    // WinMain's result becomes the exit status, as the start-up makes it. The saver registers
    // nothing for exit processing, and skipping it (the sanitizer runtime's and the host's
    // teardown) makes a run half as expensive.
    std::fflush(stderr);
    _exit(result);
}

// ---------------------------------------------------------------------------------------------
// The parent's side.

std::string ReadAll(int fd) {
    std::string text;
    char buffer[4096];
    off_t offset = 0;
    for (;;) {
        // Reads with pread from offset 0 upward: the memfd's file offset is shared with the child,
        // whose writes left it at the end, so a plain read would see nothing.
        const ssize_t n = pread(fd, buffer, sizeof buffer, offset);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        offset += n;
    }
    return text;
}

// The line of the output that says best what went wrong.
std::string Headline(const std::string& output) {
    // Marks in priority order: the first mark found anywhere wins, even if a later mark appears
    // earlier in the output. The whole line holding it is returned; with no mark the result is
    // empty.
    const char* const marks[] = {"host platform:", "ERROR: AddressSanitizer",
                                 "runtime error:", "ERROR: LeakSanitizer", "SUMMARY:"};
    for (const char* mark : marks) {
        const std::size_t at = output.find(mark);
        if (at == std::string::npos) continue;
        const std::size_t begin = output.rfind('\n', at);
        const std::size_t start = begin == std::string::npos ? 0 : begin + 1;
        return output.substr(start, output.find('\n', at) - start);
    }
    return {};
}

// Decides in order: a problem from the report, a signal, no report, a non-zero exit, otherwise a
// pass. A problem's category is its text up to the first colon, e.g. leak from "leak: 2 GDI
// objects left at the end".
void Classify(Outcome* o, int status) {
    const std::string headline = Headline(o->output);
    // Signals become negative, e.g. SIGSEGV gives -11.
    o->exitStatus = WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
    const bool problem = o->haveReport && o->report.problem[0] != '\0';
    if (problem) {
        o->detail = o->report.problem;
        o->category = o->detail.substr(0, o->detail.find(':'));
        return;
    }
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        // SIGALRM comes from the alarm set in Start, so the child ran past its timeout.
        if (sig == SIGALRM) {
            o->category = "hangs";
            o->detail = "hangs: the run did not finish in time (stuck inside the program)";
        } else {
            // A headline beginning with the host's own mark means the host aborted the run; any
            // other signal counts as a crash.
            o->category = headline.find("host platform:") == 0 ? "host abort" : "crash";
            o->detail = o->category + ": signal " + std::to_string(sig) +
                        (headline.empty() ? "" : ": " + headline);
        }
        return;
    }
    // No report and no signal: the child exited before sending one; a sanitizer headline makes the
    // category sanitizer.
    if (!o->haveReport) {
        o->category = headline.find("runtime error") != std::string::npos ||
                              headline.find("Sanitizer") != std::string::npos
                          ? "sanitizer"
                          : "exit";
        o->detail = o->category + ": exit status " + std::to_string(o->exitStatus) +
                    " before WinMain returned" + (headline.empty() ? "" : ": " + headline);
        return;
    }
    if (o->exitStatus != 0) {
        o->category = "exit status";
        o->detail = "exit status " + std::to_string(o->exitStatus) + " after WinMain returned" +
                    (headline.empty() ? "" : ": " + headline);
        return;
    }
    o->passed = true;
}

}  // namespace

// Names in the order of the Ending enum; anything out of range gives "?".
const char* EndingName(int ending) {
    static const char* const names[kEndingCount] = {
        "already running", "no window",        "setup failure", "restore failure", "key down",
        "key up",          "left button",      "right button",  "movement",        "Alt+F4",
        "WM_CLOSE",        "window destroyed", "closing key",   "unexplained"};
    return ending >= 0 && ending < kEndingCount ? names[ending] : "?";
}

const char* const* MessageTexts() {
    return kTexts;
}

// A job count below 1 becomes 1.
Runner::Runner(int jobs, RunOptions options) : jobs_(std::max(jobs, 1)), options_(options) {
    // Read once here, so that no child reads the file again.
    host::SheetBytes();
}

// Reaps every running child and drops the outcomes, so no child is left unwaited.
Runner::~Runner() {
    Outcome ignored;
    while (Busy()) Wait(&ignored);
}

bool Runner::Full() const {
    return static_cast<int>(slots_.size()) >= jobs_;
}
bool Runner::Busy() const {
    return !slots_.empty();
}

// Forks one child for the schedule; the tag comes back from Wait to tell which run ended. A pipe,
// memfd or fork failure exits the whole program.
void Runner::Start(const Schedule& schedule, std::uint64_t tag) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        std::perror("campaign: pipe");
        std::exit(2);
    }
    Slot slot;
    slot.tag = tag;
    slot.reportFd = pipeFds[0];
    slot.faults = schedule.faults.size();
    if (options_.capture) {
        slot.outputFd = memfd_create("campaign-output", 0);
        if (slot.outputFd < 0) {
            std::perror("campaign: memfd_create");
            std::exit(2);
        }
    }
    // Flushing before fork keeps buffered output from being written twice, once by each process.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("campaign: fork");
        std::exit(2);
    }
    if (pid == 0) {
        close(pipeFds[0]);
        // The child inherits the read ends and output files of runs already started; it closes
        // them so that only their own parent holds them.
        for (const Slot& other : slots_) {
            close(other.reportFd);
            if (other.outputFd >= 0) close(other.outputFd);
        }
        if (slot.outputFd >= 0) {
            dup2(slot.outputFd, 1);
            dup2(slot.outputFd, 2);
        }
        // After timeoutSeconds the child gets SIGALRM, which Classify reports as a hang.
        alarm(options_.timeoutSeconds);
        ChildMain(schedule, options_, pipeFds[1]);
    }
    // Closing the write end here lets Wait see end of file when the child ends without a report;
    // otherwise that read would block.
    close(pipeFds[1]);
    slot.pid = pid;
    slots_.push_back(slot);
}

// Blocks until any child ends, not necessarily the oldest, retrying when a signal interrupts
// waitpid. An unknown pid exits the program.
std::uint64_t Runner::Wait(Outcome* outcome) {
    int status = 0;
    pid_t pid;
    do {
        pid = waitpid(-1, &status, 0);
    } while (pid < 0 && errno == EINTR);
    auto it =
        std::find_if(slots_.begin(), slots_.end(), [pid](const Slot& s) { return s.pid == pid; });
    if (it == slots_.end()) {
        std::fprintf(stderr, "campaign: waitpid gave an unknown process %d\n", pid);
        std::exit(2);
    }
    const Slot slot = *it;
    slots_.erase(it);

    *outcome = Outcome{};
    Report report{};
    std::size_t got = 0;
    char* bytes = reinterpret_cast<char*>(&report);
    // Reads after the child has exited, so the pipe holds all it will ever get; a short read or a
    // wrong magic leaves haveReport false.
    while (got < sizeof report) {
        const ssize_t n = read(slot.reportFd, bytes + got, sizeof report - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    close(slot.reportFd);
    if (got == sizeof report && report.magic == kReportMagic) {
        // Forces a terminator in case the child's text filled the buffer.
        report.problem[sizeof report.problem - 1] = '\0';
        outcome->haveReport = true;
        outcome->report = report;
    }
    if (slot.outputFd >= 0) {
        outcome->output = ReadAll(slot.outputFd);
        close(slot.outputFd);
    }
    Classify(outcome, status);
    return slot.tag;
}

// Runs one schedule through a one-job Runner and blocks until it is done.
Outcome RunOnce(const Schedule& schedule, const RunOptions& options) {
    Runner runner(1, options);
    runner.Start(schedule, 0);
    Outcome outcome;
    runner.Wait(&outcome);
    return outcome;
}

}  // namespace campaign
