// A surface's damage, when its buffers take turns. The core brings a buffer up to date from the
// frame that it held, which may be older than the one the surface shows; what the compositor must
// be told is what differs from the frame the surface shows. So that frame is followed on its own,
// in a 1:1 picture of 16 bits a pixel, whose update gives that difference. No Wayland header.
#pragma once

#include <cstdint>
#include <vector>

#include "native/frame_canvas.h"
#include "native/scaling.h"

struct ShownFrame {
    ScaledPicture picture;
    std::vector<std::uint8_t> pixels;
};

// Makes `shown` a surface that shows nothing yet.
void PrepareShownFrame(ShownFrame& shown);

// The surface gets new buffers, or lost what it showed: its next damage is whole.
inline void ForgetShownFrame(ShownFrame& shown) {
    shown.picture.shows = kNoFrame;
}

// The surface is about to show `buffer`, brought up to the canvas's newest frame: sets `damage`
// to what that changes on the surface, in the buffer's pixels, and makes the newest frame the one
// that it shows. A damage of no rectangle: the surface shows that frame already.
void TakeSurfaceDamage(ShownFrame& shown, const FrameCanvas& canvas, const ScaledPicture& buffer,
                       Damage& damage);
