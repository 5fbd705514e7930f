#include "display/render_frame.h"

#include "display/display.h"
#include "figures/frame_plan.h"
#include "figures/layout.h"

bool FrameInProgress = false;

namespace {

void PulsePalette(PaletteColour colour) {
    // The fetch hands out a reference of its own; the one taken at setup is the one kept, so
    // the count stays level however long the saver runs.
    IDirectDrawPalette* attached = nullptr;
    if (Display.primary->GetPalette(&attached) == DD_OK && attached != nullptr) {
        attached->Release();
    }
    PALETTEENTRY pulse{colour.red, colour.green, colour.blue, 0};
    Display.palette->SetEntries(0, kPulseEntry, 1, &pulse);
    Display.primary->SetPalette(Display.palette);
}

void Clear() {
    DDBLTFX fill{};
    fill.dwSize = sizeof fill;
    fill.dwFillColor = kClearIndex;
    RECT screen{0, 0, kScreenWidth, kScreenHeight};
    Display.backBuffer->Blt(&screen, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fill);
}

// The clipper cuts the dots that reach past the screen's edges.
void DrawDots() {
    for (const PlannedDot& dot : Plan.dots) {
        const DotRect& square = dot.square;
        RECT destination{square.left, square.top, square.right, square.bottom};
        RECT source{kDotRampColumn, dot.row, kDotRampColumn + kDotSize, dot.row + kDotSize};
        Display.backBuffer->Blt(&destination, Display.sprite, &source, DDBLT_KEYSRC, nullptr);
    }
}

void Present(HWND window) {
    for (int attempt = 0; attempt < kFlipAttempts; ++attempt) {
        const HRESULT result = Display.primary->Flip(nullptr, DDFLIP_WAIT);
        if (result == DD_OK) return;
        if (result != DDERR_SURFACELOST) continue;

        if (RestoreSurfaces(window) != DD_OK) return;
        // A reload that took the setup-failure path has released everything; a refused one
        // showed a message box, whose loop may have run a dismissal that released it too.
        if (!DisplayReady()) return;
    }
}

}  // namespace

int RenderFrame(HWND window) {
    if (FrameInProgress || !DisplayReady()) return 1;
    FrameInProgress = true;

    PlanFrame();
    PulsePalette(Plan.pulse);
    Clear();
    DrawDots();
    Present(window);

    FrameInProgress = false;
    return 1;
}
