"""A small X client for the end-to-end checks, through libX11 by ctypes: it makes, maps, covers,
resizes and destroys windows, sends the window manager's delete request, and reads a window's
pixels as the server holds them, decoded through the visual's masks.

The windows it makes live as long as its connection: closing it destroys them.
"""

import array
import ctypes
import ctypes.util
import sys

_X11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")

Window = ctypes.c_ulong
Atom = ctypes.c_ulong

_ZPIXMAP = 2
_ALL_PLANES = ctypes.c_ulong(~0 & 0xFFFFFFFFFFFFFFFF)
_CLIENT_MESSAGE = 33
_CW_BACK_PIXEL = 1 << 1
_CW_BORDER_PIXEL = 1 << 3
_CW_OVERRIDE_REDIRECT = 1 << 9
_CW_COLORMAP = 1 << 13
_TRUE_COLOR = 4


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", Window), ("message_type", Atom),
                ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


class _Image(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int), ("red_mask", ctypes.c_ulong),
                ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong)]


class _VisualInfo(ctypes.Structure):
    _fields_ = [("visual", ctypes.c_void_p), ("visualid", ctypes.c_ulong), ("screen", ctypes.c_int),
                ("depth", ctypes.c_int), ("c_class", ctypes.c_int), ("red_mask", ctypes.c_ulong),
                ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong),
                ("colormap_size", ctypes.c_int), ("bits_per_rgb", ctypes.c_int)]


class _SetAttributes(ctypes.Structure):
    _fields_ = [("background_pixmap", ctypes.c_ulong), ("background_pixel", ctypes.c_ulong),
                ("border_pixmap", ctypes.c_ulong), ("border_pixel", ctypes.c_ulong),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("cursor", ctypes.c_ulong)]


_X11.XOpenDisplay.restype = ctypes.c_void_p
_X11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_X11.XDefaultRootWindow.restype = Window
_X11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_X11.XCreateWindow.restype = Window
_X11.XCreateWindow.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                               ctypes.c_uint, ctypes.c_uint, ctypes.c_int, ctypes.c_uint,
                               ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(_SetAttributes)]
for _name in ("XMapWindow", "XUnmapWindow", "XDestroyWindow"):
    getattr(_X11, _name).argtypes = [ctypes.c_void_p, Window]
_X11.XResizeWindow.argtypes = [ctypes.c_void_p, Window, ctypes.c_uint, ctypes.c_uint]
_X11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
_X11.XCloseDisplay.argtypes = [ctypes.c_void_p]
_X11.XInternAtom.restype = Atom
_X11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
_X11.XSendEvent.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_long,
                            ctypes.POINTER(_Event)]
_X11.XMatchVisualInfo.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                  ctypes.POINTER(_VisualInfo)]
_X11.XCreateColormap.restype = ctypes.c_ulong
_X11.XCreateColormap.argtypes = [ctypes.c_void_p, Window, ctypes.c_void_p, ctypes.c_int]
_X11.XGetImage.restype = ctypes.POINTER(_Image)
_X11.XGetImage.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                           ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
_X11.XDestroyImage.argtypes = [ctypes.POINTER(_Image)]


