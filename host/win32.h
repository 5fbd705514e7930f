// The part of Win32, GDI, COM and DirectDraw that the saver calls, as the host platform provides
// it: the documented names, types, structures and values, declared here for a native build. The
// behaviour behind them lives in the other files of this folder; tests steer it through host.h.
#pragma once

#include <cstddef>
#include <cstdint>

#define WINAPI
#define CALLBACK

// ---------------------------------------------------------------------------------------------
// Basic types. LONG and DWORD are 32 bits wide as on Windows; the pointer-sized message
// parameters follow the pointer size.

using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using UINT = unsigned int;
using INT = int;
using ATOM = WORD;
using HRESULT = std::int32_t;
using UINT_PTR = std::uintptr_t;
using ULONG_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;
using LPVOID = void*;
using LPSTR = char*;
using LPCSTR = const char*;
using LPCWSTR = const wchar_t*;

// BOOL is a plain int, so any nonzero value counts as true; compare results against FALSE rather
// than against TRUE.
inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;

// Handles: opaque pointers, one distinct type per kind so that they do not mix by accident.
struct HostWindowHandle;
// The handle structs are declared but never defined, so each handle type is a pointer to its own
// incomplete type; passing an HDC where an HBITMAP is expected fails to compile, and the handles
// can't be dereferenced.
struct HostInstanceHandle;
struct HostIconHandle;
struct HostBrushHandle;
struct HostBitmapHandle;
struct HostDcHandle;
struct HostResourceHandle;
struct HostMenuHandle;

using HANDLE = void*;
using HGDIOBJ = void*;
using HGLOBAL = HANDLE;
using HWND = HostWindowHandle*;
using HINSTANCE = HostInstanceHandle*;
using HMODULE = HINSTANCE;
using HICON = HostIconHandle*;
using HCURSOR = HICON;
using HBRUSH = HostBrushHandle*;
using HBITMAP = HostBitmapHandle*;
using HDC = HostDcHandle*;
using HRSRC = HostResourceHandle*;
using HMENU = HostMenuHandle*;

// Integer resource ids travel in the low word of a name pointer.
inline LPSTR MAKEINTRESOURCEA(WORD id) {
    // The id is widened to a pointer-sized integer and reinterpreted as a pointer, so id 2 becomes
    // the pointer value 2; only the low 16 bits can be set, which is what IS_INTRESOURCE relies
    // on.
    return reinterpret_cast<LPSTR>(static_cast<ULONG_PTR>(id));
}
inline bool IS_INTRESOURCE(LPCSTR name) {
    // True when no bit above the low word is set. RT_BITMAP (value 2) shifts to 0 and counts as an
    // integer id, a null pointer also counts as one, and any pointer value of 0x10000 or more
    // counts as a string name.
    return (reinterpret_cast<ULONG_PTR>(name) >> 16) == 0;
}

// IDI_APPLICATION and IDC_ARROW share the value 32512; they differ only in which loader is given
// them, LoadIconA or LoadCursorA.
inline const LPSTR IDI_APPLICATION = MAKEINTRESOURCEA(32512);
inline const LPSTR IDC_ARROW = MAKEINTRESOURCEA(32512);
// Passed as the type argument of FindResourceA to look up a bitmap resource by its integer id.
inline const LPSTR RT_BITMAP = MAKEINTRESOURCEA(2);

// ---------------------------------------------------------------------------------------------
// Structures.

struct POINT {
    LONG x;
    LONG y;
};
using LPPOINT = POINT*;

// A rectangle runs from left and top inclusive to right and bottom exclusive, so width is right
// minus left: {0, 0, 640, 480} covers 640 by 480 pixels.
struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
using LPRECT = RECT*;

// Filled in by GetMessageA and handed on unchanged to TranslateMessage and DispatchMessageA.
struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
using LPMSG = MSG*;

