// The call log, the use counts and the injected faults; Reset; the small text helpers.
#include <array>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "host.h"
#include "platform_state.h"

namespace host::detail {
namespace {

constexpr std::size_t kApiCount = static_cast<std::size_t>(Api::Count);

constexpr std::array<const char*, kApiCount> kApiNames = {
#define HOST_PLATFORM_NAME(id, text) text,
    HOST_PLATFORM_CALLS(HOST_PLATFORM_NAME)
#undef HOST_PLATFORM_NAME
};

struct Fault {
    int nth;
    bool onward;
    long result;
};

struct CallState {
    std::vector<Call> log;
    std::uint64_t epoch = 1;  // changes whenever the log is cleared, so a late End is dropped
    bool logging = true;
    std::array<int, kApiCount> uses{};
    std::array<std::vector<Fault>, kApiCount> faults;
};

CallState& State() {
    static CallState state;
    return state;
}

Api ApiByName(std::string_view name, const char* asker) {
    for (std::size_t i = 0; i < kApiCount; ++i) {
        if (name == kApiNames[i]) return static_cast<Api>(i);
    }
    Fail("%s: \"%.*s\" is not a call of the host platform", asker, static_cast<int>(name.size()),
         name.data());
}

void AddFault(std::string_view name, int nth, long result, bool onward, const char* asker) {
    const Api api = ApiByName(name, asker);
    if (api == Api::WndProc) Fail("%s: messages to the window procedure cannot fail", asker);
    if (nth < 1) Fail("%s: uses are counted from 1, not %d", asker, nth);
    State().faults[static_cast<std::size_t>(api)].push_back(Fault{nth, onward, result});
}

}  // namespace

const char* ApiName(Api api) {
    return kApiNames[static_cast<std::size_t>(api)];
}

void Fail(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::fputs("host platform: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
    std::fflush(stderr);
    std::abort();
}

std::string Format(const char* format, ...) {
    char buffer[256];
    std::va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (length < 0) return {};
    if (static_cast<std::size_t>(length) < sizeof buffer)
        return std::string(buffer, buffer + length);
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    va_start(args, format);
    std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    text.pop_back();
    return text;
}

Use Begin(Api api, const std::string& object) {
    CallState& state = State();
    const auto slot = static_cast<std::size_t>(api);
    const int use = ++state.uses[slot];
    Use result;
    for (const Fault& fault : state.faults[slot]) {
        if (use == fault.nth || (fault.onward && use > fault.nth)) {
            result.faulted = true;
            result.fault = fault.result;
            break;
        }
    }
    if (state.logging) {
        result.index = state.log.size();
        result.epoch = state.epoch;
        state.log.push_back(Call{kApiNames[slot], object, {}, 0});
        if (result.faulted) state.log.back().detail = "(injected fault)";
    }
    return result;
}

void SetDetail(const Use& use, std::string detail) {
    CallState& state = State();
    if (use.epoch != state.epoch || use.index >= state.log.size()) return;
    std::string& slot = state.log[use.index].detail;
    if (slot.empty()) {
        slot = std::move(detail);
    } else {
        slot = std::move(detail) + " " + slot;
    }
}

void SetResult(const Use& use, long result) {
    CallState& state = State();
    if (use.epoch != state.epoch || use.index >= state.log.size()) return;
    state.log[use.index].result = result;
}

namespace {
// The window messages the model knows by name, for the log and for tests' schedules.
struct NamedMessage {
    UINT message;
    const char* name;
};
constexpr NamedMessage kMessageNames[] = {
    {WM_NULL, "WM_NULL"},
    {WM_CREATE, "WM_CREATE"},
    {WM_DESTROY, "WM_DESTROY"},
    {WM_ACTIVATE, "WM_ACTIVATE"},
    {WM_SETFOCUS, "WM_SETFOCUS"},
    {WM_KILLFOCUS, "WM_KILLFOCUS"},
    {WM_PAINT, "WM_PAINT"},
    {WM_CLOSE, "WM_CLOSE"},
    {WM_QUIT, "WM_QUIT"},
    {WM_ERASEBKGND, "WM_ERASEBKGND"},
    {WM_SHOWWINDOW, "WM_SHOWWINDOW"},
    {WM_ACTIVATEAPP, "WM_ACTIVATEAPP"},
    {WM_SETCURSOR, "WM_SETCURSOR"},
    {WM_CONTEXTMENU, "WM_CONTEXTMENU"},
    {WM_NCCREATE, "WM_NCCREATE"},
    {WM_NCDESTROY, "WM_NCDESTROY"},
    {WM_KEYDOWN, "WM_KEYDOWN"},
    {WM_KEYUP, "WM_KEYUP"},
    {WM_CHAR, "WM_CHAR"},
    {WM_SYSKEYDOWN, "WM_SYSKEYDOWN"},
    {WM_SYSKEYUP, "WM_SYSKEYUP"},
    {WM_SYSCHAR, "WM_SYSCHAR"},
    {WM_SYSCOMMAND, "WM_SYSCOMMAND"},
    {WM_TIMER, "WM_TIMER"},
    {WM_MOUSEMOVE, "WM_MOUSEMOVE"},
    {WM_LBUTTONDOWN, "WM_LBUTTONDOWN"},
    {WM_LBUTTONUP, "WM_LBUTTONUP"},
    {WM_RBUTTONDOWN, "WM_RBUTTONDOWN"},
    {WM_RBUTTONUP, "WM_RBUTTONUP"},
    {WM_MBUTTONDOWN, "WM_MBUTTONDOWN"},
    {WM_MBUTTONUP, "WM_MBUTTONUP"},
    {WM_MOUSEWHEEL, "WM_MOUSEWHEEL"},
};
}  // namespace

std::string MessageName(UINT message) {
    for (const NamedMessage& named : kMessageNames) {
        if (named.message == message) return named.name;
    }
    return Format("0x%04X", message);
}

bool MessageFromName(std::string_view name, UINT* message) {
    for (const NamedMessage& named : kMessageNames) {
        if (name == named.name) {
            *message = named.message;
            return true;
        }
    }
    return false;
}

std::string Utf8(LPCWSTR text) {
    std::string out;
    if (text == nullptr) return out;
    for (; *text != L'\0'; ++text) {
        const auto c = static_cast<std::uint32_t>(*text);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x110000) {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            Fail("a wide string holds 0x%X, which is no character", c);
        }
    }
    return out;
}

bool SameNameIgnoringCase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (std::tolower(static_cast<unsigned char>(*a)) !=
            std::tolower(static_cast<unsigned char>(*b))) {
            return false;
        }
    }
    return *a == *b;
}

void ResetCalls() {
    CallState& state = State();
    state.log.clear();
    ++state.epoch;
    state.logging = true;
    state.uses.fill(0);
    for (auto& faults : state.faults) faults.clear();
}

}  // namespace host::detail

namespace host {

void Reset() {
    detail::ResetCalls();
    detail::ResetUser();
    detail::ResetDisplay();
    detail::ResetGdi();
}

const std::vector<Call>& Calls() {
    return detail::State().log;
}

void ClearCalls() {
    detail::State().log.clear();
    ++detail::State().epoch;
}

void SetLogging(bool on) {
    detail::State().logging = on;
}

int CallCount(std::string_view name) {
    const detail::Api api = detail::ApiByName(name, "CallCount");
    return detail::State().uses[static_cast<std::size_t>(api)];
}

void FailCall(std::string_view name, int nth, long result) {
    detail::AddFault(name, nth, result, false, "FailCall");
}

void FailCallFrom(std::string_view name, int nth, long result) {
    detail::AddFault(name, nth, result, true, "FailCallFrom");
}

std::string MessageName(UINT message) {
    return detail::MessageName(message);
}

bool MessageFromName(std::string_view name, UINT* message) {
    return detail::MessageFromName(name, message);
}

}  // namespace host
