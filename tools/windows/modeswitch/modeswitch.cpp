// modeswitch: takes the display from whatever full-screen program holds it, as a second program
// does: switches to 640 x 480 x 32, holds that mode, then gives the display back.
//
//   modeswitch [HOLD_MS [registry|previous]]
//
// HOLD_MS is how long the 640 x 480 mode stays (default 1500). Giving back means, by default,
// returning to the mode stored in the registry, the desktop's own, as a program does that ends
// its full-screen mode; "previous" returns instead to the mode that was in force when modeswitch
// started, the one the program that held the display had set.
//
// It prints one line as each change is made ("switched", "restored"), so that whoever started it
// knows when the display changed hands whatever Wine's start-up costs. Exit status: 0 when both
// changes were made, 1 when the switch was refused, 2 when giving back was refused, 3 on a bad
// argument.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr DWORD kWidth = 640;
constexpr DWORD kHeight = 480;
constexpr DWORD kBits = 32;
constexpr std::int32_t kDefaultHoldMs = 1500;
constexpr std::int32_t kLongestHoldMs = 60000;

int Usage() {
    std::fprintf(stderr, "usage: modeswitch [HOLD_MS (0 to %d) [registry|previous]]\n",
                 static_cast<int>(kLongestHoldMs));
    return 3;
}

void Say(const char* what, const DEVMODEA& mode) {
    std::printf("%s %lux%lux%lu\n", what, static_cast<unsigned long>(mode.dmPelsWidth),
                static_cast<unsigned long>(mode.dmPelsHeight),
                static_cast<unsigned long>(mode.dmBitsPerPel));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::int32_t hold = kDefaultHoldMs;
    bool toPrevious = false;
    if (argc > 3) return Usage();
    if (argc > 1) {
        char* end = nullptr;
        const long value = std::strtol(argv[1], &end, 10);
        if (end == argv[1] || *end != '\0' || value < 0 || value > kLongestHoldMs) return Usage();
        hold = static_cast<std::int32_t>(value);
    }
    if (argc > 2) {
        toPrevious = std::strcmp(argv[2], "previous") == 0;
        if (!toPrevious && std::strcmp(argv[2], "registry") != 0) return Usage();
    }

    DEVMODEA previous{};
    previous.dmSize = sizeof previous;
    if (toPrevious && !EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &previous)) {
        std::printf("no current mode\n");
        return 1;
    }

    DEVMODEA mode{};
    mode.dmSize = sizeof mode;
    mode.dmPelsWidth = kWidth;
    mode.dmPelsHeight = kHeight;
    mode.dmBitsPerPel = kBits;
    mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL;
    // Not stored in the registry: the registry keeps the desktop's own mode to return to.
    const LONG switched =
        ChangeDisplaySettingsExA(nullptr, &mode, nullptr, CDS_FULLSCREEN, nullptr);
    if (switched != DISP_CHANGE_SUCCESSFUL) {
        std::printf("switch refused %ld\n", static_cast<long>(switched));
        return 1;
    }
    Say("switched", mode);

    Sleep(static_cast<DWORD>(hold));

    LONG restored;
    if (toPrevious) {
        previous.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL;
        restored = ChangeDisplaySettingsExA(nullptr, &previous, nullptr, CDS_FULLSCREEN, nullptr);
    } else {
        restored = ChangeDisplaySettingsExA(nullptr, nullptr, nullptr, 0, nullptr);
    }
    if (restored != DISP_CHANGE_SUCCESSFUL) {
        std::printf("restore refused %ld\n", static_cast<long>(restored));
        return 2;
    }
    DEVMODEA now{};
    now.dmSize = sizeof now;
    EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &now);
    Say("restored", now);
    return 0;
}