using WNDPROC = LRESULT(CALLBACK*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void(CALLBACK*)(HWND, UINT, UINT_PTR, DWORD);

// Passed to RegisterClassA; lpszClassName is the name that CreateWindowExA and FindWindowA later
// look up.
struct WNDCLASSA {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
};

// What WM_NCCREATE and WM_CREATE carry in lParam.
struct CREATESTRUCTA {
    // Holds the last argument given to CreateWindowExA. Note that the fields list cy before cx and
    // y before x, the reverse of that function's argument order.
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCSTR lpszName;
    LPCSTR lpszClass;
    DWORD dwExStyle;
};

// biSize must hold the size of this header. A positive biHeight means the rows are stored
// bottom-up and a negative one means top-down; biBitCount together with biCompression (BI_RGB for
// uncompressed) decides how each row is read.
struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};

// Colour order is blue, green, red, the reverse of PALETTEENTRY, so copying colours between the
// two must swap the red and blue bytes.
struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

// Red comes first here; peFlags is passed to the palette along with the colour.
struct PALETTEENTRY {
    BYTE peRed;
    BYTE peGreen;
    BYTE peBlue;
    BYTE peFlags;
};
using LPPALETTEENTRY = PALETTEENTRY*;

struct RGNDATAHEADER {
    DWORD dwSize;
    DWORD iType;
    // nCount is the number of RECTs that follow the header, and nRgnSize is their size in bytes;
    // iType is RDH_RECTANGLES.
    DWORD nCount;
    DWORD nRgnSize;
    RECT rcBound;
};

// The header, then nCount rectangles in the buffer that follows it.
struct RGNDATA {
    RGNDATAHEADER rdh;
    // Buffer is declared with one byte but holds nCount RECTs. The whole block has to be allocated
    // as the header plus the rectangles: for two rectangles that is 32 plus 2 times 16, or 64
    // bytes, with Buffer then read as a RECT array.
    char Buffer[1];
};
using LPRGNDATA = RGNDATA*;

// Sixteen bytes in all (4 + 2 + 2 + 8). DirectDrawCreate accepts a null GUID pointer to choose the
// active display driver.
struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};

// A colour range from low to high inclusive; to key a single colour, both values are set to that
// pixel value.
struct DDCOLORKEY {
    DWORD dwColorSpaceLowValue;
    DWORD dwColorSpaceHighValue;
};
using LPDDCOLORKEY = DDCOLORKEY*;

struct DDSCAPS {
    DWORD dwCaps;
};
using LPDDSCAPS = DDSCAPS*;

// dwSize must hold the size of this struct. Which union member applies depends on dwFlags: with
// DDPF_RGB, dwRGBBitCount and the R, G and B masks describe the pixels, and with
// DDPF_PALETTEINDEXED8 each pixel is an 8-bit palette index.
struct DDPIXELFORMAT {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwFourCC;
    union {
        DWORD dwRGBBitCount;
        DWORD dwYUVBitCount;
        DWORD dwZBufferBitDepth;
        DWORD dwAlphaBitDepth;
    };
    union {
        DWORD dwRBitMask;
        DWORD dwYBitMask;
    };
    union {
        DWORD dwGBitMask;
        DWORD dwUBitMask;
    };
    union {
        DWORD dwBBitMask;
        DWORD dwVBitMask;
    };
    union {
        DWORD dwRGBAlphaBitMask;
        DWORD dwYUVAlphaBitMask;
    };
};

// dwSize must hold the size of this struct before the struct is passed in, and dwFlags marks which
// fields are valid. After Lock, row y begins at lpSurface plus y times lPitch, and the pitch can
// be wider than width times bytes per pixel.
struct DDSURFACEDESC {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwHeight;
    DWORD dwWidth;
    union {
        LONG lPitch;
        DWORD dwLinearSize;
    };
    DWORD dwBackBufferCount;
    union {
        DWORD dwMipMapCount;
        DWORD dwZBufferBitDepth;
        DWORD dwRefreshRate;
    };
    DWORD dwAlphaBitDepth;
    DWORD dwReserved;
    LPVOID lpSurface;
    DDCOLORKEY ddckCKDestOverlay;
    DDCOLORKEY ddckCKDestBlt;
    DDCOLORKEY ddckCKSrcOverlay;
    DDCOLORKEY ddckCKSrcBlt;
    DDPIXELFORMAT ddpfPixelFormat;
    DDSCAPS ddsCaps;
};
using LPDDSURFACEDESC = DDSURFACEDESC*;

