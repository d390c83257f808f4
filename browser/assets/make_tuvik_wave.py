#!/usr/bin/env python3
"""Draws the start page's waving mascot: Tuvik the owl in 53 frames of 144 x 134 pixels side by
side (a 7632 x 134 RGBA PNG, transparent around the owl). Tuvik raises the right wing, waves it
three times, lowers it again and blinks once.

Run from anywhere:  python3 browser/assets/make_tuvik_wave.py  (writes browser/assets/tuvik-wave.png)
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from drawing import Canvas  # noqa: E402

FRAMES, WIDTH, HEIGHT = 53, 144, 134
# The owl is designed on a 1024-unit square and drawn at this scale into each frame.
SCALE = 0.11
BODY, BELLY, WING, INK, BEAK = (195, 181, 221), (236, 229, 246), (170, 154, 204), (37, 29, 58), (242, 164, 76)
WHITE = (255, 255, 255)


def wing_angle(frame):
    """The right wing's turn in radians: up over 8 frames, three waves, down over 8 frames."""
    raised = -2.6
    if frame < 8:
        return raised * (0.5 - 0.5 * math.cos(math.pi * frame / 8))
    if frame < 44:
        return raised + 0.45 * math.sin(2 * math.pi * 3 * (frame - 8) / 36)
    if frame < 52:
        return raised * (0.5 + 0.5 * math.cos(math.pi * (frame - 44) / 8))
    return 0.0


def draw_frame(c, frame):
    # A little left of centre, so that the raised wing has room inside the frame.
    ox = frame * WIDTH + (WIDTH - 1024 * SCALE) / 2 - 10
    oy = HEIGHT - 1000 * SCALE
    c.clip = (frame * WIDTH, 0, (frame + 1) * WIDTH, HEIGHT)

    def p(x, y):
        return ox + x * SCALE, oy + y * SCALE

    def ellipse(x, y, rx, ry, colour, angle=0.0):
        cx, cy = p(x, y)
        c.ellipse(cx, cy, rx * SCALE, ry * SCALE, colour, angle)

    def triangle(points, colour):
        c.triangle([p(x, y) for x, y in points], colour)

    # The waving wing goes behind the body: its shoulder stays put, the tip swings up and out.
    angle = wing_angle(frame)
    shoulder_x, shoulder_y = 760, 520
    cx, cy = 774 - shoulder_x, 660 - shoulder_y
    turned_x = shoulder_x + cx * math.cos(angle) - cy * math.sin(angle)
    turned_y = shoulder_y + cx * math.sin(angle) + cy * math.cos(angle)
    ellipse(turned_x, turned_y, 70, 170, WING, angle)

    triangle([(300, 170), (430, 330), (270, 380)], BODY)
    triangle([(724, 170), (754, 380), (594, 330)], BODY)
    ellipse(512, 600, 310, 330, BODY)
    ellipse(512, 700, 200, 200, BELLY)
    ellipse(250, 660, 70, 170, WING)
    blinking = frame in (46, 47, 48)
    for side in (-1, 1):
        x = 512 + side * 112
        ellipse(x, 520, 104, 104, WHITE)
        if blinking:
            ellipse(x, 530, 80, 14, INK)
        else:
            ellipse(x + 14, 534, 50, 50, INK)
            ellipse(x + 34, 512, 15, 15, WHITE)
    triangle([(470, 612), (554, 612), (512, 676)], BEAK)
    for x in (430, 594):
        ellipse(x, 928, 58, 26, BEAK)


def draw():
    c = Canvas(FRAMES * WIDTH, HEIGHT)
    for frame in range(FRAMES):
        draw_frame(c, frame)
    return c


if __name__ == "__main__":
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "tuvik-wave.png")
    with open(out, "wb") as f:
        f.write(draw().png())
    print(out)
