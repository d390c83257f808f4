#!/usr/bin/env python3
"""Draws the program's icon: Tuvik the owl on a rounded square in the browser's purple, 1024 x 1024
pixels, written as an 8-bit RGB PNG (the window layer gets it resized to 16, 32 and 64 pixels).
The owl is the one of the start page's sprite (make_tuvik_wave.py), at rest, at full design size.

Run from anywhere:  python3 browser/assets/make_tuvik_icon.py  (writes browser/assets/tuvik-icon.png)
"""
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from drawing import Canvas  # noqa: E402
import make_tuvik_wave as wave  # noqa: E402

SIZE = 1024
GROUND = (54, 43, 85)
TILE = (74, 60, 104)


def rounded_square(c, inset, radius, colour):
    lo, hi = inset + radius, SIZE - inset - radius

    def distance(x, y):
        dx = max(lo - x, 0, x - hi)
        dy = max(lo - y, 0, y - hi)
        return (dx * dx + dy * dy) ** 0.5 - radius

    c.paint((inset, inset, SIZE - inset, SIZE - inset), distance, colour)


def draw():
    c = Canvas(SIZE, SIZE, background=GROUND + (255,))
    rounded_square(c, 64, 180, TILE)
    # The sprite's frame 0 (wing down, eyes open), centred in the tile: the sprite puts the owl's
    # design square at the frame's bottom, so the frame ends where the centred owl would.
    wave.SCALE, wave.WIDTH = 0.78, SIZE
    wave.HEIGHT = round(SIZE / 2 - 562 * wave.SCALE + 1000 * wave.SCALE)
    saved_clip = c.clip
    wave.draw_frame(c, 0)
    c.clip = saved_clip
    return c


def rgb_png(c):
    raw = bytearray()
    for row in c.pixels:
        raw.append(0)
        for p in row:
            raw.extend(p[:3])

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) +
            chunk(b"IEND", b""))


if __name__ == "__main__":
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "tuvik-icon.png")
    with open(out, "wb") as f:
        f.write(rgb_png(draw()))
    print(out)