class XClient:
    def __init__(self, display):
        self.dpy = _X11.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError("cannot open display %s" % display)
        self.root = _X11.XDefaultRootWindow(self.dpy)

    def close(self):
        if self.dpy:
            _X11.XCloseDisplay(self.dpy)
            self.dpy = None

    def window(self, x, y, width, height, background, parent=None):
        """A mapped window, unmanaged (no window manager runs), filled with a background pixel."""
        attributes = _SetAttributes(background_pixel=background, override_redirect=1)
        window = _X11.XCreateWindow(self.dpy, parent or self.root, x, y, width, height, 0, 0, 1,
                                    None, _CW_BACK_PIXEL | _CW_OVERRIDE_REDIRECT,
                                    ctypes.byref(attributes))
        _X11.XMapWindow(self.dpy, window)
        _X11.XSync(self.dpy, 0)
        return window

    def alpha_window(self, x, y, width, height):
        """A mapped window of a 32-bit true-colour visual, as a compositing manager offers for
        windows with an alpha channel: the top byte of each pixel is its opacity. Its background
        is fully transparent. None when the server has no such visual."""
        info = _VisualInfo()
        if not _X11.XMatchVisualInfo(self.dpy, 0, 32, _TRUE_COLOR, ctypes.byref(info)):
            return None
        colormap = _X11.XCreateColormap(self.dpy, self.root, info.visual, 0)
        attributes = _SetAttributes(background_pixel=0, border_pixel=0, colormap=colormap,
                                    override_redirect=1)
        window = _X11.XCreateWindow(
            self.dpy, self.root, x, y, width, height, 0, 32, 1, info.visual,
            _CW_BACK_PIXEL | _CW_BORDER_PIXEL | _CW_COLORMAP | _CW_OVERRIDE_REDIRECT,
            ctypes.byref(attributes))
        _X11.XMapWindow(self.dpy, window)
        _X11.XSync(self.dpy, 0)
        return window

    def _done(self):
        _X11.XSync(self.dpy, 0)

    def map(self, window):
        _X11.XMapWindow(self.dpy, window)
        self._done()

    def unmap(self, window):
        _X11.XUnmapWindow(self.dpy, window)
        self._done()

    def resize(self, window, width, height):
        _X11.XResizeWindow(self.dpy, window, width, height)
        self._done()

    def destroy(self, window):
        _X11.XDestroyWindow(self.dpy, window)
        self._done()

    def ask_to_close(self, window):
        """Sends what a window manager sends when the user closes a window: WM_PROTOCOLS with
        WM_DELETE_WINDOW, to the client that made it."""
        event = _Event()
        event.xclient.type = _CLIENT_MESSAGE
        event.xclient.window = window
        event.xclient.message_type = _X11.XInternAtom(self.dpy, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.l[0] = _X11.XInternAtom(self.dpy, b"WM_DELETE_WINDOW", 0)
        _X11.XSendEvent(self.dpy, window, 0, 0, ctypes.byref(event))
        self._done()

    def pixels(self, window, width, height):
        """(the window's pixel values row by row, the red, green and blue masks)."""
        image = _X11.XGetImage(self.dpy, window, 0, 0, width, height, _ALL_PLANES, _ZPIXMAP)
        if not image:
            raise RuntimeError("XGetImage of window 0x%x failed" % window)
        try:
            im = image.contents
            size = im.bytes_per_line * im.height
            data = ctypes.string_at(im.data, size)
            step = im.bits_per_pixel // 8
            values = array.array({2: "H", 4: "I"}[step])
            for y in range(im.height):
                values.frombytes(data[y * im.bytes_per_line:y * im.bytes_per_line + im.width * step])
            if (im.byte_order == 1) != (sys.byteorder == "big"):
                values.byteswap()
            return values, (im.red_mask, im.green_mask, im.blue_mask)
        finally:
            _X11.XDestroyImage(image)


def channel(value, mask):
    """An 8-bit channel spread over its mask, full scale to full scale, rounded."""
    shift = (mask & -mask).bit_length() - 1
    top = mask >> shift
    return (value * top + 127) // 255 << shift


STRANGER = b"\xff\x00\xff"  # what a pixel of none of the colours decodes to


def decode(values, masks, colours):
    """The pixels as RGB bytes, each mapped back to the one 8-bit colour among colours that the
    masks turn it into, or to STRANGER when it is none of them; and how many were strangers."""
    by_pixel = {}
    for rgb in colours:
        pixel = 0
        for value, mask in zip(rgb, masks):
            pixel |= channel(value, mask)
        by_pixel.setdefault(pixel, bytes(rgb))
    # Bits outside the masks are padding, or alpha in a 32-bit visual: not the colour.
    colour_bits = masks[0] | masks[1] | masks[2]
    values = [value & colour_bits for value in values]
    out = b"".join(by_pixel.get(value, STRANGER) for value in values)
    strangers = sum(1 for value in values if value not in by_pixel)
    return out, strangers
