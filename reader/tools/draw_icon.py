#!/usr/bin/env python3
"""Draws the reader's icon, an open book with a ribbon, as a 24x24 palette PNG.

Usage: draw_icon.py OUTPUT.png [SCALE]

SCALE (a whole number, 1 by default) draws every pixel as a SCALE x SCALE
square: the page's icons are the reader's own, larger.

The picture is drawn from rectangles so that the file is the same on every
build; only zlib and struct are used.
"""
import struct
import sys
import zlib

SIZE = 24

# Index 0 is transparent; old phones handle a palette image best.
PALETTE = [
    (255, 255, 255),  # 0 background (transparent)
    (32, 64, 128),    # 1 cover
    (250, 248, 236),  # 2 paper
    (16, 24, 48),     # 3 spine and outline
    (150, 150, 160),  # 4 lines of text
    (200, 30, 40),    # 5 ribbon
]


# The picture as rectangles on the 24x24 grid, painted in this order; each is
# (left, top, right, bottom, palette index), both ends inclusive. The desktop
# icons are drawn from the same list at every size.
SHAPES = [
    (0, 4, 23, 21, 1),     # cover
    (2, 5, 10, 19, 2),     # left page
    (13, 5, 21, 19, 2),    # right page
    (11, 4, 12, 21, 3),    # spine
] + [shape for y in (8, 11, 14, 17) for shape in ((3, y, 9, y, 4), (14, y, 20, y, 4))] + [
    (17, 1, 18, 9, 5),     # ribbon over the right page
]


def draw():
    pixels = [[0] * SIZE for _ in range(SIZE)]
    for x0, y0, x1, y1, colour in SHAPES:
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                pixels[y][x] = colour
    return pixels


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def scaled(pixels, scale):
    return [[p for p in row for _ in range(scale)] for row in pixels for _ in range(scale)]


def png(pixels):
    raw = b"".join(b"\x00" + bytes(row) for row in pixels)
    header = struct.pack(">IIBBBBB", len(pixels[0]), len(pixels), 8, 3, 0, 0, 0)
    palette = b"".join(bytes(c) for c in PALETTE)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"PLTE", palette)
            + chunk(b"tRNS", b"\x00") + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    if len(sys.argv) not in (2, 3) or (len(sys.argv) == 3 and not sys.argv[2].isdigit()):
        sys.exit("usage: draw_icon.py OUTPUT.png [SCALE]")
    scale = int(sys.argv[2]) if len(sys.argv) == 3 else 1
    with open(sys.argv[1], "wb") as out:
        out.write(png(scaled(draw(), max(scale, 1))))


if __name__ == "__main__":
    main()