struct IDirectDrawSurface;

// dwSize must hold the size of this struct. For a DDBLT_COLORFILL blit, only dwFillColor is read,
// as a raw pixel value in the destination's format.
struct DDBLTFX {
    DWORD dwSize;
    DWORD dwDDFX;
    DWORD dwROP;
    DWORD dwDDROP;
    DWORD dwRotationAngle;
    DWORD dwZBufferOpCode;
    DWORD dwZBufferLow;
    DWORD dwZBufferHigh;
    DWORD dwZBufferBaseDest;
    DWORD dwZDestConstBitDepth;
    union {
        DWORD dwZDestConst;
        IDirectDrawSurface* lpDDSZBufferDest;
    };
    DWORD dwZSrcConstBitDepth;
    union {
        DWORD dwZSrcConst;
        IDirectDrawSurface* lpDDSZBufferSrc;
    };
    DWORD dwAlphaEdgeBlendBitDepth;
    DWORD dwAlphaEdgeBlend;
    DWORD dwReserved;
    DWORD dwAlphaDestConstBitDepth;
    union {
        DWORD dwAlphaDestConst;
        IDirectDrawSurface* lpDDSAlphaDest;
    };
    DWORD dwAlphaSrcConstBitDepth;
    union {
        DWORD dwAlphaSrcConst;
        IDirectDrawSurface* lpDDSAlphaSrc;
    };
    union {
        DWORD dwFillColor;
        DWORD dwFillDepth;
        DWORD dwFillPixel;
        IDirectDrawSurface* lpDDSPattern;
    };
    DDCOLORKEY ddckDestColorkey;
    DDCOLORKEY ddckSrcColorkey;
};
using LPDDBLTFX = DDBLTFX*;

// ---------------------------------------------------------------------------------------------
// COM objects. Only the methods the saver calls are declared; each object is destroyed by the
// platform when its last reference goes, never deleted through these interfaces.

struct IUnknown {
    // AddRef and Release each return the new reference count; every reference obtained from a
    // Create or Get call needs one Release.
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    // Because the destructor is protected, a delete expression through an interface pointer does
    // not compile; each derived interface repeats this.
    ~IUnknown() = default;
};

struct IDirectDrawPalette : IUnknown {
    // base and start are the first palette index and count is the number of entries, so an 8-bit
    // palette is covered by 0 and 256.
    virtual HRESULT GetEntries(DWORD flags, DWORD base, DWORD count, LPPALETTEENTRY entries) = 0;
    virtual HRESULT SetEntries(DWORD flags, DWORD start, DWORD count, LPPALETTEENTRY entries) = 0;

protected:
    ~IDirectDrawPalette() = default;
};
using LPDIRECTDRAWPALETTE = IDirectDrawPalette*;

struct IDirectDrawClipper : IUnknown {
    // Takes the region layout above; clips the blits to a window or surface that the clipper is
    // attached to with SetClipper.
    virtual HRESULT SetClipList(LPRGNDATA clipList, DWORD flags) = 0;

protected:
    ~IDirectDrawClipper() = default;
};
using LPDIRECTDRAWCLIPPER = IDirectDrawClipper*;

