// The native core's frames for a seed, as the web tests compare them with the page's:
//
//   web_host_frames SEED FIRST LAST [rgb]
//
// writes frames FIRST to LAST of a run seeded with SEED to stdout, one after the other: each as
// 800 x 600 palette indices, or with rgb as 800 x 600 pixels of red, green and blue. The run is
// the native program's: glibc's generator seeded as it seeds it, every frame planned and drawn.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "figures/frame_plan.h"
#include "native/frame_canvas.h"
#include "native/sheet_colours.h"

namespace {

bool Number(const char* text, unsigned long long most, unsigned long long* value) {
    char* end = nullptr;
    if (*text < '0' || *text > '9') return false;
    *value = std::strtoull(text, &end, 10);
    return *end == '\0' && *value <= most;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned long long seed = 0, first = 0, last = 0;
    const bool rgb = argc == 5 && std::strcmp(argv[4], "rgb") == 0;
    if ((argc != 4 && !rgb) || !Number(argv[1], 0xffffffff, &seed) ||
        !Number(argv[2], 1000000, &first) || !Number(argv[3], 1000000, &last) || first < 1 ||
        first > last) {
        std::fprintf(stderr, "usage: web_host_frames SEED FIRST LAST [rgb]\n");
        return 2;
    }
    std::srand(static_cast<unsigned>(seed));
    auto canvas = std::make_unique<FrameCanvas>();
    ClearCanvas(*canvas);
    std::vector<std::uint8_t> colours(kFramePixels * 3);
    for (unsigned long long n = 1; n <= last; ++n) {
        PlanFrame();
        DrawNextFrame(Plan, *canvas);
        if (n < first) continue;
        const std::uint8_t* frame = NewestFrame(*canvas).pixels;
        const std::uint8_t* out = frame;
        std::size_t size = kFramePixels;
        if (rgb) {
            for (std::size_t i = 0; i < kFramePixels; ++i) {
                const SheetColour& c = kSheetColours[frame[i]];
                colours[3 * i] = c.red;
                colours[3 * i + 1] = c.green;
                colours[3 * i + 2] = c.blue;
            }
            out = colours.data();
            size = colours.size();
        }
        if (std::fwrite(out, 1, size, stdout) != size) {
            std::perror("web_host_frames");
            return 1;
        }
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
