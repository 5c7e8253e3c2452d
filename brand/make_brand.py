#!/usr/bin/env python3
"""Draws the program's brand images into this folder.

    python3 brand/make_brand.py

Writes quintaro_icon_128.png (window icon), quintaro_badge_256.png (sidebar badge) and
quintaro_hero_transparent.png (overview hero, see-through background). Only the standard
library is used: shapes are rasterised with supersampling and written as RGBA PNG by hand.
The mark is a ring with a tail, filled with the brand gradient cyan -> blue -> purple.
"""

import math
import os
import struct
import zlib

CYAN = (0x17, 0xA6, 0xF2)
BLUE = (0x1E, 0x5A, 0xE8)
PURPLE = (0x6A, 0x1B, 0xE8)
WHITE = (255, 255, 255)
RAMP = (CYAN, BLUE, PURPLE)

HERE = os.path.dirname(os.path.abspath(__file__))


# --- colour -------------------------------------------------------------------------------

def ramp(t, stops=RAMP):
    """Colour a fraction t along evenly spread stops."""
    t = min(1.0, max(0.0, t))
    pos = t * (len(stops) - 1)
    i = min(len(stops) - 2, int(pos))
    f = pos - i
    a, b = stops[i], stops[i + 1]
    return tuple(a[k] + (b[k] - a[k]) * f for k in range(3))


def diagonal(x0, y0, x1, y1):
    """A gradient running from (x0, y0) to (x1, y1)."""
    dx, dy = x1 - x0, y1 - y0
    length2 = dx * dx + dy * dy or 1.0

    def colour(x, y):
        return ramp(((x - x0) * dx + (y - y0) * dy) / length2)

    return colour


def flat(rgb):
    return lambda x, y: rgb


# --- shapes: inside(x, y) tests and bounding boxes ------------------------------------------

class Shape:
    def __init__(self, inside, box):
        self.inside = inside
        self.box = box  # (x0, y0, x1, y1), pixels


def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        qx = max(x0 + r - x, 0.0, x - (x1 - r))
        qy = max(y0 + r - y, 0.0, y - (y1 - r))
        return qx * qx + qy * qy <= r * r and x0 <= x <= x1 and y0 <= y <= y1
    return Shape(inside, (x0, y0, x1, y1))


def disc(cx, cy, r):
    return Shape(lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r, (cx - r, cy - r, cx + r, cy + r))


def ring(cx, cy, r, width):
    inner, outer = (r - width / 2) ** 2, (r + width / 2) ** 2

    def inside(x, y):
        d = (x - cx) ** 2 + (y - cy) ** 2
        return inner <= d <= outer
    half = r + width / 2
    return Shape(inside, (cx - half, cy - half, cx + half, cy + half))


def capsule(ax, ay, bx, by, width):
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy or 1.0
    half = width / 2

    def inside(x, y):
        t = min(1.0, max(0.0, ((x - ax) * dx + (y - ay) * dy) / length2))
        px, py = ax + t * dx - x, ay + t * dy - y
        return px * px + py * py <= half * half
    return Shape(inside, (min(ax, bx) - half, min(ay, by) - half, max(ax, bx) + half, max(ay, by) + half))


def union(*shapes):
    box = (min(s.box[0] for s in shapes), min(s.box[1] for s in shapes),
           max(s.box[2] for s in shapes), max(s.box[3] for s in shapes))
    return Shape(lambda x, y: any(s.inside(x, y) for s in shapes), box)


def mark(cx, cy, r, width):
    """The ring with a short tail crossing it at the lower right."""
    angle = math.radians(42)
    start = (cx + r * 0.42 * math.cos(angle), cy + r * 0.42 * math.sin(angle))
    end = (cx + (r + width * 0.75) * math.cos(angle), cy + (r + width * 0.75) * math.sin(angle))
    return union(ring(cx, cy, r, width), capsule(start[0], start[1], end[0], end[1], width))


# --- canvas ---------------------------------------------------------------------------------