struct IDirectDrawSurface : IUnknown {
    // Null rectangles stand for the whole surface. Flags choose the blit kind, for example
    // DDBLT_COLORFILL with fx or DDBLT_KEYSRC.
    virtual HRESULT Blt(LPRECT destRect, IDirectDrawSurface* source, LPRECT sourceRect, DWORD flags,
                        LPDDBLTFX fx) = 0;
    // Swaps the front buffer with the next buffer in a flip chain; a null target means the next
    // one in order.
    virtual HRESULT Flip(IDirectDrawSurface* target, DWORD flags) = 0;
    // With DDSCAPS_BACKBUFFER in caps, this returns the back buffer of a flip chain and adds a
    // reference that the caller releases.
    virtual HRESULT GetAttachedSurface(LPDDSCAPS caps, IDirectDrawSurface** attached) = 0;
    // Each GetDC is paired with ReleaseDC on the same surface, and Lock with Unlock. A second
    // GetDC before the release returns DDERR_DCALREADYCREATED.
    virtual HRESULT GetDC(HDC* dc) = 0;
    virtual HRESULT GetPalette(LPDIRECTDRAWPALETTE* palette) = 0;
    // Returns DDERR_SURFACELOST once video memory has been taken away; Restore reallocates the
    // memory but not its contents, which must be redrawn.
    virtual HRESULT IsLost() = 0;
    virtual HRESULT Lock(LPRECT rect, LPDDSURFACEDESC desc, DWORD flags, HANDLE event) = 0;
    virtual HRESULT ReleaseDC(HDC dc) = 0;
    virtual HRESULT Restore() = 0;
    virtual HRESULT SetClipper(LPDIRECTDRAWCLIPPER clipper) = 0;
    virtual HRESULT SetColorKey(DWORD flags, LPDDCOLORKEY key) = 0;
    virtual HRESULT SetPalette(LPDIRECTDRAWPALETTE palette) = 0;
    virtual HRESULT Unlock(LPVOID surfaceData) = 0;

protected:
    ~IDirectDrawSurface() = default;
};
using LPDIRECTDRAWSURFACE = IDirectDrawSurface*;

// SetCooperativeLevel comes first: without it, the other calls can return
// DDERR_NOCOOPERATIVELEVELSET, and SetDisplayMode needs exclusive mode.
struct IDirectDraw : IUnknown {
    virtual HRESULT CreateClipper(DWORD flags, LPDIRECTDRAWCLIPPER* clipper, IUnknown* outer) = 0;
    virtual HRESULT CreatePalette(DWORD flags, LPPALETTEENTRY entries, LPDIRECTDRAWPALETTE* palette,
                                  IUnknown* outer) = 0;
    virtual HRESULT CreateSurface(LPDDSURFACEDESC desc, LPDIRECTDRAWSURFACE* surface,
                                  IUnknown* outer) = 0;
    virtual HRESULT SetCooperativeLevel(HWND window, DWORD flags) = 0;
    virtual HRESULT SetDisplayMode(DWORD width, DWORD height, DWORD bitsPerPixel) = 0;

protected:
    ~IDirectDraw() = default;
};
using LPDIRECTDRAW = IDirectDraw*;

// ---------------------------------------------------------------------------------------------
// Constants, with their documented values.

// Window messages.
inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_ACTIVATE = 0x0006;
inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_KILLFOCUS = 0x0008;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_ERASEBKGND = 0x0014;
inline constexpr UINT WM_SHOWWINDOW = 0x0018;
inline constexpr UINT WM_ACTIVATEAPP = 0x001C;
inline constexpr UINT WM_SETCURSOR = 0x0020;
inline constexpr UINT WM_CONTEXTMENU = 0x007B;
// Arrives before WM_CREATE; both carry a CREATESTRUCTA pointer in lParam.
inline constexpr UINT WM_NCCREATE = 0x0081;
inline constexpr UINT WM_NCDESTROY = 0x0082;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_SYSKEYDOWN = 0x0104;
inline constexpr UINT WM_SYSKEYUP = 0x0105;
inline constexpr UINT WM_SYSCHAR = 0x0106;
inline constexpr UINT WM_SYSCOMMAND = 0x0112;
// wParam holds the id that was given to SetTimer.
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_RBUTTONDOWN = 0x0204;
inline constexpr UINT WM_RBUTTONUP = 0x0205;
inline constexpr UINT WM_MBUTTONDOWN = 0x0207;
inline constexpr UINT WM_MBUTTONUP = 0x0208;
inline constexpr UINT WM_MOUSEWHEEL = 0x020A;

