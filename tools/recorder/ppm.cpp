// Binary PPM (P6) pictures: the format that screenshots of the real saver are compared in.
#include <cctype>
#include <memory>

#include "recorder.h"

namespace recorder {

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The next number of a PPM header, after whitespace and # comments; -1 when there is none.
int HeaderNumber(std::FILE* file) {
    int c = std::fgetc(file);
    while (c == '#' || std::isspace(c)) {
        if (c == '#') {
            while (c != '\n' && c != EOF) c = std::fgetc(file);
        }
        c = std::fgetc(file);
    }
    if (!std::isdigit(c)) return -1;
    int value = 0;
    while (std::isdigit(c)) {
        value = value * 10 + (c - '0');
        if (value > 1 << 16) return -1;
        c = std::fgetc(file);
    }
    // Exactly one whitespace character ends the number; after the largest value it is the last
    // byte before the pixels.
    return std::isspace(c) ? value : -1;
}

}  // namespace

bool WritePpm(const std::string& path, const Picture& picture, std::string* error) {
    File file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        *error = "cannot open " + path + " for writing";
        return false;
    }
    std::fprintf(file.get(), "P6\n%d %d\n255\n", picture.width, picture.height);
    const bool written =
        std::fwrite(picture.rgb.data(), 1, picture.rgb.size(), file.get()) == picture.rgb.size();
    if (!written || std::fclose(file.release()) != 0) {
        *error = "cannot write " + path;
        return false;
    }
    return true;
}

bool ReadPpm(const std::string& path, Picture* picture, std::string* error) {
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        *error = "cannot open " + path;
        return false;
    }
    if (std::fgetc(file.get()) != 'P' || std::fgetc(file.get()) != '6') {
        *error = path + " is not a binary PPM (P6)";
        return false;
    }
    const int width = HeaderNumber(file.get());
    const int height = HeaderNumber(file.get());
    const int largest = HeaderNumber(file.get());
    if (width <= 0 || height <= 0 || largest != 255) {
        *error =
            path + ": a P6 header with a width, a height and 255 as the largest value expected";
        return false;
    }
    picture->width = width;
    picture->height = height;
    picture->rgb.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    if (std::fread(picture->rgb.data(), 1, picture->rgb.size(), file.get()) !=
        picture->rgb.size()) {
        *error = path + " ends before its last pixel";
        return false;
    }
    return true;
}

}  // namespace recorder
