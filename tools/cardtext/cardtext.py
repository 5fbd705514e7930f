#!/usr/bin/env python3
"""Draws the art of Mizuvane's cards from the lines at the top of each card file.

A card file (resources/cards/NN-name.txt) starts with lines that say what the card shows:

    card: 7                         the card's number, drawn in the top left corner
    name: カワセミ                    drawn across, under the figure
    symbol: ◎                       drawn under the number
    frame: x -106..102, y -40..44   the card's extent around the pivot, in dots
    text: みずべの                    one vertical column of Japanese text per line,
    text: ほうせき                    set from the right edge leftwards
    figure:  __                     the small figure, drawn as text art; one line each
    figure: (o >
    art:

and then the art: the dots that the saver shows, the only part the build reads. This tool
rewrites the art from the lines above it, so run it after changing them:

    tools/cardtext/cardtext.py resources/cards/*.txt           rewrite the art in place
    tools/cardtext/cardtext.py --check resources/cards         exit 1 where the art differs

(A directory stands for all the .txt files in it.)

It needs the Shinonome bitmap fonts (Debian package xfonts-shinonome); the build does not, as
the art it draws is kept in the card files. Without the fonts, --check exits with 77.
Only the standard library is used.
"""

import argparse
import gzip
import os
import struct
import sys

FONT_DIR = "/usr/share/fonts/X11/misc"
KANJI_FONT = "shnmk12.pcf.gz"  # 12 dots, JIS X 0208: the Japanese text
SYMBOL_FONT = "shnmk16.pcf.gz"  # 16 dots, JIS X 0208: the card's symbol
ASCII_FONT = "shnm7x14a.pcf.gz"  # 7 x 14 dots, ISO 8859-1: the figure
NUMBER_FONT = "shnm8x16a.pcf.gz"  # 8 x 16 dots, ISO 8859-1: the number

SKIP = 77  # exit status that tells the test runner the check could not run

DOT = "#"
EMPTY = "."

# The header lines in the order a card file gives them; text and figure may repeat.
HEADER_KEYS = ("card", "name", "symbol", "frame", "text", "figure")

# Layout, in dots.
MARGIN = 4  # between the frame and anything inside it
COLUMN_GAP = 4  # between two vertical text columns
ZONE_GAP = 6  # between the corner, figure and text areas
CORNER = 6  # length of each solid arm at a corner of the frame
DASH = 4  # the frame's dashes and the gaps between them
DASH_GAP = 2


class CardError(Exception):
    pass


# --- PCF bitmap fonts ------------------------------------------------------------------------

PCF_PROPERTIES = 1 << 0
PCF_ACCELERATORS = 1 << 1
PCF_METRICS = 1 << 2
PCF_BITMAPS = 1 << 3
PCF_BDF_ENCODINGS = 1 << 5
PCF_BDF_ACCELERATORS = 1 << 8

PCF_COMPRESSED_METRICS = 0x100
PCF_BYTE_MSB = 1 << 2
PCF_BIT_MSB = 1 << 3


class Glyph:
    """One glyph: its ink as a set of (column, row) in a cell of the font's height."""

    def __init__(self, width, dots):
        self.width = width  # advance
        self.dots = dots


