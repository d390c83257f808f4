#!/usr/bin/env python3
"""Writes a 5 MB SVG file holding one path, for the SVG benchmark: a traced drawing as tracing
programs export one, thousands of closed outlines of relative cubic and line segments (with some
smooth curves, quadratics, arcs and absolute commands) in a single `d` attribute, filled even-odd
and outlined with a thin stroke. Deterministic (fixed seed).

Usage: make_big_path.py <output.svg>"""
import math
import random
import sys

rng = random.Random(23)
W, H = 1000, 1000
TARGET = 5_000_000


def num(v):
    s = "%.2f" % v
    s = s.rstrip("0").rstrip(".") if "." in s else s
    return "0" if s == "-0" else s


def outline():
    """One closed outline wandering around a centre, as a list of path commands."""
    cx, cy = rng.uniform(30, W - 30), rng.uniform(30, H - 30)
    r = rng.uniform(4, 28)
    n = rng.randrange(12, 60)
    pts = []
    for i in range(n):
        a = 2 * math.pi * i / n
        rr = r * rng.uniform(0.7, 1.15)
        pts.append((cx + rr * math.cos(a), cy + rr * math.sin(a)))
    parts = ["M" + num(pts[0][0]) + " " + num(pts[0][1])]
    x, y = pts[0]
    for i in range(1, n + 1):
        px, py = pts[i % n]
        dx, dy = px - x, py - y
        k = rng.random()
        if k < 0.55:
            c1 = (dx * 0.3 + rng.uniform(-2, 2), dy * 0.3 + rng.uniform(-2, 2))
            c2 = (dx * 0.7 + rng.uniform(-2, 2), dy * 0.7 + rng.uniform(-2, 2))
            parts.append("c" + " ".join(num(v) for v in (*c1, *c2, dx, dy)))
        elif k < 0.85:
            parts.append("l" + num(dx) + " " + num(dy))
        elif k < 0.92:
            parts.append("s" + " ".join(num(v) for v in (dx * 0.6, dy * 0.6, dx, dy)))
        elif k < 0.96:
            parts.append("q" + " ".join(num(v) for v in (dx * 0.5 + rng.uniform(-2, 2), dy * 0.5, dx, dy)))
        elif k < 0.98:
            rx = max(abs(dx), abs(dy), 1.0)
            parts.append("a" + " ".join((num(rx), num(rx), "0", "0", "1", num(dx), num(dy))))
        else:
            parts.append("L" + num(px) + " " + num(py))
        x, y = px, py
    parts.append("z")
    return "".join(parts)


head = (f'<svg xmlns="http://www.w3.org/2000/svg" width="{W}" height="{H}" viewBox="0 0 {W} {H}">\n'
        '<rect width="100%" height="100%" fill="#fff"/>\n<path fill="#3a5a8c" fill-rule="evenodd" '
        'stroke="#101820" stroke-width="0.6" stroke-linejoin="round" d="')
tail = '"/>\n</svg>\n'
body, size = [], len(head) + len(tail)
while size < TARGET:
    o = outline()
    body.append(o)
    size += len(o) + 1
with open(sys.argv[1], "w") as f:
    f.write(head + "\n".join(body) + tail)