// WM_ACTIVATE states, WM_SYSCOMMAND commands, WM_SETCURSOR hit-test codes, key codes.
inline constexpr WORD WA_INACTIVE = 0;
// These states are found in the low word of the WM_ACTIVATE wParam.
inline constexpr WORD WA_ACTIVE = 1;
inline constexpr WORD WA_CLICKACTIVE = 2;
// The low four bits of a WM_SYSCOMMAND wParam are used by the system, so the command is tested as
// wParam & 0xFFF0.
inline constexpr WPARAM SC_CLOSE = 0xF060;
// Found in the low word of the WM_SETCURSOR lParam when the pointer is over the client area.
inline constexpr WORD HTCLIENT = 1;
// Alt+F4 arrives as WM_SYSKEYDOWN with this key code.
inline constexpr WPARAM VK_F4 = 0x73;

// Window styles.
inline constexpr DWORD WS_POPUP = 0x80000000;
inline constexpr DWORD WS_CHILD = 0x40000000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
// Extended style, so it goes in the exStyle argument of CreateWindowExA, not in style.
inline constexpr DWORD WS_EX_TOPMOST = 0x00000008;

// Show commands.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_SHOWDEFAULT = 10;

// The width and height in pixels of the primary screen, through GetSystemMetrics.
inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;

// Stock objects.
inline constexpr int WHITE_BRUSH = 0;
// Indexes for GetStockObject; stock objects belong to the system and need no DeleteObject.
inline constexpr int LTGRAY_BRUSH = 1;
inline constexpr int GRAY_BRUSH = 2;
inline constexpr int DKGRAY_BRUSH = 3;
inline constexpr int BLACK_BRUSH = 4;
inline constexpr int NULL_BRUSH = 5;

inline constexpr UINT IMAGE_BITMAP = 0;
// Passed to LoadImageA with IMAGE_BITMAP; the HANDLE it returns is then used as an HBITMAP.
inline constexpr UINT LR_CREATEDIBSECTION = 0x00002000;
// Raster operation for StretchBlt that copies the source unchanged.
inline constexpr DWORD SRCCOPY = 0x00CC0020;
inline constexpr DWORD BI_RGB = 0;
inline constexpr DWORD RDH_RECTANGLES = 1;

inline constexpr UINT MB_OK = 0x00000000;
inline constexpr int IDOK = 1;

// COM results.
inline constexpr HRESULT S_OK = 0;
// S_FALSE is a success code too, so a test for equality with S_OK treats it as failure; success is
// any non-negative value.
inline constexpr HRESULT S_FALSE = 1;

