#include "figures/render_frame.h"

#include <cstdlib>

#include "display/display.h"
#include "figures/motion.h"

namespace {

bool frameInProgress = false;

void PulsePalette(std::int32_t frame) {
    // The fetch hands out a reference of its own; the one taken at setup is the one kept, so
    // the count stays level however long the saver runs.
    IDirectDrawPalette* attached = nullptr;
    if (Display.primary->GetPalette(&attached) == DD_OK && attached != nullptr) {
        attached->Release();
    }
    const int red = std::abs(frame % 31 - 15) * 16;
    PALETTEENTRY pulse{static_cast<BYTE>(red), 0, 0, 0};
    Display.palette->SetEntries(0, kPulseEntry, 1, &pulse);
    Display.primary->SetPalette(Display.palette);
}

void DrawDots() {
    for (int i = 0; i < kPointsPerFigure; ++i) {
        const int row = ShadeRow(Projected.depth[i]);
        const DotRect dot = DotRectOf(i);
        RECT destination{dot.left, dot.top, dot.right, dot.bottom};
        RECT source{kDotRampColumn, row, kDotRampColumn + kDotSize, row + kDotSize};
        Display.backBuffer->Blt(&destination, Display.sprite, &source, DDBLT_KEYSRC, nullptr);
    }
}

void Present(HWND window) {
    for (int attempt = 0; attempt < kFlipAttempts; ++attempt) {
        const HRESULT result = Display.primary->Flip(nullptr, DDFLIP_WAIT);
        if (result == DD_OK) return;
        if (result == DDERR_SURFACELOST) {
            // The restore can take the setup-failure path or let a dismissal run (through a
            // message box); either leaves nothing to flip.
            if (RestoreSurfaces(window) != DD_OK || !DisplayReady()) return;
        }
    }
}

}  // namespace

int RenderFrame(HWND window) {
    if (frameInProgress || !DisplayReady()) return 1;
    frameInProgress = true;

    CountFrame();
    PulsePalette(Motion.frame);

    DDBLTFX fill{};
    fill.dwSize = sizeof fill;
    fill.dwFillColor = 0;
    RECT screen{0, 0, kScreenWidth, kScreenHeight};
    Display.backBuffer->Blt(&screen, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fill);

    AdvanceMotion();
    ProjectFigure();
    DrawDots();
    Present(window);

    frameInProgress = false;
    return 1;
}
