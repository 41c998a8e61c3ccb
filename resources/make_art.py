#!/usr/bin/env python3
"""Draws Kestrel's icon (kestrel.ico, 16 and 32 pixels) and the About box's picture
(about.bmp) with nothing but the standard library. Run it from any folder; it writes next to
itself. The pictures: a controller chip with a download arrow on a blue tile, and a banner
with the chip and the program's name."""

import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

BLUE = (0x1F, 0x4E, 0x9A)
DARK = (0x10, 0x2A, 0x55)
WHITE = (0xFF, 0xFF, 0xFF)
AMBER = (0xF2, 0xA9, 0x00)
GREY = (0xB8, 0xC4, 0xD6)


class Canvas:
    def __init__(self, width, height, fill):
        self.width = width
        self.height = height
        self.pixels = [[fill] * width for _ in range(height)]
        self.alpha = [[255] * width for _ in range(height)]

    def rect(self, x0, y0, x1, y1, colour):
        for y in range(max(0, y0), min(self.height, y1)):
            for x in range(max(0, x0), min(self.width, x1)):
                self.pixels[y][x] = colour
                self.alpha[y][x] = 255

    def clear_corners(self, radius):
        for y in range(self.height):
            for x in range(self.width):
                dx = max(radius - x - 1, x - (self.width - radius), 0)
                dy = max(radius - y - 1, y - (self.height - radius), 0)
                if dx * dx + dy * dy > radius * radius:
                    self.alpha[y][x] = 0

    def gradient(self, top, bottom):
        for y in range(self.height):
            t = y / max(1, self.height - 1)
            colour = tuple(int(a + (b - a) * t) for a, b in zip(top, bottom))
            for x in range(self.width):
                self.pixels[y][x] = colour


def draw_chip_and_arrow(canvas, x, y, size):
    """A chip with pins and a download arrow into it, in a box of `size` pixels."""
    unit = max(1, size // 16)
    # Arrow shaft and head, above the chip.
    cx = x + size // 2
    canvas.rect(cx - unit, y, cx + unit, y + 5 * unit, AMBER)
    for row in range(3 * unit):
        half = 3 * unit - row
        canvas.rect(cx - half, y + 5 * unit + row, cx + half, y + 5 * unit + row + 1, AMBER)
    # Chip body and pins.
    top = y + 8 * unit
    canvas.rect(x + 4 * unit, top, x + size - 4 * unit, y + size - unit, WHITE)
    canvas.rect(x + 5 * unit, top + unit, x + size - 5 * unit, y + size - 2 * unit, GREY)
    for pin in range(3):
        py = top + unit + pin * 2 * unit
        canvas.rect(x + 2 * unit, py, x + 4 * unit, py + unit, WHITE)
        canvas.rect(x + size - 4 * unit, py, x + size - 2 * unit, py + unit, WHITE)


FONT = {  # 5 x 7 letters, one string per row
    "K": ["X...X", "X..X.", "X.X..", "XX...", "X.X..", "X..X.", "X...X"],
    "E": ["XXXXX", "X....", "X....", "XXXX.", "X....", "X....", "XXXXX"],
    "S": [".XXXX", "X....", "X....", ".XXX.", "....X", "....X", "XXXX."],
    "T": ["XXXXX", "..X..", "..X..", "..X..", "..X..", "..X..", "..X.."],
    "R": ["XXXX.", "X...X", "X...X", "XXXX.", "X.X..", "X..X.", "X...X"],
    "L": ["X....", "X....", "X....", "X....", "X....", "X....", "XXXXX"],
    " ": ["....."] * 7,
}


def draw_text(canvas, x, y, text, scale, colour):
    for letter in text:
        for row, bits in enumerate(FONT[letter]):
            for column, bit in enumerate(bits):
                if bit == "X":
                    canvas.rect(x + column * scale, y + row * scale,
                                x + (column + 1) * scale, y + (row + 1) * scale, colour)
        x += 6 * scale


def icon_image(size):
    canvas = Canvas(size, size, BLUE)
    canvas.gradient(BLUE, DARK)
    canvas.clear_corners(max(2, size // 8))
    margin = size // 8
    draw_chip_and_arrow(canvas, margin, margin, size - 2 * margin)
    # Image data of an icon entry: a 32-bit bitmap of double height (colour plus mask).
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = bytearray()
    for y in reversed(range(size)):
        for x in range(size):
            r, g, b = canvas.pixels[y][x]
            colour += bytes((b, g, r, canvas.alpha[y][x]))
    mask_row = ((size + 31) // 32) * 4
    mask = bytearray()
    for y in reversed(range(size)):
        row = bytearray(mask_row)
        for x in range(size):
            if canvas.alpha[y][x] == 0:
                row[x // 8] |= 0x80 >> (x % 8)
        mask += row
    return header + colour + mask


def write_icon(path, sizes):
    images = [icon_image(size) for size in sizes]
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, image in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    for image in images:
        out += image
    with open(path, "wb") as f:
        f.write(out)


def write_bitmap(path, canvas):
    row_bytes = (canvas.width * 3 + 3) // 4 * 4
    data = bytearray()
    for y in reversed(range(canvas.height)):
        row = bytearray()
        for x in range(canvas.width):
            r, g, b = canvas.pixels[y][x]
            row += bytes((b, g, r))
        row += bytes(row_bytes - len(row))
        data += row
    info = struct.pack("<IiiHHIIiiII", 40, canvas.width, canvas.height, 1, 24, 0, len(data),
                       2835, 2835, 0, 0)
    header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(data), 0, 0, 14 + len(info))
    with open(path, "wb") as f:
        f.write(header + info + data)


def about_picture():
    # Fits the picture's place (187 by 41 dialog units) at the narrowest dialog font
    # metrics; where the place is larger, the control centres it.
    canvas = Canvas(232, 62, BLUE)
    canvas.gradient(BLUE, DARK)
    draw_chip_and_arrow(canvas, 8, 8, 44)
    draw_text(canvas, 64, 14, "KESTREL", 4, WHITE)
    canvas.rect(64, 48, 226, 50, AMBER)
    return canvas


if __name__ == "__main__":
    write_icon(os.path.join(HERE, "kestrel.ico"), [32, 16])
    write_bitmap(os.path.join(HERE, "about.bmp"), about_picture())