// DirectDraw results: the facility's code in the low word, or a general COM failure.
constexpr HRESULT MakeDdResult(unsigned code) {
    // Code 450 gives 0x88760000 + 0x1C2 = 0x887601C2. The top bit is set, so the result is
    // negative and reads as a failure; codes of 0x10000 or more would spill out of the low word.
    return static_cast<HRESULT>(0x88760000u + code);
}
inline constexpr HRESULT DD_OK = 0;
// These four use the general COM failure values, so they equal the matching errors returned by any
// COM call.
inline constexpr HRESULT DDERR_GENERIC = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT DDERR_UNSUPPORTED = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT DDERR_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT DDERR_INVALIDPARAMS = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT DDERR_NOCOOPERATIVELEVELSET = MakeDdResult(212);
inline constexpr HRESULT DDERR_INVALIDCLIPLIST = MakeDdResult(110);
inline constexpr HRESULT DDERR_INVALIDMODE = MakeDdResult(120);
inline constexpr HRESULT DDERR_INVALIDOBJECT = MakeDdResult(130);
inline constexpr HRESULT DDERR_INVALIDRECT = MakeDdResult(150);
inline constexpr HRESULT DDERR_NOCLIPLIST = MakeDdResult(205);
inline constexpr HRESULT DDERR_NOEXCLUSIVEMODE = MakeDdResult(225);
inline constexpr HRESULT DDERR_NOTFOUND = MakeDdResult(255);
inline constexpr HRESULT DDERR_OUTOFVIDEOMEMORY = MakeDdResult(380);
inline constexpr HRESULT DDERR_SURFACEBUSY = MakeDdResult(430);
inline constexpr HRESULT DDERR_SURFACELOST = MakeDdResult(450);
inline constexpr HRESULT DDERR_WASSTILLDRAWING = MakeDdResult(540);
inline constexpr HRESULT DDERR_PRIMARYSURFACEALREADYEXISTS = MakeDdResult(564);
inline constexpr HRESULT DDERR_NOPALETTEATTACHED = MakeDdResult(572);
inline constexpr HRESULT DDERR_EXCLUSIVEMODEALREADYSET = MakeDdResult(581);
inline constexpr HRESULT DDERR_NOTFLIPPABLE = MakeDdResult(582);
inline constexpr HRESULT DDERR_NOTLOCKED = MakeDdResult(584);
inline constexpr HRESULT DDERR_WRONGMODE = MakeDdResult(587);
inline constexpr HRESULT DDERR_DCALREADYCREATED = MakeDdResult(620);

// Cooperative levels.
inline constexpr DWORD DDSCL_FULLSCREEN = 0x00000001;
// Combined with DDSCL_FULLSCREEN for a full-screen exclusive display.
inline constexpr DWORD DDSCL_EXCLUSIVE = 0x00000010;

// Surface description fields.
inline constexpr DWORD DDSD_CAPS = 0x00000001;
// Mark which DDSURFACEDESC fields CreateSurface reads; a primary surface with back buffers uses
// DDSD_CAPS | DDSD_BACKBUFFERCOUNT, or 0x21.
inline constexpr DWORD DDSD_HEIGHT = 0x00000002;
inline constexpr DWORD DDSD_WIDTH = 0x00000004;
inline constexpr DWORD DDSD_PITCH = 0x00000008;
inline constexpr DWORD DDSD_BACKBUFFERCOUNT = 0x00000020;
inline constexpr DWORD DDSD_PIXELFORMAT = 0x00001000;

// Surface capabilities.
inline constexpr DWORD DDSCAPS_BACKBUFFER = 0x00000004;
// A flipping primary surface takes DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX, or
// 0x218.
inline constexpr DWORD DDSCAPS_COMPLEX = 0x00000008;
inline constexpr DWORD DDSCAPS_FLIP = 0x00000010;
inline constexpr DWORD DDSCAPS_FRONTBUFFER = 0x00000020;
inline constexpr DWORD DDSCAPS_OFFSCREENPLAIN = 0x00000040;
inline constexpr DWORD DDSCAPS_PRIMARYSURFACE = 0x00000200;
inline constexpr DWORD DDSCAPS_SYSTEMMEMORY = 0x00000800;
inline constexpr DWORD DDSCAPS_VIDEOMEMORY = 0x00004000;

// Pixel format flags.
inline constexpr DWORD DDPF_PALETTEINDEXED8 = 0x00000020;
// Select which DDPIXELFORMAT union members are meaningful.
inline constexpr DWORD DDPF_RGB = 0x00000040;

// With DDLOCK_WAIT, Lock waits rather than returning DDERR_WASSTILLDRAWING. DDPCAPS_8BIT with
// DDPCAPS_ALLOW256 lets all 256 palette entries be set, and DDCKEY_SRCBLT sets the key that
// DDBLT_KEYSRC blits skip.
inline constexpr DWORD DDLOCK_WAIT = 0x00000001;
inline constexpr DWORD DDPCAPS_8BIT = 0x00000004;
inline constexpr DWORD DDPCAPS_ALLOW256 = 0x00000040;
inline constexpr DWORD DDCKEY_SRCBLT = 0x00000008;

