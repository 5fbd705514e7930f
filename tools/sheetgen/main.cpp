// Writes chara.bmp and mizuvane.ico into the folder given on the command line (resources/).
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "sheetgen.h"

namespace {

// Writes bytes to path as a binary file; on any failure it prints the reason to stderr and returns
// false.
bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "sheetgen: cannot open %s for writing\n", path.c_str());
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Closing is checked too, since buffered bytes may first fail to reach the file when it is
    // flushed on close.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        std::fprintf(stderr, "sheetgen: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: sheetgen <resources folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    // Both files are written even when the first fails, so each error is reported; either failure
    // makes the status 1.
    const bool sheet = WriteFile(folder + "/chara.bmp", sheetgen::MakeSheetFile());
    const bool icon = WriteFile(folder + "/mizuvane.ico", sheetgen::MakeIconFile());
    return sheet && icon ? 0 : 1;
}
