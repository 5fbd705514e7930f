// The Wayland edge's seats: a key press, a left or right button press or a touch ends the run;
// pointer positions go to the core's movement rule. The keys already held when the keyboard comes
// arrive with its enter and are not presses; the position at the pointer's enter is a reading,
// never a movement.
#include <linux/input-event-codes.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>

#include "wayland/wayland_state.h"

namespace {

// A position in output pixels: the surface-local position (24.8 fixed point) plus the output's
// place, times its scale, in 64 bits (the compositor's numbers may be any 32-bit ones) and held
// within 32.
std::int32_t InPixels(std::int32_t place, wl_fixed_t local, std::int32_t scale) {
    const std::int64_t pixels = std::int64_t{place} * scale + std::int64_t{local} * scale / 256;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(pixels, INT32_MIN, INT32_MAX));
}

// Exact on one output; a crossing between outputs may jump, and counts as the movement that it
// is.
void Read(wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
    const Output* output = OutputOf(surface);
    if (output == nullptr) return;
    const OutputState& state = output->state;
    W.pointerX = InPixels(state.x, x, state.scale);
    W.pointerY = InPixels(state.y, y, state.scale);
    W.pointerRead = true;
}

void OnKeymap(void*, wl_keyboard*, std::uint32_t, std::int32_t fd, std::uint32_t) {
    close(fd);
}
void OnKeyboardEnter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
void OnKeyboardLeave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}
void OnKey(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t state) {
    if (state == WL_KEYBOARD_KEY_STATE_PRESSED && PressEnds(Press::kKey)) W.ended = true;
}
void OnModifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                 std::uint32_t) {}
void OnRepeatInfo(void*, wl_keyboard*, std::int32_t, std::int32_t) {}
const wl_keyboard_listener kKeyboardListener{.keymap = OnKeymap,
                                             .enter = OnKeyboardEnter,
                                             .leave = OnKeyboardLeave,
                                             .key = OnKey,
                                             .modifiers = OnModifiers,
                                             .repeat_info = OnRepeatInfo};

void OnPointerEnter(void* data, wl_pointer*, std::uint32_t serial, wl_surface* surface,
                    wl_fixed_t x, wl_fixed_t y) {
    Seat& seat = *static_cast<Seat*>(data);
    seat.pointerSurface = surface;
    seat.enterSerial = serial;
    seat.hideCursor = true;
    Read(surface, x, y);
}
void OnPointerLeave(void* data, wl_pointer*, std::uint32_t, wl_surface*) {
    static_cast<Seat*>(data)->pointerSurface = nullptr;
}
void OnMotion(void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
    const Seat& seat = *static_cast<Seat*>(data);
    if (seat.pointerSurface == nullptr) return;
    Read(seat.pointerSurface, x, y);
    W.pointerMoved = true;
}
void OnButton(void*, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t button,
              std::uint32_t state) {
    const Press press = button == BTN_LEFT    ? Press::kLeftButton
                        : button == BTN_RIGHT ? Press::kRightButton
                                              : Press::kOtherButton;
    if (state == WL_POINTER_BUTTON_STATE_PRESSED && PressEnds(press)) W.ended = true;
}
void OnAxis(void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {}
void OnFrame(void*, wl_pointer*) {}
void OnAxisSource(void*, wl_pointer*, std::uint32_t) {}
void OnAxisStop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
void OnAxisDiscrete(void*, wl_pointer*, std::uint32_t, std::int32_t) {}
// Up to version 5 (the seat is bound at 5 at most): no high-resolution axis events.
const wl_pointer_listener kPointerListener{.enter = OnPointerEnter,
                                           .leave = OnPointerLeave,
                                           .motion = OnMotion,
                                           .button = OnButton,
                                           .axis = OnAxis,
                                           .frame = OnFrame,
                                           .axis_source = OnAxisSource,
                                           .axis_stop = OnAxisStop,
                                           .axis_discrete = OnAxisDiscrete};

// A tap on a touch screen ends it as a click does.
void OnTouchDown(void*, wl_touch*, std::uint32_t, std::uint32_t, wl_surface*, std::int32_t,
                 wl_fixed_t, wl_fixed_t) {
    if (PressEnds(Press::kTouch)) W.ended = true;
}
void OnTouchUp(void*, wl_touch*, std::uint32_t, std::uint32_t, std::int32_t) {}
void OnTouchMotion(void*, wl_touch*, std::uint32_t, std::int32_t, wl_fixed_t, wl_fixed_t) {}
void OnTouchFrame(void*, wl_touch*) {}
void OnTouchCancel(void*, wl_touch*) {}
// Up to version 5: no shape, no orientation.
const wl_touch_listener kTouchListener{.down = OnTouchDown,
                                       .up = OnTouchUp,
                                       .motion = OnTouchMotion,
                                       .frame = OnTouchFrame,
                                       .cancel = OnTouchCancel};

void OnCapabilities(void* data, wl_seat*, std::uint32_t capabilities) {
    Seat& seat = *static_cast<Seat*>(data);
    seat.lost |= seat.capabilities & ~capabilities;
    seat.capabilities = capabilities;
}
void OnSeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener kSeatListener{.capabilities = OnCapabilities, .name = OnSeatName};

void ReleaseKeyboard(Seat& seat) {
    if (seat.keyboard == nullptr) return;
    if (wl_keyboard_get_version(seat.keyboard) >= WL_KEYBOARD_RELEASE_SINCE_VERSION) {
        wl_keyboard_release(seat.keyboard);
    } else {
        wl_keyboard_destroy(seat.keyboard);
    }
    seat.keyboard = nullptr;
}

void ReleasePointer(Seat& seat) {
    if (seat.pointer == nullptr) return;
    if (wl_pointer_get_version(seat.pointer) >= WL_POINTER_RELEASE_SINCE_VERSION) {
        wl_pointer_release(seat.pointer);
    } else {
        wl_pointer_destroy(seat.pointer);
    }
    seat.pointer = nullptr;
    seat.pointerSurface = nullptr;
    seat.hideCursor = false;
}

void ReleaseTouch(Seat& seat) {
    if (seat.touch == nullptr) return;
    if (wl_touch_get_version(seat.touch) >= WL_TOUCH_RELEASE_SINCE_VERSION) {
        wl_touch_release(seat.touch);
    } else {
        wl_touch_destroy(seat.touch);
    }
    seat.touch = nullptr;
}

void FreeSeat(Seat& seat) {
    ReleaseKeyboard(seat);
    ReleasePointer(seat);
    ReleaseTouch(seat);
    if (wl_seat_get_version(seat.seat) >= WL_SEAT_RELEASE_SINCE_VERSION) {
        wl_seat_release(seat.seat);
    } else {
        wl_seat_destroy(seat.seat);
    }
}

}  // namespace