class Font:
    def __init__(self, path):
        with gzip.open(path) as f:
            data = f.read()
        if data[:4] != b"\x01fcp":
            raise CardError(f"{path}: not a PCF font")
        (count,) = struct.unpack_from("<i", data, 4)
        tables = {}
        for i in range(count):
            kind, fmt, size, offset = struct.unpack_from("<4i", data, 8 + 16 * i)
            tables[kind] = (fmt, offset)
        self.path = path
        self._data = data
        accel = tables.get(PCF_BDF_ACCELERATORS) or tables[PCF_ACCELERATORS]
        fmt, off = self._table(accel)
        self.ascent, self.descent = struct.unpack_from(self._order(fmt) + "ii", data, off + 8)
        self.height = self.ascent + self.descent
        self._metrics = self._read_metrics(tables[PCF_METRICS])
        self._offsets = self._read_bitmaps(tables[PCF_BITMAPS])
        self._encoding = self._read_encoding(tables[PCF_BDF_ENCODINGS])
        self._cache = {}

    def _table(self, entry):
        fmt, offset = entry
        (own_fmt,) = struct.unpack_from("<i", self._data, offset)
        return own_fmt, offset + 4

    @staticmethod
    def _order(fmt):
        return ">" if fmt & PCF_BYTE_MSB else "<"

    def _read_metrics(self, entry):
        fmt, off = self._table(entry)
        e = self._order(fmt)
        metrics = []
        if fmt & PCF_COMPRESSED_METRICS:
            (n,) = struct.unpack_from(e + "h", self._data, off)
            off += 2
            for i in range(n):
                vals = [b - 0x80 for b in self._data[off + 5 * i : off + 5 * i + 5]]
                metrics.append(tuple(vals))  # lsb, rsb, width, ascent, descent
        else:
            (n,) = struct.unpack_from(e + "i", self._data, off)
            off += 4
            for i in range(n):
                metrics.append(struct.unpack_from(e + "5h", self._data, off + 12 * i))
        return metrics

    def _read_bitmaps(self, entry):
        fmt, off = self._table(entry)
        if not (fmt & PCF_BIT_MSB) or (fmt >> 4) & 3 != 0:
            raise CardError(f"{self.path}: bitmap layout {fmt:#x} is not supported")
        e = self._order(fmt)
        (n,) = struct.unpack_from(e + "i", self._data, off)
        offsets = struct.unpack_from(e + f"{n}i", self._data, off + 4)
        sizes = struct.unpack_from(e + "4i", self._data, off + 4 + 4 * n)
        start = off + 4 + 4 * n + 16
        self._pad = 1 << (fmt & 3)
        self._bits = self._data[start : start + sizes[fmt & 3]]
        return offsets

    def _read_encoding(self, entry):
        fmt, off = self._table(entry)
        e = self._order(fmt)
        min2, max2, min1, max1, _default = struct.unpack_from(e + "5h", self._data, off)
        n = (max2 - min2 + 1) * (max1 - min1 + 1)
        indices = struct.unpack_from(e + f"{n}H", self._data, off + 10)
        enc = {}
        for i, g in enumerate(indices):
            if g != 0xFFFF:
                b1, b2 = divmod(i, max2 - min2 + 1)
                enc[((b1 + min1) << 8) | (b2 + min2)] = g
        return enc

    def glyph(self, code):
        if code in self._cache:
            return self._cache[code]
        if code not in self._encoding:
            return None
        index = self._encoding[code]
        lsb, rsb, width, ascent, descent = self._metrics[index]
        start = self._offsets[index]
        row_bytes = ((rsb - lsb + 7) // 8 + self._pad - 1) // self._pad * self._pad
        dots = set()
        for r in range(ascent + descent):
            for c in range(rsb - lsb):
                byte = self._bits[start + r * row_bytes + c // 8]
                if byte & (0x80 >> (c % 8)):
                    dots.add((lsb + c, self.ascent - ascent + r))
        g = Glyph(width, dots)
        self._cache[code] = g
        return g


def jis_code(ch):
    """The JIS X 0208 code of a character, as the kanji fonts index their glyphs."""
    try:
        b = ch.encode("euc_jp")
    except UnicodeEncodeError:
        return None
    if len(b) != 2 or b[0] < 0xA1:
        return None
    return ((b[0] & 0x7F) << 8) | (b[1] & 0x7F)


class Fonts:
    def __init__(self, font_dir):
        def load(name):
            return Font(os.path.join(font_dir, name))

        self.kanji = load(KANJI_FONT)
        self.symbol = load(SYMBOL_FONT)
        self.ascii = load(ASCII_FONT)
        self.number = load(NUMBER_FONT)

    @staticmethod
    def find(font_dir):
        names = (KANJI_FONT, SYMBOL_FONT, ASCII_FONT, NUMBER_FONT)
        return all(os.path.exists(os.path.join(font_dir, n)) for n in names)


def kanji_glyph(font, ch, where):
    g = font.glyph(jis_code(ch) or -1)
    if g is None:
        raise CardError(f"{where}: the font has no glyph for {ch!r}")
    return g


def ascii_glyph(font, ch, where):
    g = font.glyph(ord(ch)) if " " <= ch <= "~" else None
    if g is None:
        raise CardError(f"{where}: {ch!r} is not a printable ASCII character")
    return g


# Characters that sit differently in a vertical column: small kana and the marks that belong in
# the top right of their cell, and the long-vowel mark, which turns to run along the column.
VERTICAL_SHIFT = set("ぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮヵヶ、。")
VERTICAL_TURN = set("ー～…")


def vertical_dots(glyph, ch, size):
    if ch in VERTICAL_TURN:
        # Turn a quarter clockwise: a horizontal stroke becomes a vertical one.
        return {(size - 1 - r, c) for c, r in glyph.dots}
    if ch in VERTICAL_SHIFT and glyph.dots:
        # Move the ink from the bottom left of the cell to the top right, keeping its margins.
        left = min(c for c, _ in glyph.dots)
        bottom = max(r for _, r in glyph.dots)
        dx = (size - 1 - left) - max(c for c, _ in glyph.dots)
        dy = (size - 1 - bottom) - min(r for _, r in glyph.dots)
        return {(c + dx, r + dy) for c, r in glyph.dots}
    return glyph.dots


# --- Card files ------------------------------------------------------------------------------


class Card:
    def __init__(self, path):
        self.path = path
        self.header = []  # the lines before "art:", kept as they are
        self.art = []  # the lines after it
        self.values = {k: [] for k in HEADER_KEYS}
        with open(path, encoding="utf-8") as f:
            lines = f.read().split("\n")
        if lines and lines[-1] == "":
            lines.pop()
        for i, line in enumerate(lines):
            where = f"{path}:{i + 1}"
            if line == "art:":
                self.header = lines[: i + 1]
                self.art = lines[i + 1 :]
                break
            if line.startswith("#") or line == "":
                continue
            key, sep, value = line.partition(": ")
            if not sep or key not in HEADER_KEYS:
                raise CardError(f"{where}: expected 'key: value' with a key of {HEADER_KEYS}")
            self.values[key].append((value, where))
        else:
            raise CardError(f"{path}: no 'art:' line")
        for key in ("card", "name", "symbol", "frame"):
            if len(self.values[key]) != 1:
                raise CardError(f"{path}: needs exactly one '{key}:' line")
        if not self.values["text"] or not self.values["figure"]:
            raise CardError(f"{path}: needs 'text:' and 'figure:' lines")

    def one(self, key):
        return self.values[key][0]


def parse_frame(value, where):
    # "x -106..102, y -40..44"
    try:
        xs, ys = value.split(", ")
        if not xs.startswith("x ") or not ys.startswith("y "):
            raise ValueError
        x0, x1 = (int(v) for v in xs[2:].split(".."))
        y0, y1 = (int(v) for v in ys[2:].split(".."))
    except ValueError:
        raise CardError(f"{where}: expected 'frame: x LEFT..RIGHT, y BOTTOM..TOP'") from None
    if x0 > 0 or x1 < 0 or y0 > 0 or y1 < 0:
        raise CardError(f"{where}: the frame must hold the origin")
    return x0, x1, y0, y1


class Canvas:
    """The card's dots in art columns and rows: column 0 is the left edge, row 0 the top."""

    def __init__(self, width, height):
        self.width = width
        self.height = height
        self.dots = set()

    def put(self, c, r, where):
        if not (0 <= c < self.width and 0 <= r < self.height):
            raise CardError(f"{where}: the drawing does not fit in the frame")
        self.dots.add((c, r))

    def blit(self, dots, c0, r0, where):
        for c, r in dots:
            self.put(c0 + c, r0 + r, where)


def dashed(length):
    """Which positions along a frame edge carry a dot: solid arms at both ends, dashes between,
    spaced so that the pattern is the same seen from either end."""
    on = [False] * length
    for i in range(min(CORNER, length)):
        on[i] = on[length - 1 - i] = True
    inner = length - 2 * CORNER
    if inner > 0:
        period = DASH + DASH_GAP
        count = (inner - DASH_GAP) // period
        used = count * period + DASH_GAP
        start = CORNER + DASH_GAP + (inner - used) // 2
        for k in range(count):
            for i in range(DASH):
                on[start + k * period + i] = True
    return on


def draw(card, fonts):
    frame_value, frame_where = card.one("frame")
    x0, x1, y0, y1 = parse_frame(frame_value, frame_where)
    width, height = x1 - x0 + 1, y1 - y0 + 1
    canvas = Canvas(width, height)

    # The frame.
    for i, on in enumerate(dashed(width)):
        if on:
            canvas.put(i, 0, frame_where)
            canvas.put(i, height - 1, frame_where)
    for i, on in enumerate(dashed(height)):
        if on:
            canvas.put(0, i, frame_where)
            canvas.put(width - 1, i, frame_where)

    inside = 1 + MARGIN  # first column or row inside the margin
    bottom = height - 1 - MARGIN  # last row inside it

    # The corner: the number, and the symbol under it.
    number_value, number_where = card.one("card")
    if not number_value.isdigit() or not 1 <= int(number_value) <= 99:
        raise CardError(f"{number_where}: the card number must be 1 to 99")
    c = inside
    for ch in number_value:
        g = ascii_glyph(fonts.number, ch, number_where)
        canvas.blit(g.dots, c, inside, number_where)
        c += g.width
    corner_right = max(c, inside + fonts.symbol.height)
    symbol_value, symbol_where = card.one("symbol")
    if len(symbol_value) != 1:
        raise CardError(f"{symbol_where}: the symbol is one character")
    g = kanji_glyph(fonts.symbol, symbol_value, symbol_where)
    canvas.blit(g.dots, inside, inside + fonts.number.height + 2, symbol_where)

    # The text columns, from the right edge leftwards, each from the top down.
    size = fonts.kanji.height
    columns = card.values["text"]
    rows = (bottom - inside + 1) // size
    for k, (text, where) in enumerate(columns):
        if not 1 <= len(text) <= rows:
            raise CardError(f"{where}: a column holds 1 to {rows} characters")
        c = width - 1 - MARGIN - size + 1 - k * (size + COLUMN_GAP)
        for j, ch in enumerate(text):
            g = kanji_glyph(fonts.kanji, ch, where)
            canvas.blit(vertical_dots(g, ch, size), c, inside + j * size, where)
    text_left = width - 1 - MARGIN - len(columns) * (size + COLUMN_GAP) + COLUMN_GAP

    # The figure area between the corner and the text: the figure, and the name under it.
    left = corner_right + ZONE_GAP
    right = text_left - ZONE_GAP  # one past the last column
    centre = (left + right) // 2

    name_value, name_where = card.one("name")
    name_glyphs = [kanji_glyph(fonts.kanji, ch, name_where) for ch in name_value]
    name_width = sum(g.width for g in name_glyphs)
    if name_width > right - left:
        raise CardError(f"{name_where}: the name is wider than the figure area")
    name_top = bottom - size + 1
    c = centre - name_width // 2
    for g in name_glyphs:
        canvas.blit(g.dots, c, name_top, name_where)
        c += g.width

    figure = card.values["figure"]
    line_height = fonts.ascii.height
    figure_width = max(len(v) for v, _ in figure) * fonts.ascii.glyph(ord(" ")).width
    figure_height = len(figure) * line_height
    space_top, space_bottom = inside, name_top - ZONE_GAP  # one past the last row
    if figure_width > right - left or figure_height > space_bottom - space_top:
        raise CardError(f"{figure[0][1]}: the figure does not fit its area")
    fc = centre - figure_width // 2
    fr = space_top + (space_bottom - space_top - figure_height) // 2
    for i, (line, where) in enumerate(figure):
        c = fc
        for ch in line:
            g = ascii_glyph(fonts.ascii, ch, where)
            canvas.blit(g.dots, c, fr + i * line_height, where)
            c += g.width

    return canvas, (x0, x1, y0, y1)


def art_lines(canvas, extent):
    x0, x1, y0, y1 = extent
    ruler = ["-"] * canvas.width
    ruler[-x0] = "v"
    lines = ["     +" + "".join(ruler) + "+"]
    for r in range(canvas.height):
        cells = "".join(DOT if (c, r) in canvas.dots else EMPTY for c in range(canvas.width))
        lines.append(f"{y1 - r:4d} |{cells}|")
    ruler[-x0] = "^"
    lines.append("     +" + "".join(ruler) + "+")
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--check", action="store_true", help="change nothing; exit 1 on a difference")
    parser.add_argument("--font-dir", default=FONT_DIR)
    parser.add_argument("cards", nargs="+", help="card files, or directories of them")
    args = parser.parse_args()
    paths = []
    for path in args.cards:
        if os.path.isdir(path):
            paths += sorted(os.path.join(path, n) for n in os.listdir(path) if n.endswith(".txt"))
        else:
            paths.append(path)

    if not Fonts.find(args.font_dir):
        print(f"cardtext: the Shinonome fonts are not in {args.font_dir} "
              "(Debian package xfonts-shinonome)", file=sys.stderr)
        return SKIP if args.check else 2
    fonts = Fonts(args.font_dir)

    differ = 0
    for path in paths:
        try:
            card = Card(path)
            canvas, extent = draw(card, fonts)
        except CardError as e:
            print(e, file=sys.stderr)
            return 2
        art = art_lines(canvas, extent)
        dots = len(canvas.dots)
        if art == card.art:
            continue
        if args.check:
            print(f"{path}: the art differs from what its header lines draw", file=sys.stderr)
            differ += 1
            continue
        with open(path, "w", encoding="utf-8") as f:
            f.write("\n".join(card.header + art) + "\n")
        print(f"{path}: {dots} dots, {canvas.width} x {canvas.height}")
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
