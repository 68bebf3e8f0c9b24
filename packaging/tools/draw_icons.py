#!/usr/bin/env python3
"""Draws the program's icons for the desktop from the reader's own picture.

Usage: draw_icons.py NAME OUTDIR

Writes OUTDIR/hicolor/SIZExSIZE/apps/NAME.png for each size of SIZES and
OUTDIR/hicolor/scalable/apps/NAME.svg. The rectangles are those of the
reader's icon on its 24x24 grid, scaled; each pixel gets the share of it a
rectangle covers (worked out exactly, so edges are smooth at any size and the
files are the same on every build). Only zlib and struct are used.
"""
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "reader", "tools"))
import draw_icon  # noqa: E402  (the reader's picture: SHAPES, PALETTE, SIZE)

SIZES = (16, 22, 24, 32, 48, 64, 128, 256)


def overlap(a0, a1, b0, b1):
    return max(0.0, min(a1, b1) - max(a0, b0))


def render(size):
    """Straight RGBA rows of the picture at size x size pixels."""
    scale = size / draw_icon.SIZE
    # Premultiplied colour and alpha of each pixel, painted over in order.
    canvas = [[[0.0, 0.0, 0.0, 0.0] for _ in range(size)] for _ in range(size)]
    for x0, y0, x1, y1, colour in draw_icon.SHAPES:
        left, top, right, bottom = x0 * scale, y0 * scale, (x1 + 1) * scale, (y1 + 1) * scale
        r, g, b = (c / 255.0 for c in draw_icon.PALETTE[colour])
        for py in range(int(top), min(size, int(bottom) + 1)):
            cover_y = overlap(py, py + 1, top, bottom)
            if cover_y == 0:
                continue
            for px in range(int(left), min(size, int(right) + 1)):
                a = cover_y * overlap(px, px + 1, left, right)
                if a == 0:
                    continue
                pixel = canvas[py][px]
                keep = 1.0 - a
                pixel[0] = r * a + pixel[0] * keep
                pixel[1] = g * a + pixel[1] * keep
                pixel[2] = b * a + pixel[2] * keep
                pixel[3] = a + pixel[3] * keep
    rows = []
    for line in canvas:
        row = bytearray()
        for pr, pg, pb, pa in line:
            if pa <= 0:
                row += b"\x00\x00\x00\x00"
                continue
            row += bytes(min(255, round(c / pa * 255)) for c in (pr, pg, pb)) + bytes([round(pa * 255)])
        rows.append(bytes(row))
    return rows


def png(size, rows):
    raw = b"".join(b"\x00" + row for row in rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + draw_icon.chunk(b"IHDR", header)
            + draw_icon.chunk(b"IDAT", zlib.compress(raw, 9)) + draw_icon.chunk(b"IEND", b""))


def svg():
    grid = draw_icon.SIZE
    lines = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">'
             % (grid * 2, grid * 2, grid, grid)]
    for x0, y0, x1, y1, colour in draw_icon.SHAPES:
        lines.append('  <rect x="%d" y="%d" width="%d" height="%d" fill="#%02x%02x%02x"/>'
                     % ((x0, y0, x1 - x0 + 1, y1 - y0 + 1) + draw_icon.PALETTE[colour]))
    lines.append("</svg>")
    return "\n".join(lines) + "\n"


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path + ".part", "wb") as out:
        out.write(data)
    os.replace(path + ".part", path)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: draw_icons.py NAME OUTDIR")
    name, outdir = sys.argv[1:]
    for size in SIZES:
        write(os.path.join(outdir, "hicolor", "%dx%d" % (size, size), "apps", name + ".png"),
              png(size, render(size)))
    write(os.path.join(outdir, "hicolor", "scalable", "apps", name + ".svg"), svg().encode("ascii"))


if __name__ == "__main__":
    main()
