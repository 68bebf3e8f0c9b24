#!/usr/bin/env python3
"""Draws the programs' Windows icon from the reader's own picture (an open
book with a ribbon): an .ico with the picture at 16, 32, 48 and 256 pixels.

Usage: draw_ico.py DRAW_ICON.py OUTPUT.ico

DRAW_ICON.py is the reader's icon script, whose draw() and PALETTE give the
24 x 24 picture; each size is that picture scaled by whole pixels (halved
lines for 16) and centred, so the icon is the same on every build. The
entries are PNG images, which Windows reads since Vista.
"""
import importlib.util
import struct
import sys
import zlib


def load(path):
    found = importlib.util.spec_from_file_location("draw_icon", path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def scaled(pixels, size):
    """The picture on a size x size square: whole-pixel scale, centred."""
    source = len(pixels)
    scale = max(size // source, 1)
    drawn = source * scale if size >= source else size
    offset = (size - drawn) // 2
    out = [[0] * size for _ in range(size)]
    for y in range(drawn):
        for x in range(drawn):
            # Smaller than the picture: every line and column picked by its
            # nearest source.
            sy, sx = (y // scale, x // scale) if size >= source else (y * source // size, x * source // size)
            out[y + offset][x + offset] = pixels[sy][sx]
    return out


def png(pixels, palette):
    size = len(pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    rows = []
    for row in pixels:
        line = bytearray(b"\x00")
        for index in row:
            r, g, b = palette[index]
            line += bytes((r, g, b, 0 if index == 0 else 255))
        rows.append(bytes(line))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(b"".join(rows), 9))
            + chunk(b"IEND", b""))


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: draw_ico.py DRAW_ICON.py OUTPUT.ico")
    reader = load(sys.argv[1])
    picture = reader.draw()
    images = [(size, png(scaled(picture, size), reader.PALETTE)) for size in (16, 32, 48, 256)]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        side = 0 if size == 256 else size  # 0 stands for 256
        out += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(data for _, data in images)
    with open(sys.argv[2], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
