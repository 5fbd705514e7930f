#include "x11/scaling.h"

#include <bit>
#include <cstring>

#include "x11/frame_raster.h"
#include "x11/sheet_colours.h"

Placement FitPicture(std::int32_t windowWidth, std::int32_t windowHeight) {
    std::int32_t width = windowWidth;
    std::int32_t height = windowWidth * 3 / 4;
    if (height > windowHeight) {
        height = windowHeight;
        width = windowHeight * 4 / 3;
    }
    return {(windowWidth - width) / 2, (windowHeight - height) / 2, width, height};
}

namespace {

// One 8-bit channel spread over the bits of its mask, full scale to full scale.
std::uint32_t Channel(std::uint8_t value, std::uint32_t mask) {
    if (mask == 0) return 0;
    const int shift = std::countr_zero(mask);
    const std::uint32_t top = mask >> shift;
    return (value * top + 127) / 255 << shift;
}

bool Contiguous(std::uint32_t mask) {
    if (mask == 0) return false;
    const std::uint32_t bits = mask >> std::countr_zero(mask);
    return (bits & (bits + 1)) == 0;
}

template <int kBytes>
void ScaleRows(ScaledImage& image, const std::uint8_t* frame, const bool* changed) {
    const Placement& p = image.picture;
    const std::uint8_t* previous = nullptr;
    for (std::int32_t y = 0; y < p.height; ++y) {
        const std::int32_t sourceRow = image.sourceRow[y];
        std::uint8_t* out = image.pixels + static_cast<std::ptrdiff_t>(p.y + y) * image.stride +
                            static_cast<std::ptrdiff_t>(p.x) * kBytes;
        if (changed[sourceRow]) {
            if (y > 0 && image.sourceRow[y - 1] == sourceRow) {
                std::memcpy(out, previous, static_cast<std::size_t>(p.width) * kBytes);
            } else {
                const std::uint8_t* in =
                    frame + static_cast<std::ptrdiff_t>(sourceRow) * kScreenWidth;
                for (std::int32_t x = 0; x < p.width; ++x) {
                    std::memcpy(out + x * kBytes, image.colours[in[image.sourceColumn[x]]], kBytes);
                }
            }
        }
        previous = out;
    }
}

}  // namespace

bool PrepareScaledImage(ScaledImage& image, const PixelFormat& format, std::uint8_t* pixels,
                        std::int32_t stride, std::int32_t width, std::int32_t height) {
    const std::int32_t bytes = format.bitsPerPixel / 8;
    if (format.bitsPerPixel % 8 != 0 || bytes < 2 || bytes > 4) return false;
    if (!Contiguous(format.redMask) || !Contiguous(format.greenMask) ||
        !Contiguous(format.blueMask)) {
        return false;
    }
    if (bytes < 4 && (format.redMask | format.greenMask | format.blueMask) >> (8 * bytes) != 0) {
        return false;
    }
    if (width < 0 || height < 0 || stride < width * bytes) return false;

    image.pixels = pixels;
    image.stride = stride;
    image.width = width;
    image.height = height;
    image.bytesPerPixel = bytes;
    image.picture = FitPicture(width, height);
    for (std::size_t i = 0; i < kPaletteEntries; ++i) {
        const SheetColour& c = kSheetColours[i];
        const std::uint32_t pixel = Channel(c.red, format.redMask) |
                                    Channel(c.green, format.greenMask) |
                                    Channel(c.blue, format.blueMask);
        for (int b = 0; b < bytes; ++b) {
            const int shift = 8 * (format.mostSignificantFirst ? bytes - 1 - b : b);
            image.colours[i][b] = static_cast<std::uint8_t>(pixel >> shift);
        }
    }
    const Placement& p = image.picture;
    image.sourceColumn.resize(static_cast<std::size_t>(p.width));
    for (std::int32_t x = 0; x < p.width; ++x) {
        image.sourceColumn[x] =
            static_cast<std::uint16_t>(std::int64_t{x} * kScreenWidth / p.width);
    }
    image.sourceRow.resize(static_cast<std::size_t>(p.height));
    for (std::int32_t y = 0; y < p.height; ++y) {
        image.sourceRow[y] = static_cast<std::uint16_t>(std::int64_t{y} * kScreenHeight / p.height);
    }
    image.shown.assign(kFramePixels, kClearIndex);
    image.wholeFrameDue = true;

    // Black everywhere: the bars are never written again.
    const std::uint8_t* black = image.colours[kClearIndex];
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint8_t* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
        for (std::int32_t x = 0; x < width; ++x) std::memcpy(row + x * bytes, black, bytes);
    }
    return true;
}

void ScaleFrame(ScaledImage& image, const std::uint8_t* frame) {
    bool changed[kScreenHeight];
    for (std::int32_t y = 0; y < kScreenHeight; ++y) {
        const std::size_t at = static_cast<std::size_t>(y) * kScreenWidth;
        changed[y] = image.wholeFrameDue ||
                     std::memcmp(frame + at, image.shown.data() + at, kScreenWidth) != 0;
        if (changed[y]) std::memcpy(image.shown.data() + at, frame + at, kScreenWidth);
    }
    image.wholeFrameDue = false;

    switch (image.bytesPerPixel) {
        case 2:
            ScaleRows<2>(image, frame, changed);
            break;
        case 3:
            ScaleRows<3>(image, frame, changed);
            break;
        case 4:
            ScaleRows<4>(image, frame, changed);
            break;
        default:
            break;
    }
}