void AddSeat(std::uint32_t name, std::uint32_t version) {
    auto seat = std::make_unique<Seat>();
    seat->name = name;
    // Version 5: the pointer's frames and axis events, which are ignored, and release requests.
    seat->seat = static_cast<wl_seat*>(
        wl_registry_bind(W.registry, name, &wl_seat_interface, std::min(version, 5u)));
    wl_seat_add_listener(seat->seat, &kSeatListener, seat.get());
    W.seats.push_back(std::move(seat));
}

void RemoveSeat(std::uint32_t name) {
    for (auto& seat : W.seats) {
        if (seat->name == name) seat->removed = true;
    }
}

void ActOnSeats() {
    for (auto& owned : W.seats) {
        Seat& seat = *owned;
        const std::uint32_t has = seat.removed ? 0 : seat.capabilities;
        const std::uint32_t gone = seat.lost | ~has;
        seat.lost = 0;
        if ((gone & WL_SEAT_CAPABILITY_KEYBOARD) != 0) ReleaseKeyboard(seat);
        if ((gone & WL_SEAT_CAPABILITY_POINTER) != 0) ReleasePointer(seat);
        if ((gone & WL_SEAT_CAPABILITY_TOUCH) != 0) ReleaseTouch(seat);
        if ((has & WL_SEAT_CAPABILITY_KEYBOARD) != 0 && seat.keyboard == nullptr) {
            seat.keyboard = wl_seat_get_keyboard(seat.seat);
            wl_keyboard_add_listener(seat.keyboard, &kKeyboardListener, &seat);
        }
        if ((has & WL_SEAT_CAPABILITY_POINTER) != 0 && seat.pointer == nullptr) {
            seat.pointer = wl_seat_get_pointer(seat.seat);
            wl_pointer_add_listener(seat.pointer, &kPointerListener, &seat);
        }
        if ((has & WL_SEAT_CAPABILITY_TOUCH) != 0 && seat.touch == nullptr) {
            seat.touch = wl_seat_get_touch(seat.seat);
            wl_touch_add_listener(seat.touch, &kTouchListener, &seat);
        }
        if (seat.hideCursor && seat.pointer != nullptr) {
            // No cursor surface: the cursor is hidden while it is on ours.
            wl_pointer_set_cursor(seat.pointer, seat.enterSerial, nullptr, 0, 0);
            seat.hideCursor = false;
        }
    }
    std::erase_if(W.seats, [](const std::unique_ptr<Seat>& seat) {
        if (!seat->removed) return false;
        FreeSeat(*seat);
        return true;
    });
}

void FreeSeats() {
    for (auto& seat : W.seats) FreeSeat(*seat);
    W.seats.clear();
}
