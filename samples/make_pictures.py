#!/usr/bin/env python3
"""Draws the sample pictures of the book (a mill, a lighthouse, a kite) and
writes them as small PNG files into samples/pictures/. Only the standard
library is used: the PNG chunks are put together with struct and zlib."""

import math
import os
import struct
import zlib

SIZE = 96


class Canvas:
    def __init__(self, width, height, colour):
        self.width = width
        self.height = height
        self.pixels = [[colour] * width for _ in range(height)]

    def put(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y][x] = colour

    def gradient(self, top, bottom, y0=0, y1=None):
        y1 = self.height if y1 is None else y1
        for y in range(y0, y1):
            t = (y - y0) / max(1, y1 - y0 - 1)
            colour = tuple(round(a + (b - a) * t) for a, b in zip(top, bottom))
            for x in range(self.width):
                self.pixels[y][x] = colour

    def rect(self, x0, y0, x1, y1, colour):
        for y in range(max(0, y0), min(self.height, y1)):
            for x in range(max(0, x0), min(self.width, x1)):
                self.pixels[y][x] = colour

    def polygon(self, points, colour):
        # Even-odd fill, sampled at pixel centres.
        ys = [p[1] for p in points]
        for y in range(max(0, int(min(ys))), min(self.height, int(max(ys)) + 1)):
            cy = y + 0.5
            crossings = []
            for (ax, ay), (bx, by) in zip(points, points[1:] + points[:1]):
                if (ay <= cy < by) or (by <= cy < ay):
                    crossings.append(ax + (cy - ay) * (bx - ax) / (by - ay))
            crossings.sort()
            for left, right in zip(crossings[0::2], crossings[1::2]):
                for x in range(max(0, math.ceil(left - 0.5)), min(self.width, math.floor(right - 0.5) + 1)):
                    self.pixels[y][x] = colour

    def disc(self, cx, cy, radius, colour):
        for y in range(int(cy - radius) - 1, int(cy + radius) + 2):
            for x in range(int(cx - radius) - 1, int(cx + radius) + 2):
                if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= radius * radius:
                    self.put(x, y, colour)

    def line(self, x0, y0, x1, y1, width, colour):
        dx, dy = x1 - x0, y1 - y0
        length = math.hypot(dx, dy) or 1.0
        nx, ny = -dy / length * width / 2, dx / length * width / 2
        self.polygon([(x0 + nx, y0 + ny), (x1 + nx, y1 + ny), (x1 - nx, y1 - ny), (x0 - nx, y0 - ny)], colour)

    def png(self):
        raw = b"".join(b"\x00" + bytes(c for pixel in row for c in pixel) for row in self.pixels)

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def mill():
    c = Canvas(SIZE, SIZE, (0, 0, 0))
    c.gradient((120, 180, 235), (215, 235, 250))
    c.polygon([(0, 70), (30, 60), (60, 62), (96, 72), (96, 96), (0, 96)], (90, 160, 70))
    c.polygon([(38, 72), (58, 72), (54, 40), (42, 40)], (170, 120, 80))
    c.polygon([(40, 41), (56, 41), (48, 31)], (120, 70, 50))
    c.rect(45, 62, 51, 72, (90, 55, 35))
    hub = (48, 38)
    for k in range(4):
        angle = math.radians(25 + 90 * k)
        end = (hub[0] + 30 * math.cos(angle), hub[1] + 30 * math.sin(angle))
        c.line(hub[0], hub[1], end[0], end[1], 2, (80, 60, 40))
        side = angle + math.pi / 2
        near = (hub[0] + 10 * math.cos(angle), hub[1] + 10 * math.sin(angle))
        c.polygon([near, end, (end[0] + 7 * math.cos(side), end[1] + 7 * math.sin(side)),
                   (near[0] + 7 * math.cos(side), near[1] + 7 * math.sin(side))], (245, 240, 225))
    c.disc(hub[0], hub[1], 3, (60, 40, 30))
    return c


def lighthouse():
    c = Canvas(SIZE, SIZE, (0, 0, 0))
    c.gradient((25, 35, 80), (90, 80, 140), 0, 64)
    c.gradient((30, 70, 130), (15, 40, 90), 64, 96)
    c.polygon([(0, 80), (22, 66), (44, 70), (60, 86), (60, 96), (0, 96)], (70, 65, 60))
    for band in range(5):
        y0 = 30 + band * 8
        colour = (225, 40, 40) if band % 2 == 0 else (245, 245, 240)
        c.polygon([(23 - band * 0.6, y0), (37 + band * 0.6, y0), (37.6 + band * 0.6, y0 + 8),
                   (22.4 - band * 0.6, y0 + 8)], colour)
    c.rect(20, 26, 40, 30, (40, 40, 40))
    c.rect(24, 16, 36, 26, (255, 230, 120))
    c.polygon([(22, 16), (38, 16), (30, 8)], (40, 40, 40))
    c.polygon([(36, 18), (96, 4), (96, 34), (36, 24)], (120, 115, 150))
    for x in range(0, SIZE, 12):
        c.line(x, 75 + (x // 12) % 2 * 3, x + 6, 75 + (x // 12) % 2 * 3, 1.2, (200, 220, 240))
    return c


def kite():
    c = Canvas(SIZE, SIZE, (0, 0, 0))
    c.gradient((150, 205, 245), (235, 245, 255))
    c.disc(16, 18, 8, (255, 220, 90))
    c.polygon([(58, 8), (80, 30), (58, 62), (38, 30)], (70, 130, 220))
    c.line(58, 8, 58, 62, 1.5, (30, 60, 120))
    c.line(38, 30, 80, 30, 1.5, (30, 60, 120))
    c.polygon([(52, 24), (64, 20), (60, 26)], (250, 250, 250))
    bows = [(230, 60, 60), (240, 150, 40), (240, 220, 60), (80, 180, 80), (60, 170, 220), (50, 80, 200), (150, 80, 200)]
    points = [(58 - 4 * k, 62 + 4.5 * k + 3 * math.sin(k)) for k in range(8)]
    for (ax, ay), (bx, by) in zip(points, points[1:]):
        c.line(ax, ay, bx, by, 1, (90, 90, 90))
    for colour, (x, y) in zip(bows, points[1:]):
        c.polygon([(x - 3, y - 2), (x, y), (x - 3, y + 2)], colour)
        c.polygon([(x + 3, y - 2), (x, y), (x + 3, y + 2)], colour)
    c.line(58, 62, 10, 95, 0.8, (110, 110, 110))
    return c


def main():
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pictures")
    os.makedirs(folder, exist_ok=True)
    for name, draw in (("mill.png", mill), ("lighthouse.png", lighthouse), ("kite.png", kite)):
        with open(os.path.join(folder, name), "wb") as out:
            out.write(draw().png())


if __name__ == "__main__":
    main()
