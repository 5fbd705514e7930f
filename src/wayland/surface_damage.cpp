#include "wayland/surface_damage.h"

namespace {

constexpr PixelFormat kShownFormat{0xF800, 0x7E0, 0x1F, 16, false};

Damage FrameDamage;

}  // namespace

void PrepareShownFrame(ShownFrame& shown) {
    shown.pixels.resize(kFramePixels * 2);
    PrepareScaledPicture(shown.picture, kShownFormat, shown.pixels.data(), kScreenWidth * 2,
                         kScreenWidth, kScreenHeight);
}

void TakeSurfaceDamage(ShownFrame& shown, const FrameCanvas& canvas, const ScaledPicture& buffer,
                       Damage& damage) {
    const bool whole = FindFrame(canvas, shown.picture.shows) == nullptr;
    UpdatePicture(shown.picture, canvas, FrameDamage);
    damage.count = 0;
    if (whole) {
        // The bars too.
        damage.rects[damage.count++] = PixelRect{0, 0, buffer.width, buffer.height};
        return;
    }
    // The frame's rectangles in the buffer's pixels, as the buffer's picture shows them.
    for (std::int32_t i = 0; i < FrameDamage.count; ++i) {
        const PixelRect& r = FrameDamage.rects[i];
        const std::int32_t x = buffer.firstColumn[static_cast<std::size_t>(r.x)];
        const std::int32_t y = buffer.firstRow[static_cast<std::size_t>(r.y)];
        const std::int32_t width = buffer.firstColumn[static_cast<std::size_t>(r.x + r.width)] - x;
        const std::int32_t height = buffer.firstRow[static_cast<std::size_t>(r.y + r.height)] - y;
        if (width > 0 && height > 0) {
            damage.rects[damage.count++] =
                PixelRect{buffer.picture.x + x, buffer.picture.y + y, width, height};
        }
    }
}
