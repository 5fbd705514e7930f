#include "shell/command_line.h"

namespace {

// Compared as unsigned bytes: with a signed char, every byte from 0x80 up would count as a blank.
bool IsBlankOrControl(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 1 && byte <= 32;
}

}  // namespace

const char* ArgumentsOf(const char* commandLine) {
    const char* p = commandLine;
    if (*p == '"') {
        // Up to and including the closing quote: whatever follows it at once is an argument.
        ++p;
        while (*p != '\0' && *p != '"') ++p;
        if (*p == '"') ++p;
    } else {
        while (*p != '\0' && !IsBlankOrControl(*p)) ++p;
    }
    while (IsBlankOrControl(*p)) ++p;
    return p;
}
