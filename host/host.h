// Test control of the host platform: what tests, tools and the frame recorder use to set the
// scene, drive the clock and the input, inject faults and read back what the program did.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "win32.h"

namespace host {

// A fresh platform: no windows, classes, timers, messages, DirectDraw or GDI objects; clock 0;
// cursor at (0, 0) with display count 0; screen 1024 x 768; a command line of the program's
// path alone; logging on; no faults, hooks or resource overrides. Objects of the previous run stay
// known, so a stale pointer still aborts as used after release.
void Reset();

// The call log: every platform call the program makes, in the order the calls began, and every
// message that the platform itself delivers to a window procedure (name "WndProc").
struct Call {
    std::string name;    // "CreateWindowExA", "IDirectDrawSurface::Blt", "WndProc" ...
    std::string object;  // for DirectDraw methods: "device", "primary", "backbuffer", "sprite" ...
    std::string detail;  // the arguments that matter, as short text
    long result;         // HRESULT, BOOL, count, or a handle's value
};
const std::vector<Call>& Calls();
void ClearCalls();
void SetLogging(bool on);  // off: nothing is logged, counts and faults still work

// Uses of a platform call since Reset, logged or not. Aborts on a name that is not a call.
int CallCount(std::string_view name);

// The nth use (from 1, since Reset) of the named call returns result instead of doing its work;
// for calls that return a handle or pointer, a fault returns null. FailCallFrom faults the nth
// use and every later one.
void FailCall(std::string_view name, int nth, long result);
void FailCallFrom(std::string_view name, int nth, long result);

// The clock, in milliseconds; only tests move it.
void AdvanceClock(unsigned ms);
unsigned Now();

// Called by GetMessageA when nothing is there to retrieve; it may advance the clock or post
// input. Without a hook, or when it returns false, GetMessageA aborts: it would wait for ever.
void SetIdleHook(std::function<bool()> hook);

// Input posted to the program's first window (dropped once that window is destroyed, as a post
// to a destroyed window fails).
void PostInput(UINT msg, WPARAM w, LPARAM l);
void SetCursorPos(int x, int y);
void MoveMouse(int x, int y);  // moves the cursor and posts WM_MOUSEMOVE
int CursorCount();             // ShowCursor's display count

// Modal message boxes. The hook is called once per box with its record and returns how many
// milliseconds the box stays open (0 without a hook); meanwhile the box's own loop dispatches
// posted messages and due ticks.
struct MessageBoxRecord {
    HWND owner;
    std::string text, caption;  // UTF-8
    UINT type;
};
const std::vector<MessageBoxRecord>& MessageBoxes();
void SetMessageBoxHook(std::function<unsigned(const MessageBoxRecord&)> hook);
int OpenMessageBoxes();  // nesting depth right now

// The process's whole command line as GetCommandLineA returns it, program name included. After
// Reset it is the program's path alone, as a start with no arguments has it.
void SetCommandLine(std::string_view line);

// Windows.
HWND AddWindow(const char* cls, const char* title);  // a foreign top-level window
HWND MainWindow();  // the first window the program created (even if destroyed), or null
bool WindowExists(HWND window);
struct WindowInfo {
    std::string cls, title;
    DWORD style, exStyle;
    int x, y, w, h;
    bool visible;
    WNDCLASSA wc;
};
WindowInfo Window(HWND window);  // aborts for a handle that never existed

// The display.
void SetScreenSize(int w, int h);
struct DisplayMode {
    int w, h, bpp;
    bool exclusive;
};
DisplayMode Mode();
const std::uint8_t* FrontBuffer();  // 800 x 600, pitch 800, or null without a primary surface
const std::uint8_t* BackBuffer();
const std::uint8_t* Pixels(IDirectDrawSurface* surface, int* pitch = nullptr);
int Width(IDirectDrawSurface* surface);
int Height(IDirectDrawSurface* surface);
std::array<PALETTEENTRY, 256> DisplayPalette();  // of the primary's palette; aborts if none
void LoseSurfaces();  // every surface lost, as when another program switches the mode
int Presents();       // successful flips

// The pixel value with which a lost surface's restore and a new surface's memory are filled at
// (x, y): what the program shows where it failed to draw.
std::uint8_t GarbagePixel(int x, int y);

// DirectDraw objects.
int RefCount(const void* ddObject);  // of a live object; aborts if it was destroyed
bool IsAlive(const void* ddObject);
int LiveObjects();     // DirectDraw objects not yet destroyed
int LiveGdiObjects();  // bitmaps and memory DCs made and not deleted

// The bitmap resource "CHARA": by default the bytes of resources/chara.bmp after its file
// header. Tests may replace it or take it away.
void SetBitmapResource(std::vector<std::uint8_t> bytes);
void RemoveBitmapResource();
const std::vector<std::uint8_t>& SheetBytes();  // the real resource bytes; aborts if unreadable
const char* SheetPath();                        // where they are read from

// A window message's name as the log writes it ("WM_KEYDOWN", or "0x0123" when it has none), and
// back.
std::string MessageName(UINT message);
bool MessageFromName(std::string_view name, UINT* message);

}  // namespace host
