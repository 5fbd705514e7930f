/*
 * Draws random schedules from a seed and turns schedules into and out of a line-based text form.
 * Draw feeds one Dice, a seeded 64-bit Mersenne Twister, through the helpers in a fixed order, so
 * the same seed always yields the same schedule. A cursor is passed by reference through the
 * helpers, so each movement and each posted mouse message continues from where the last one left
 * it. Format writes one line per item and Parse reads such lines back, also accepting hand-written
 * ones with comments and with names or numbers for results and messages. CanDismiss marks the
 * actions that end the saver.
 */
#include "schedule.h"

#include "figures/layout.h"
#include "host.h"

#include <algorithm>
#include <cstdlib>
#include <random>
#include <sstream>

namespace campaign {

namespace {

// ---------------------------------------------------------------------------------------------
// Names.

// DirectDraw failures that the platform documents for the calls below and that the host's
// declarations do not all carry: the facility's code as the documentation numbers it.
constexpr HRESULT kNoDirectDrawHw = MakeDdResult(563);
constexpr HRESULT kUnsupportedMode = MakeDdResult(590);
constexpr HRESULT kHwndAlreadySet = MakeDdResult(571);
constexpr HRESULT kCantCreateDc = MakeDdResult(585);
constexpr HRESULT kNoFlipHw = MakeDdResult(230);
constexpr HRESULT kClipperIsUsingHwnd = MakeDdResult(567);
// Listed in kResults as E_UNEXPECTED and used as a CoInitialize failure.
constexpr HRESULT kUnexpected = static_cast<HRESULT>(0x8000FFFFu);

struct Named {
    long value;
    const char* name;
};

// Names for fault results, used by ResultName to print and by ParseResult to read; the first entry
// with a matching value or name wins.
const Named kResults[] = {
    {DDERR_GENERIC, "DDERR_GENERIC"},
    {DDERR_UNSUPPORTED, "DDERR_UNSUPPORTED"},
    {DDERR_OUTOFMEMORY, "DDERR_OUTOFMEMORY"},
    {DDERR_INVALIDPARAMS, "DDERR_INVALIDPARAMS"},
    {DDERR_INVALIDMODE, "DDERR_INVALIDMODE"},
    {DDERR_INVALIDOBJECT, "DDERR_INVALIDOBJECT"},
    {DDERR_INVALIDRECT, "DDERR_INVALIDRECT"},
    {DDERR_NOEXCLUSIVEMODE, "DDERR_NOEXCLUSIVEMODE"},
    {DDERR_NOTFOUND, "DDERR_NOTFOUND"},
    {DDERR_OUTOFVIDEOMEMORY, "DDERR_OUTOFVIDEOMEMORY"},
    {DDERR_SURFACEBUSY, "DDERR_SURFACEBUSY"},
    {DDERR_SURFACELOST, "DDERR_SURFACELOST"},
    {DDERR_WASSTILLDRAWING, "DDERR_WASSTILLDRAWING"},
    {DDERR_PRIMARYSURFACEALREADYEXISTS, "DDERR_PRIMARYSURFACEALREADYEXISTS"},
    {DDERR_NOPALETTEATTACHED, "DDERR_NOPALETTEATTACHED"},
    {DDERR_EXCLUSIVEMODEALREADYSET, "DDERR_EXCLUSIVEMODEALREADYSET"},
    {DDERR_NOTFLIPPABLE, "DDERR_NOTFLIPPABLE"},
    {DDERR_WRONGMODE, "DDERR_WRONGMODE"},
    {DDERR_DCALREADYCREATED, "DDERR_DCALREADYCREATED"},
    {kNoDirectDrawHw, "DDERR_NODIRECTDRAWHW"},
    {kUnsupportedMode, "DDERR_UNSUPPORTEDMODE"},
    {kHwndAlreadySet, "DDERR_HWNDALREADYSET"},
    {kCantCreateDc, "DDERR_CANTCREATEDC"},
    {kNoFlipHw, "DDERR_NOFLIPHW"},
    {kClipperIsUsingHwnd, "DDERR_CLIPPERISUSINGHWND"},
    {kUnexpected, "E_UNEXPECTED"},
};

// ---------------------------------------------------------------------------------------------
// Drawing.

class Dice {
public:
    // All drawing goes through this one engine, so the draws happen in a fixed order and a seed
    // repeats its schedule.
    explicit Dice(std::uint64_t seed) : engine_(seed) {}
    // lo to hi, both included.
    std::int64_t Between(std::int64_t lo, std::int64_t hi) {
        // Between(-2, 2): span 5, the engine value mod 5 gives 0 to 4, shifted to -2 to 2.
        const auto span = static_cast<std::uint64_t>(hi - lo) + 1;
        return lo + static_cast<std::int64_t>(engine_() % span);
    }
    int Int(int lo, int hi) { return static_cast<int>(Between(lo, hi)); }
    bool Percent(int p) { return Between(1, 100) <= p; }
    template <typename T, std::size_t N>
    const T& Pick(const T (&items)[N]) {
        return items[Between(0, static_cast<std::int64_t>(N) - 1)];
    }
    // Index of a weight; weights are whole numbers.
    template <std::size_t N>
    std::size_t Weighted(const int (&weights)[N]) {
        int total = 0;
        for (int w : weights) total += w;
        int roll = Int(1, total);
        for (std::size_t i = 0; i < N; ++i) {
            roll -= weights[i];
            if (roll <= 0) return i;
        }
        return N - 1;
    }

private:
    std::mt19937_64 engine_;
};

// A platform call that can fail, the uses of it that a run is likely to reach, and what the
// real platform returns when it fails.
struct FaultRow {
    const char* call;
    // Relative chance of this row among all rows in DrawFaults.
    int weight;
    int lastNth;  // the nth use is drawn from 1 to this
    // DrawFaults picks one of these uniformly, so the list must not be empty.
    std::vector<long> results;
    bool burst;  // may fail several uses in a row, or from the nth use on
};

// Built once on first use and shared; the order of rows matters, since DrawFaults walks them in
// order with a running roll.
const std::vector<FaultRow>& FaultRows() {
    // clang-format off
    static const std::vector<FaultRow> rows = {
        // Setup: each is used once (the surfaces twice), so the first use is the one.
        {"RegisterClassA", 2, 1, {0}, false},
        {"CreateWindowExA", 2, 1, {0}, false},
        {"DirectDrawCreate", 2, 1,
         {DDERR_GENERIC, DDERR_OUTOFMEMORY, kNoDirectDrawHw, DDERR_INVALIDPARAMS}, false},
        {"IDirectDraw::SetCooperativeLevel", 2, 1,
         {DDERR_EXCLUSIVEMODEALREADYSET, kHwndAlreadySet, DDERR_INVALIDPARAMS, DDERR_GENERIC},
         false},
        {"IDirectDraw::SetDisplayMode", 2, 1,
         {DDERR_INVALIDMODE, kUnsupportedMode, DDERR_GENERIC, DDERR_SURFACEBUSY,
          DDERR_NOEXCLUSIVEMODE, DDERR_WASSTILLDRAWING}, false},
        {"IDirectDraw::CreateSurface", 3, 2,
         {DDERR_OUTOFVIDEOMEMORY, DDERR_OUTOFMEMORY, kNoFlipHw,
          DDERR_PRIMARYSURFACEALREADYEXISTS, DDERR_INVALIDPARAMS, DDERR_NOEXCLUSIVEMODE}, false},
        {"IDirectDrawSurface::GetAttachedSurface", 2, 1,
         {DDERR_NOTFOUND, DDERR_SURFACELOST, DDERR_INVALIDPARAMS}, false},
        {"IDirectDrawSurface::Lock", 2, 1,
         {DDERR_SURFACELOST, DDERR_SURFACEBUSY, DDERR_WASSTILLDRAWING, DDERR_OUTOFMEMORY,
          DDERR_GENERIC}, false},
        {"IDirectDraw::CreatePalette", 2, 1,
         {DDERR_OUTOFMEMORY, DDERR_UNSUPPORTED, DDERR_INVALIDPARAMS, DDERR_GENERIC}, false},
        {"IDirectDraw::CreateClipper", 3, 1, {DDERR_OUTOFMEMORY, DDERR_GENERIC}, false},
        {"IDirectDrawClipper::SetClipList", 2, 1,
         {DDERR_GENERIC, DDERR_INVALIDPARAMS, kClipperIsUsingHwnd}, false},
        {"IDirectDrawSurface::SetClipper", 2, 1, {DDERR_GENERIC, DDERR_INVALIDPARAMS}, false},
        {"IDirectDrawSurface::SetColorKey", 2, 1,
         {DDERR_GENERIC, DDERR_SURFACELOST, DDERR_INVALIDPARAMS, DDERR_UNSUPPORTED}, false},
        // Used at setup and again at every reload of the picture.
        {"FindResourceA", 3, 4, {0}, false},
        {"LoadResource", 3, 4, {0}, false},
        {"LockResource", 3, 4, {0}, false},
        {"SizeofResource", 1, 4, {0}, false},
        {"LoadImageA", 4, 4, {0}, false},
        {"IDirectDrawSurface::GetDC", 5, 4,
         {DDERR_SURFACELOST, DDERR_DCALREADYCREATED, DDERR_GENERIC, kCantCreateDc}, true},
        {"CreateCompatibleDC", 1, 4, {0}, false},
        {"StretchBlt", 1, 4, {0}, false},
        // The first use at setup, then one in every frame.
        {"IDirectDrawSurface::SetPalette", 4, 30,
         {DDERR_SURFACELOST, DDERR_UNSUPPORTED, DDERR_GENERIC, DDERR_INVALIDOBJECT}, true},
        // Every frame, and the recovery of lost surfaces.
        {"IDirectDrawSurface::Flip", 8, 60,
         {DDERR_SURFACELOST, DDERR_WASSTILLDRAWING, DDERR_SURFACEBUSY, DDERR_GENERIC,
          DDERR_NOTFLIPPABLE, DDERR_NOEXCLUSIVEMODE}, true},
        {"IDirectDrawSurface::Restore", 8, 6,
         {DDERR_WRONGMODE, DDERR_SURFACELOST, DDERR_GENERIC, DDERR_OUTOFMEMORY,
          DDERR_NOEXCLUSIVEMODE, DDERR_UNSUPPORTED}, true},
        {"IDirectDrawSurface::Blt", 4, 60000,
         {DDERR_SURFACELOST, DDERR_WASSTILLDRAWING, DDERR_SURFACEBUSY, DDERR_GENERIC,
          DDERR_INVALIDRECT}, true},
        {"IDirectDrawSurface::GetPalette", 3, 40,
         {DDERR_NOPALETTEATTACHED, DDERR_SURFACELOST, DDERR_GENERIC}, true},
        {"IDirectDrawPalette::SetEntries", 2, 40, {DDERR_GENERIC, DDERR_INVALIDPARAMS}, true},
        {"GetCursorPos", 4, 40, {0}, true},
        // Results that the saver does not examine.
        {"MessageBoxW", 1, 3, {0}, false},
        {"DestroyWindow", 1, 2, {0}, false},
        {"SetTimer", 1, 1, {0}, false},
        {"ShowWindow", 1, 1, {0}, false},
        {"UpdateWindow", 1, 1, {0}, false},
        {"KillTimer", 1, 1, {0}, false},
        {"CoInitialize", 1, 1, {DDERR_OUTOFMEMORY, kUnexpected}, false},
        {"GetSystemMetrics", 1, 2, {0}, false},
    };
    // clang-format on
    return rows;
}

// Draws 0 to 5 fault rows with count weights 20:40:22:11:4:3, so one fault is likeliest. Each row
// is picked by weight, then its use number, result and mode. A burst adds up to three more
// entries, so s.faults can hold more than the count drawn.
void DrawFaults(Dice& dice, Schedule& s) {
    const int counts[] = {20, 40, 22, 11, 4, 3};  // 0 to 5 faults
    const std::size_t n = dice.Weighted(counts);
    const auto& rows = FaultRows();
    int total = 0;
    for (const FaultRow& row : rows) total += row.weight;
    for (std::size_t i = 0; i < n; ++i) {
        int roll = dice.Int(1, total);
        // The roll never exceeds the sum of the positive weights, so the loop always replaces this
        // starting value.
        const FaultRow* row = &rows.front();
        for (const FaultRow& r : rows) {
            roll -= r.weight;
            if (roll <= 0) {
                row = &r;
                break;
            }
        }
        Fault fault;
        fault.call = row->call;
        // Early uses more often than late ones: a run may end before it reaches a late one.
        fault.nth = dice.Int(1, dice.Int(1, row->lastNth));
        fault.result =
            row->results[dice.Between(0, static_cast<std::int64_t>(row->results.size()) - 1)];
        // Burst rows fail from nth on 25% of the time; of the rest, 30% get a run of single
        // failures.
        if (row->burst && dice.Percent(25)) {
            fault.from = true;
        } else if (row->burst && dice.Percent(30)) {
            // The same failure on a few uses in a row, then the call works again.
            const int length = dice.Int(2, 4);
            // With nth 3 and length 3, faults go in at uses 3 and 4, and the push below adds the
            // last one at use 5.
            for (int k = 0; k < length - 1; ++k) {
                Fault next = fault;
                next.nth = fault.nth + k;
                s.faults.push_back(next);
            }
            fault.nth += length - 1;
        }
        s.faults.push_back(fault);
    }
}

// Weight 0 on index 0 means kOriginal is never drawn here, and index 4 falls to default and yields
// a picture. fullSize bounds the random cut.
Resource DrawResource(Dice& dice, std::size_t fullSize) {
    Resource r;
    switch (dice.Weighted({0, 25, 35, 25, 15})) {
        case 1:
            r.kind = Resource::kRemoved;
            break;
        case 2: {
            r.kind = Resource::kTruncated;
            // Cut inside the header, the colour table and the first pixel row, at their edges.
            constexpr auto kTable = static_cast<std::int64_t>(kBitmapHeaderSize);
            constexpr auto kPixels = static_cast<std::int64_t>(kSheetPixelsOffset);
            // Each edge appears as the byte before it and the edge itself, so a cut just short of
            // it and a cut exactly at it are both tried.
            const std::int64_t edges[] = {0,
                                          1,
                                          kTable - 1,
                                          kTable,
                                          kPixels - 1,
                                          kPixels,
                                          kPixels + kSheetWidth - 1,
                                          kPixels + kSheetWidth};
            // Half the cuts land on an edge; the rest fall below fullSize, so a random cut always
            // removes at least one byte.
            r.value = dice.Percent(50) ? dice.Pick(edges)
                                       : dice.Between(0, static_cast<std::int64_t>(fullSize) - 1);
            break;
        }
        case 3: {
            r.kind = Resource::kHeaderField;
            struct Field {
                const char* name;
                std::int64_t values[6];
            };
            // Six values per field, each picked uniformly; these fields are a subset of those
            // ResourceBytes can write.
            const Field fields[] = {
                {"biSize", {0, 12, 39, 41, 108, 124}},
                {"biWidth", {0, -800, 1, 799, 801, 100000}},
                {"biHeight", {0, -220, 1, 219, 221, 100000}},
                {"biBitCount", {1, 4, 16, 24, 32, 0}},
                {"biCompression", {1, 2, 3, 4, 5, 1}},
                {"biClrUsed", {0, 1, 16, 255, 257, 4294967295}},
            };
            const Field& f = dice.Pick(fields);
            r.field = f.name;
            r.value = dice.Pick(f.values);
            break;
        }
        default: {
            r.kind = Resource::kPicture;
            const int sizes[][2] = {{1, 1},     {400, 100},  {800, 219}, {799, 220},
                                    {801, 221}, {1024, 300}, {800, 600}, {2, 20}};
            const auto& size = dice.Pick(sizes);
            r.width = size[0];
            r.height = size[1];
            break;
        }
    }
    return r;
}

// Packs two 16-bit halves as mouse and wheel parameters use them; negative values keep their low
// 16 bits, so Packed(0, -120) gives 0xFF880000.
LPARAM Packed(int low, int high) {
    return static_cast<LPARAM>((static_cast<DWORD>(high & 0xFFFF) << 16) |
                               static_cast<DWORD>(low & 0xFFFF));
}

// The current position plus the screen size, which bounds movements to 0 to w-1 and 0 to h-1.
struct Cursor {
    int x, y, w, h;
};

Action Post(UINT message, WPARAM w, LPARAM l) {
    Action a;
    a.kind = Action::kPost;
    a.message = message;
    a.wParam = w;
    a.lParam = l;
    return a;
}

Action Simple(Action::Kind kind) {
    Action a;
    a.kind = kind;
    return a;
}

Action Tick(unsigned ms) {
    Action a;
    a.kind = Action::kTick;
    a.ms = ms;
    return a;
}

// Moves the shared cursor by up to reach on each axis and clamps it, e.g. x 5 moved by -30 becomes
// 0; later mouse messages use this new position.
Action MoveBy(Dice& dice, Cursor& c, Action::Kind kind, int reach) {
    c.x = std::clamp(c.x + dice.Int(-reach, reach), 0, c.w - 1);
    c.y = std::clamp(c.y + dice.Int(-reach, reach), 0, c.h - 1);
    Action a;
    a.kind = kind;
    a.x = c.x;
    a.y = c.y;
    return a;
}

// lParam holds repeat count 1 and a random scan code in bits 16 to 23; a key-up also sets bits 30
// and 31, the previous-state and transition flags.
Action KeyAction(Dice& dice, UINT message) {
    const WPARAM keys[] = {0x41, 0x5A, 0x1B, 0x20, 0x0D, 0x10, 0x11, 0x12, 0x25, 0x70};
    const WPARAM key = dice.Pick(keys);
    LPARAM l = 1 | (static_cast<LPARAM>(dice.Int(1, 0x58)) << 16);
    if (message == WM_KEYUP) l |= (LPARAM{1} << 30) | (LPARAM{1} << 31);
    return Post(message, key, l);
}

Action AltF4() {
    // Bit 29 marks Alt as held, which CanDismiss requires for this post to count as ending the
    // saver.
    return Post(WM_SYSKEYDOWN, VK_F4, 1 | (LPARAM{0x3E} << 16) | (LPARAM{1} << 29));
}

// Input that does not end the saver by itself.
Action HarmlessInput(Dice& dice, const Cursor& c) {
    const LPARAM at = Packed(c.x, c.y);
    // Twelve weights for cases 0 to 11; case 11 falls to default.
    switch (dice.Weighted({3, 3, 2, 2, 3, 2, 1, 2, 1, 1, 1, 1})) {
        case 0:
            return Post(WM_LBUTTONUP, 0, at);
        case 1:
            return Post(WM_RBUTTONUP, 0, at);
        case 2:
            return Post(WM_MBUTTONDOWN, 0x10, at);
        case 3:
            return Post(WM_MBUTTONUP, 0, at);
        case 4: {
            const int deltas[] = {120, -120, 240, -240, 30};
            return Post(WM_MOUSEWHEEL, static_cast<WPARAM>(Packed(0, dice.Pick(deltas))), at);
        }
        case 5: {
            const WPARAM states[] = {WA_INACTIVE, WA_ACTIVE, WA_CLICKACTIVE};
            return Post(WM_ACTIVATE, dice.Pick(states), 0);
        }
        case 6:
            return Post(WM_ACTIVATEAPP, static_cast<WPARAM>(dice.Int(0, 1)), 0);
        case 7: {
            // System keys other than Alt+F4: with Alt held, F10 alone, F4 without Alt.
            const WPARAM keys[] = {0x41, 0x20, 0x73, 0x79, 0x12};
            const WPARAM key = dice.Pick(keys);
            LPARAM l = 1 | (LPARAM{0x38} << 16);
            // 0x73 and 0x79 never get bit 29, and CanDismiss needs VK_F4 together with bit 29, so
            // no post from this case counts as ending input.
            if (key != 0x73 && key != 0x79 && dice.Percent(80)) l |= LPARAM{1} << 29;
            return Post(WM_SYSKEYDOWN, key, l);
        }
        case 8:
            return Post(WM_SYSKEYUP, 0x12, 1 | (LPARAM{0x38} << 16) | (LPARAM{3} << 30));
        case 9:
            return Post(WM_SYSCHAR, 0x61, 1 | (LPARAM{1} << 29));
        case 10:
            return Post(WM_CHAR, static_cast<WPARAM>(dice.Int(0x20, 0x7E)), 1);
        default:
            return Post(WM_ACTIVATE, WA_INACTIVE, 0);
    }
}

// Input that ends the saver by itself.
Action Dismissal(Dice& dice, const Cursor& c) {
    const LPARAM at = Packed(c.x, c.y);
    // Every result here passes CanDismiss: key down or up, left or right button down, Alt+F4,
    // WM_CLOSE or a destroy.
    switch (dice.Weighted({4, 3, 3, 3, 1, 1, 1})) {
        case 0:
            return KeyAction(dice, WM_KEYDOWN);
        case 1:
            return KeyAction(dice, WM_KEYUP);
        case 2:
            return Post(WM_LBUTTONDOWN, 1, at);
        case 3:
            return Post(WM_RBUTTONDOWN, 2, at);
        case 4:
            return AltF4();
        case 5:
            return Post(WM_CLOSE, 0, 0);
        default:
            return Simple(Action::kDestroy);
    }
}

// 60% of ticks are exactly 50 ms; the rest are 1 to 49, 51 to 400, or 1000 to 3000 ms.
unsigned DrawTickMs(Dice& dice) {
    switch (dice.Weighted({60, 15, 20, 5})) {
        case 0:
            return 50;
        case 1:
            return static_cast<unsigned>(dice.Int(1, 49));
        case 2:
            return static_cast<unsigned>(dice.Int(51, 400));
        default:
            return static_cast<unsigned>(dice.Int(1000, 3000));
    }
}

// The weights total 153: about 65% ticks and only 2 in 153 ending input, so most steps leave the
// saver running.
Action DrawStep(Dice& dice, Cursor& c, std::size_t sheetSize) {
    switch (dice.Weighted({100, 8, 12, 6, 2, 6, 14, 2, 1, 2})) {
        case 0:
            return Tick(DrawTickMs(dice));
        case 1:
            return Simple(Action::kLose);
        case 2:
            return MoveBy(dice, c, Action::kMove, 5);
        case 3:
            return MoveBy(dice, c, Action::kMove, 40);
        case 4:
            return MoveBy(dice, c, Action::kMove, 400);
        case 5:
            return MoveBy(dice, c, Action::kCursor, dice.Percent(50) ? 5 : 30);
        case 6:
            return HarmlessInput(dice, c);
        case 7:
            return Dismissal(dice, c);
        case 8: {
            Action a = Simple(Action::kResource);
            a.resource = DrawResource(dice, sheetSize);
            // Resource{} has kind kOriginal, so 30% of these steps put the sheet back instead of
            // changing it.
            if (dice.Percent(30)) a.resource = Resource{};
            return a;
        }
        default:
            return Simple(Action::kNothing);
    }
}

// Actions a box plan performs together; unlike steps they include no ticks, cursor sets or empty
// actions.
Action DrawBoxAction(Dice& dice, Cursor& c, std::size_t sheetSize) {
    switch (dice.Weighted({4, 3, 3, 2, 3, 1})) {
        case 0:
            return Simple(Action::kLose);
        case 1:
            return Dismissal(dice, c);
        case 2:
            return HarmlessInput(dice, c);
        case 3:
            return MoveBy(dice, c, Action::kMove, 50);
        case 4:
            return Simple(Action::kDestroy);
        default: {
            Action a = Simple(Action::kResource);
            a.resource = DrawResource(dice, sheetSize);
            return a;
        }
    }
}

// 30% of boxes return 0, half return 1 to 200, and the rest 200 to 2000.
unsigned DrawBoxMs(Dice& dice) {
    switch (dice.Weighted({30, 50, 20})) {
        case 0:
            return 0;
        case 1:
            return static_cast<unsigned>(dice.Int(1, 200));
        default:
            return static_cast<unsigned>(dice.Int(200, 2000));
    }
}

}  // namespace

// Draws in a fixed order: screen, cursor, already-running, start resource, faults, steps, closing
// input, boxes. Changing that order or any helper's draws changes what every seed produces.
Schedule Draw(std::uint64_t seed) {
    Dice dice(seed);
    Schedule s;
    s.seed = seed;
    // 1024 by 768 is listed three times, so it comes up 3 times in 7.
    const int screens[][2] = {{1024, 768}, {1024, 768},  {1024, 768}, {800, 600},
                              {640, 480},  {1920, 1080}, {1280, 1024}};
    const auto& screen = dice.Pick(screens);
    s.screenWidth = screen[0];
    s.screenHeight = screen[1];
    Cursor c{dice.Int(0, s.screenWidth - 1), dice.Int(0, s.screenHeight - 1), s.screenWidth,
             s.screenHeight};
    s.cursorX = c.x;
    s.cursorY = c.y;
    s.alreadyRunning = dice.Percent(1);
    // The start resource uses the full sheet size as the bound for a random cut.
    if (dice.Percent(15)) s.resource = DrawResource(dice, kSheetBytes);
    DrawFaults(dice, s);

    int length = 0;
    // Lengths of 0 to 20, 20 to 100 or 100 to 300 steps, weighted 30:45:25.
    switch (dice.Weighted({30, 45, 25})) {
        case 0:
            length = dice.Int(0, 20);
            break;
        case 1:
            length = dice.Int(20, 100);
            break;
        default:
            length = dice.Int(100, 300);
            break;
    }
    for (int i = 0; i < length; ++i) s.steps.push_back(DrawStep(dice, c, kSheetBytes));
    // Most runs end on input of their own; the rest are ended by the closing key.
    if (dice.Percent(75)) {
        if (dice.Percent(20)) {
            // A real movement: the cursor goes far, a tick reads it, the next message sees it.
            s.steps.push_back(MoveBy(dice, c, Action::kMove, 300));
            s.steps.push_back(Tick(50));
            s.steps.push_back(MoveBy(dice, c, Action::kMove, 2));
        } else {
            s.steps.push_back(Dismissal(dice, c));
        }
    }

    // 0 to 6 box plans, each with 0, 1 or 2 actions weighted 50:35:15; they keep moving the same
    // cursor as the steps.
    const int boxes = dice.Int(0, 6);
    for (int i = 0; i < boxes; ++i) {
        BoxPlan plan;
        plan.ms = DrawBoxMs(dice);
        const std::size_t actions = dice.Weighted({50, 35, 15});
        for (std::size_t k = 0; k < actions; ++k)
            plan.actions.push_back(DrawBoxAction(dice, c, kSheetBytes));
        s.boxes.push_back(plan);
    }
    return s;
}

// ---------------------------------------------------------------------------------------------
// Text.

std::string ResultName(long result) {
    // An unknown result prints as a decimal number, which ParseResult reads back through
    // ParseNumber.
    for (const Named& n : kResults) {
        if (n.value == result) return n.name;
    }
    return std::to_string(result);
}

// These are the inputs Explain maps to an ending; any other message, including an F4 system key
// without bit 29, counts as harmless.
bool CanDismiss(const Action& a) {
    switch (a.kind) {
        case Action::kMove:
        case Action::kDestroy:
            return true;
        case Action::kPost:
            return a.message == WM_KEYDOWN || a.message == WM_KEYUP ||
                   a.message == WM_LBUTTONDOWN || a.message == WM_RBUTTONDOWN ||
                   a.message == WM_CLOSE ||
                   (a.message == WM_SYSKEYDOWN && a.wParam == VK_F4 &&
                    (a.lParam & (LPARAM{1} << 29)) != 0);
        default:
            return false;
    }
}

namespace {

// Produces the words ParseResource reads back: the kind, then its numbers.
std::string FormatResource(const Resource& r) {
    switch (r.kind) {
        case Resource::kOriginal:
            return "original";
        case Resource::kRemoved:
            return "removed";
        case Resource::kTruncated:
            return "truncated " + std::to_string(r.value);
        case Resource::kHeaderField:
            return "header " + r.field + " " + std::to_string(r.value);
        case Resource::kPicture:
            return "picture " + std::to_string(r.width) + " " + std::to_string(r.height);
    }
    return "?";
}

// A 0x prefix, which ParseNumber's base 0 reads back as hex.
std::string Hex(std::uint64_t v) {
    std::ostringstream out;
    out << "0x" << std::hex << v;
    return out.str();
}

}  // namespace

// One action in the words ParseAction accepts; lParam goes through uint64_t, so a negative value
// prints as its 64-bit pattern.
std::string FormatAction(const Action& a) {
    switch (a.kind) {
        case Action::kTick:
            return "tick " + std::to_string(a.ms);
        case Action::kPost:
            return "post " + host::MessageName(a.message) + " " + Hex(a.wParam) + " " +
                   Hex(static_cast<std::uint64_t>(a.lParam));
        case Action::kMove:
            return "move " + std::to_string(a.x) + " " + std::to_string(a.y);
        case Action::kCursor:
            return "cursor " + std::to_string(a.x) + " " + std::to_string(a.y);
        case Action::kLose:
            return "lose";
        case Action::kDestroy:
            return "destroy";
        case Action::kResource:
            return "resource " + FormatResource(a.resource);
        case Action::kNothing:
            return "nothing";
    }
    return "?";
}

// Header lines first, then faults, steps and boxes in order, which Parse rebuilds in the same
// order; a box line is the ms, a colon, then actions joined by " ; ".
std::string Format(const Schedule& s) {
    std::ostringstream out;
    out << "seed " << s.seed << "\n";
    out << "screen " << s.screenWidth << " " << s.screenHeight << "\n";
    out << "cursor " << s.cursorX << " " << s.cursorY << "\n";
    if (s.alreadyRunning) out << "already-running\n";
    out << "resource " << FormatResource(s.resource) << "\n";
    for (const Fault& f : s.faults) {
        out << "fault " << f.call << " " << f.nth << " " << (f.from ? "from" : "once") << " "
            << ResultName(f.result) << "\n";
    }
    for (const Action& a : s.steps) out << "step " << FormatAction(a) << "\n";
    for (const BoxPlan& b : s.boxes) {
        out << "box " << b.ms;
        for (std::size_t i = 0; i < b.actions.size(); ++i) {
            out << (i == 0 ? ": " : " ; ") << FormatAction(b.actions[i]);
        }
        out << "\n";
    }
    return out.str();
}

namespace {

// Base 0 takes decimal, 0x hex and leading-0 octal, so "010" is 8; an empty word or any trailing
// character fails.
bool ParseNumber(const std::string& word, std::int64_t* value) {
    if (word.empty()) return false;
    char* end = nullptr;
    const long long v = std::strtoll(word.c_str(), &end, 0);
    if (*end != '\0') {
        // Values such as 0xffffffffffffffff (a negative lParam) read back as unsigned.
        const unsigned long long u = std::strtoull(word.c_str(), &end, 0);
        if (*end != '\0') return false;
        *value = static_cast<std::int64_t>(u);
        return true;
    }
    *value = v;
    return true;
}

// A name from kResults first, otherwise a number.
bool ParseResult(const std::string& word, long* value) {
    for (const Named& n : kResults) {
        if (word == n.name) {
            *value = n.value;
            return true;
        }
    }
    std::int64_t v = 0;
    if (!ParseNumber(word, &v)) return false;
    *value = static_cast<long>(v);
    return true;
}

// A name the host knows first, otherwise a number.
bool ParseMessage(const std::string& word, UINT* message) {
    if (host::MessageFromName(word, message)) return true;
    std::int64_t v = 0;
    if (!ParseNumber(word, &v)) return false;
    *message = static_cast<UINT>(v);
    return true;
}

// Reads the kind word and its values from the stream; *r is reset first so no field of an earlier
// resource remains. An unknown kind fails.
bool ParseResource(std::istringstream& in, Resource* r) {
    std::string kind;
    in >> kind;
    *r = Resource{};
    if (kind == "original") return true;
    if (kind == "removed") {
        r->kind = Resource::kRemoved;
        return true;
    }
    if (kind == "truncated") {
        r->kind = Resource::kTruncated;
        return static_cast<bool>(in >> r->value);
    }
    if (kind == "header") {
        r->kind = Resource::kHeaderField;
        return static_cast<bool>(in >> r->field >> r->value);
    }
    if (kind == "picture") {
        r->kind = Resource::kPicture;
        return static_cast<bool>(in >> r->width >> r->height);
    }
    return false;
}

// Parses one action's text; resetting *a first leaves every field the kind does not read at the
// Action's default.
bool ParseAction(const std::string& text, Action* a) {
    std::istringstream in(text);
    std::string kind;
    in >> kind;
    *a = Action{};
    if (kind == "tick") {
        a->kind = Action::kTick;
        return static_cast<bool>(in >> a->ms);
    }
    if (kind == "post") {
        a->kind = Action::kPost;
        std::string message, w, l;
        in >> message >> w >> l;
        std::int64_t wv = 0, lv = 0;
        // All three words must parse; a missing word stays empty and ParseNumber rejects it.
        if (!ParseMessage(message, &a->message) || !ParseNumber(w, &wv) || !ParseNumber(l, &lv)) {
            return false;
        }
        a->wParam = static_cast<WPARAM>(wv);
        a->lParam = static_cast<LPARAM>(lv);
        return true;
    }
    if (kind == "move" || kind == "cursor") {
        a->kind = kind == "move" ? Action::kMove : Action::kCursor;
        return static_cast<bool>(in >> a->x >> a->y);
    }
    if (kind == "lose") {
        a->kind = Action::kLose;
        return true;
    }
    if (kind == "destroy") {
        a->kind = Action::kDestroy;
        return true;
    }
    if (kind == "nothing") {
        a->kind = Action::kNothing;
        return true;
    }
    if (kind == "resource") {
        a->kind = Action::kResource;
        return ParseResource(in, &a->resource);
    }
    return false;
}

}  // namespace

// Fills a local schedule and assigns it only at the end, so on failure *schedule is unchanged and
// *error holds the line number, reason and text. Blank and # lines are skipped; a later seed,
// screen, cursor or resource line replaces an earlier one, while faults, steps and boxes
// accumulate.
bool Parse(const std::string& text, Schedule* schedule, std::string* error) {
    Schedule s;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        const auto fail = [&](const char* what) {
            *error = "line " + std::to_string(number) + ": " + what + ": " + line;
            return false;
        };
        const std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        std::istringstream in(line);
        std::string key;
        in >> key;
        std::string rest;
        // rest keeps the whole remainder of the line, since steps and boxes parse it as text
        // rather than from args.
        std::getline(in, rest);
        std::istringstream args(rest);
        if (key == "seed") {
            if (!(args >> s.seed)) return fail("bad seed");
        } else if (key == "screen") {
            if (!(args >> s.screenWidth >> s.screenHeight)) return fail("bad screen");
        } else if (key == "cursor") {
            if (!(args >> s.cursorX >> s.cursorY)) return fail("bad cursor");
        } else if (key == "already-running") {
            s.alreadyRunning = true;
        } else if (key == "resource") {
            if (!ParseResource(args, &s.resource)) return fail("bad resource");
        } else if (key == "fault") {
            Fault f;
            std::string mode, result;
            if (!(args >> f.call >> f.nth >> mode >> result)) return fail("bad fault");
            if (mode != "once" && mode != "from") return fail("fault mode is once or from");
            f.from = mode == "from";
            if (!ParseResult(result, &f.result)) return fail("bad fault result");
            s.faults.push_back(f);
        } else if (key == "step") {
            Action a;
            if (!ParseAction(rest, &a)) return fail("bad step");
            s.steps.push_back(a);
        } else if (key == "box") {
            BoxPlan b;
            // Text before the colon is the time; without a colon the box has no actions, and after
            // it the actions are split on semicolons.
            const std::size_t colon = rest.find(':');
            std::istringstream ms(rest.substr(0, colon));
            if (!(ms >> b.ms)) return fail("bad box time");
            if (colon != std::string::npos) {
                std::istringstream actions(rest.substr(colon + 1));
                std::string part;
                while (std::getline(actions, part, ';')) {
                    Action a;
                    if (!ParseAction(part, &a)) return fail("bad box action");
                    b.actions.push_back(a);
                }
            }
            s.boxes.push_back(b);
        } else {
            return fail("unknown item");
        }
    }
    *schedule = s;
    return true;
}

}  // namespace campaign
