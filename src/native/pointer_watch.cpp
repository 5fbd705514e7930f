#include "native/pointer_watch.h"

#include "shell/movement.h"

void TakePointerReading(PointerWatch& watch, std::int32_t framesDrawn, std::int32_t x,
                        std::int32_t y) {
    if (!watch.referenced) {
        watch = PointerWatch{true, x, y, x, y};
    } else if (ReadingIsReference(framesDrawn)) {
        watch.referenceX = x;
        watch.referenceY = y;
    } else {
        watch.currentX = x;
        watch.currentY = y;
    }
}

bool MotionEnds(const PointerWatch& watch, std::int32_t framesDrawn) {
    return MovementEnds(framesDrawn, watch.referenceX, watch.referenceY, watch.currentX,
                        watch.currentY);
}