// Blit and flip flags.
inline constexpr DWORD DDBLT_COLORFILL = 0x00000400;
// DDBLT_WAIT and DDFLIP_WAIT wait while the hardware is busy instead of failing.
inline constexpr DWORD DDBLT_KEYSRC = 0x00008000;
inline constexpr DWORD DDBLT_WAIT = 0x01000000;
inline constexpr DWORD DDFLIP_WAIT = 0x00000001;

// ---------------------------------------------------------------------------------------------
// Functions.

// USER32
HWND WINAPI FindWindowA(LPCSTR className, LPCSTR windowName);
// Returns zero on failure; a class must be registered before CreateWindowExA names it.
ATOM WINAPI RegisterClassA(const WNDCLASSA* windowClass);
// WM_NCCREATE and WM_CREATE are sent to the window procedure before this returns, so that
// procedure runs while the handle is not yet in the caller's hands.
HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x,
                            int y, int width, int height, HWND parent, HMENU menu,
                            HINSTANCE instance, LPVOID param);
BOOL WINAPI ShowWindow(HWND window, int showCommand);
BOOL WINAPI UpdateWindow(HWND window);
// Changes a display counter and returns its new value; the cursor is hidden while the count is
// below zero.
int WINAPI ShowCursor(BOOL show);
// With a null timerProc, WM_TIMER messages are posted to the window's queue each time the interval
// elapses.
UINT_PTR WINAPI SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC timerProc);
BOOL WINAPI KillTimer(HWND window, UINT_PTR id);
// Returns zero for WM_QUIT and -1 on error, so loops that only test for nonzero run on after an
// error.
BOOL WINAPI GetMessageA(LPMSG msg, HWND window, UINT filterMin, UINT filterMax);
BOOL WINAPI TranslateMessage(const MSG* msg);
LRESULT WINAPI DispatchMessageA(const MSG* msg);
LRESULT WINAPI DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Posts WM_QUIT with exitCode in wParam, which ends a GetMessageA loop.
void WINAPI PostQuitMessage(int exitCode);
BOOL WINAPI DestroyWindow(HWND window);
BOOL WINAPI GetCursorPos(LPPOINT point);
int WINAPI GetSystemMetrics(int index);
HICON WINAPI LoadIconA(HINSTANCE instance, LPCSTR name);
HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name);
HANDLE WINAPI LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int cx, int cy, UINT load);
int WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

// KERNEL32
HMODULE WINAPI GetModuleHandleA(LPCSTR moduleName);
// Resource data is reached through FindResourceA, then LoadResource, then LockResource;
// SizeofResource gives its length in bytes. For an RT_BITMAP resource, the data starts with a
// BITMAPINFOHEADER.
HRSRC WINAPI FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
HGLOBAL WINAPI LoadResource(HMODULE module, HRSRC resource);
LPVOID WINAPI LockResource(HGLOBAL data);
DWORD WINAPI SizeofResource(HMODULE module, HRSRC resource);
LPSTR WINAPI GetCommandLineA();
int WINAPI lstrlenA(LPCSTR text);

// GDI32
HGDIOBJ WINAPI GetStockObject(int object);
// A null dc makes a memory DC compatible with the screen; a bitmap has to be selected into it
// before it can serve as a StretchBlt source.
HDC WINAPI CreateCompatibleDC(HDC dc);
// Returns the object that was selected before. A bitmap that is still selected into a DC cannot be
// deleted.
HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ object);
// Scales the source rectangle to fit the destination rectangle, using the raster operation given
// in rop.
BOOL WINAPI StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX,
                       int sourceY, int sourceWidth, int sourceHeight, DWORD rop);
BOOL WINAPI DeleteObject(HGDIOBJ object);
// Frees a DC made by CreateCompatibleDC.
BOOL WINAPI DeleteDC(HDC dc);

// OLE32
HRESULT WINAPI CoInitialize(LPVOID reserved);

// DDRAW
HRESULT WINAPI DirectDrawCreate(GUID* driver, LPDIRECTDRAW* device, IUnknown* outer);
