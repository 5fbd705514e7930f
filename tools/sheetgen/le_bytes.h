// Little-endian appenders for the Windows file structures, which the host build writes itself.
#pragma once

#include <cstdint>
#include <vector>

namespace sheetgen {

inline void PutU8(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFFu));
}

inline void PutU16(std::vector<std::uint8_t>& out, std::uint32_t value) {
    PutU8(out, value);
    PutU8(out, value >> 8);
}

inline void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    PutU16(out, value);
    PutU16(out, value >> 16);
}

inline void PutI32(std::vector<std::uint8_t>& out, std::int32_t value) {
    PutU32(out, static_cast<std::uint32_t>(value));
}

// The 40-byte BITMAPINFOHEADER, uncompressed, no resolution.
inline void PutInfoHeader(std::vector<std::uint8_t>& out, std::int32_t width, std::int32_t height,
                          std::uint32_t bit_count, std::uint32_t image_size,
                          std::uint32_t colours_used) {
    PutU32(out, 40);            // biSize
    PutI32(out, width);         // biWidth
    PutI32(out, height);        // biHeight
    PutU16(out, 1);             // biPlanes
    PutU16(out, bit_count);     // biBitCount
    PutU32(out, 0);             // biCompression: uncompressed
    PutU32(out, image_size);    // biSizeImage
    PutI32(out, 0);             // biXPelsPerMeter
    PutI32(out, 0);             // biYPelsPerMeter
    PutU32(out, colours_used);  // biClrUsed
    PutU32(out, 0);             // biClrImportant
}

struct Rgb {
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
};

// One RGBQUAD: blue, green, red, reserved.
inline void PutQuad(std::vector<std::uint8_t>& out, Rgb colour) {
    PutU8(out, colour.blue);
    PutU8(out, colour.green);
    PutU8(out, colour.red);
    PutU8(out, 0);
}

}  // namespace sheetgen
