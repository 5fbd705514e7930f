// The DirectDraw objects through which every frame is drawn, their setup, recovery and
// teardown, and the sprite sheet that holds the dot ramp and the display palette.
#pragma once

#include "figures/layout.h"
#include "platform/platform.h"

struct DisplayObjects {
    IDirectDraw* device;
    IDirectDrawSurface* primary;
    IDirectDrawSurface* backBuffer;  // belongs to the primary's flip chain; never released alone
    IDirectDrawSurface* sprite;      // the SpriteSheet: the sheet's picture, DotRamp included
    IDirectDrawPalette* palette;
    IDirectDrawClipper* clipper;  // attached to the back buffer; goes with the device
};

extern DisplayObjects Display;

// Set by the first LoadSpriteSheet and never cleared: the palette is made once per process.
extern bool PaletteBuilt;

inline constexpr char kSheetResource[] = "chara";
inline constexpr wchar_t kCaption[] = L"Mizuvane";

// Set by the last step of a successful InitDisplay.
extern bool SetupComplete;

// True between a successful InitDisplay and the release of the display: only then may a frame
// touch the display objects.
bool DisplayReady();

// Releases the palette, the sprite surface, the primary surface and the device, in that order.
// Does nothing once the device is gone, so it may run any number of times.
void ReleaseDisplay();

// The one path of every setup failure: release, tell the user, destroy the window. Returns 0.
int FailDisplaySetup(HWND window);

// How a load of the sprite sheet ended.
enum class SheetLoad {
    kLoaded,       // the picture is on the surface
    kRefused,      // a message box told the user; nothing was released and the window stays
    kSetupFailed,  // the setup-failure path ran: the display is released, the window destroyed
};

// Copies the bitmap resource's picture onto the surface; on the first call also makes the
// display palette from its colour table and attaches it to the primary.
SheetLoad LoadSpriteSheet(HWND window, IDirectDrawSurface* surface, const char* resourceName);

// Exclusive 800 x 600 x 8 full screen with a flip chain, a keyed sprite surface and a clipper.
// 1 when ready; 0 when setup failed, after the failure path has run.
int InitDisplay(HWND window);

// Brings lost surfaces back and reloads the sprite picture. DD_OK, or the failed restore's result;
// the result does not tell how the reload went (a failed reload may have released the display).
HRESULT RestoreSurfaces(HWND window);
