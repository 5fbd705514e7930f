#include "app/options.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// X's resource ids leave their top three bits clear.
constexpr unsigned long kLargestId = 0x1FFFFFFF;

// XScreenSaver passes its options with one dash or two.
bool Is(const char* arg, const char* name) {
    if (arg[0] != '-') return false;
    if (arg[1] == '-') ++arg;
    return std::strcmp(arg + 1, name) == 0;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

// Whole seconds from 1 to a day, in plain decimal digits.
bool ParseSeconds(const char* text, std::int32_t* seconds) {
    std::int32_t value = 0;
    if (*text == '\0') return false;
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9') return false;
        value = value * 10 + (*text - '0');
        if (value > kLongestIdle) return false;
    }
    if (value < 1) return false;
    *seconds = value;
    return true;
}

}  // namespace

bool ParseWindowId(const char* text, unsigned long* id) {
    if (text == nullptr) return false;
    while (IsBlank(*text)) ++text;
    if (*text < '0' || *text > '9') return false;
    const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    // strtoul would take "0x" alone as 0 followed by an x, and allow a sign: both are refused.
    if (hex && !std::isxdigit(static_cast<unsigned char>(text[2]))) return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, hex ? 16 : 10);
    while (IsBlank(*end)) ++end;
    if (errno != 0 || *end != '\0' || value == 0 || value > kLargestId) return false;
    *id = value;
    return true;
}

bool ParseOptions(int argc, const char* const* argv, Options* options, std::string* problem) {
    *options = Options{};
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (Is(arg, "root")) {
            options->target = Target::kRoot;
        } else if (Is(arg, "display")) {
            if (i + 1 >= argc) {
                *problem = std::string(arg) + " needs a display name";
                return false;
            }
            options->display = argv[++i];
        } else if (Is(arg, "window-id")) {
            if (i + 1 >= argc) {
                *problem = std::string(arg) + " needs a window id";
                return false;
            }
            if (!ParseWindowId(argv[++i], &options->windowId)) {
                *problem = std::string("not a window id: '") + argv[i] + "'";
                return false;
            }
            options->target = Target::kWindowId;
        } else if (Is(arg, "idle")) {
            if (i + 1 >= argc) {
                *problem = std::string(arg) + " needs a number of seconds";
                return false;
            }
            if (!ParseSeconds(argv[++i], &options->idleSeconds)) {
                *problem = std::string(arg) + " takes whole seconds from 1 to " +
                           std::to_string(kLongestIdle) + ", not '" + argv[i] + "'";
                return false;
            }
        } else if (Is(arg, "wayland")) {
            options->wayland = true;
        } else if (Is(arg, "help")) {
            options->help = true;
        } else {
            *problem = std::string("unknown option '") + arg + "'; usage: " + kUsage;
            return false;
        }
    }
    if (options->wayland && NamesXTarget(*options)) {
        *problem = "--wayland does not go with an X target (--root, -window-id, -display)";
        return false;
    }
    if (options->idleSeconds > 0 && NamesXTarget(*options)) {
        *problem =
            "--idle waits for idleness on Wayland and does not go with an X target "
            "(--root, -window-id, -display)";
        return false;
    }
    return true;
}