class Canvas:
    SAMPLES = 4  # per axis

    def __init__(self, width, height):
        self.width, self.height = width, height
        self.rgba = [[0.0, 0.0, 0.0, 0.0] for _ in range(width * height)]  # premultiplied

    def paint(self, shape, colour, opacity=1.0):
        n = self.SAMPLES
        offsets = [(i + 0.5) / n for i in range(n)]
        x0 = max(0, int(math.floor(shape.box[0])))
        y0 = max(0, int(math.floor(shape.box[1])))
        x1 = min(self.width, int(math.ceil(shape.box[2])) + 1)
        y1 = min(self.height, int(math.ceil(shape.box[3])) + 1)
        for y in range(y0, y1):
            for x in range(x0, x1):
                hits = sum(1 for oy in offsets for ox in offsets if shape.inside(x + ox, y + oy))
                if not hits:
                    continue
                alpha = opacity * hits / (n * n)
                r, g, b = colour(x + 0.5, y + 0.5)
                px = self.rgba[y * self.width + x]
                keep = 1.0 - alpha
                px[0] = r / 255 * alpha + px[0] * keep
                px[1] = g / 255 * alpha + px[1] * keep
                px[2] = b / 255 * alpha + px[2] * keep
                px[3] = alpha + px[3] * keep

    def png(self):
        rows = bytearray()
        for y in range(self.height):
            rows.append(0)  # no filter
            for x in range(self.width):
                r, g, b, a = self.rgba[y * self.width + x]
                if a <= 0.0:
                    rows.extend((0, 0, 0, 0))
                    continue
                rows.extend(min(255, round(c / a * 255)) for c in (r, g, b))
                rows.append(min(255, round(a * 255)))

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 6, 0, 0, 0)  # 8-bit RGBA
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
                + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))

    def save(self, name):
        with open(os.path.join(HERE, name), "wb") as out:
            out.write(self.png())


# --- the images -----------------------------------------------------------------------------

def icon(size=128):
    canvas = Canvas(size, size)
    s = size / 128
    canvas.paint(rounded_rect(4 * s, 4 * s, 124 * s, 124 * s, 28 * s), diagonal(0, 0, size, size))
    canvas.paint(mark(62 * s, 60 * s, 31 * s, 14 * s), flat(WHITE))
    return canvas


def badge(size=256):
    canvas = Canvas(size, size)
    s = size / 256
    canvas.paint(disc(128 * s, 128 * s, 122 * s), diagonal(0, 0, size, size))
    canvas.paint(ring(128 * s, 128 * s, 112 * s, 3 * s), flat(WHITE), opacity=0.35)
    canvas.paint(mark(122 * s, 118 * s, 58 * s, 26 * s), flat(WHITE))
    return canvas


def hero(width=600, height=400):
    canvas = Canvas(width, height)
    Canvas.SAMPLES = 3
    gradient = diagonal(60, 60, 560, 340)
    # Soft cards behind the mark, like media waiting to be published.
    canvas.paint(rounded_rect(300, 70, 540, 200, 22), gradient, opacity=0.18)
    canvas.paint(rounded_rect(330, 225, 560, 335, 22), gradient, opacity=0.12)
    # The mark.
    canvas.paint(mark(185, 190, 105, 40), gradient)
    # Nine nodes on an arc to the right, joined to the mark by thin lines.
    cx, cy, r = 185, 190, 250
    for i in range(9):
        angle = math.radians(-40 + i * 10)
        x, y = cx + r * math.cos(angle), cy + r * math.sin(angle)
        sx, sy = cx + 135 * math.cos(angle), cy + 135 * math.sin(angle)
        canvas.paint(capsule(sx, sy, x, y, 3), gradient, opacity=0.45)
        canvas.paint(disc(x, y, 15), gradient)
        canvas.paint(disc(x, y, 6), flat(WHITE))
    return canvas


def main():
    icon().save("quintaro_icon_128.png")
    badge().save("quintaro_badge_256.png")
    hero().save("quintaro_hero_transparent.png")


if __name__ == "__main__":
    main()
