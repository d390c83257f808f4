#!/usr/bin/env python3
"""Writes an illustration-sized SVG (about 200 KB) for the SVG benchmark: a landscape of layered
curved shapes in groups with transforms and opacity, solid and gradient fills, strokes with round
joins, clip paths and reused symbols, as drawing programs export them. Deterministic (fixed seed).

Usage: make_illustration.py <output.svg>"""
import random
import sys

rng = random.Random(17)
W, H = 800, 600


def colour():
    return "#%02x%02x%02x" % (rng.randrange(256), rng.randrange(256), rng.randrange(256))


def blob(cx, cy, r, points):
    """A closed curvy outline of cubic segments around (cx, cy)."""
    import math
    pts = []
    for i in range(points):
        a = 2 * math.pi * i / points
        rr = r * rng.uniform(0.6, 1.2)
        pts.append((cx + rr * math.cos(a), cy + rr * math.sin(a)))
    d = "M%.2f %.2f" % pts[0]
    for i in range(points):
        p0, p1 = pts[i], pts[(i + 1) % points]
        c1 = (p0[0] + rng.uniform(-r, r) * 0.3, p0[1] + rng.uniform(-r, r) * 0.3)
        c2 = (p1[0] + rng.uniform(-r, r) * 0.3, p1[1] + rng.uniform(-r, r) * 0.3)
        d += "C%.2f %.2f %.2f %.2f %.2f %.2f" % (c1 + c2 + p1)
    return d + "Z"


out = [f'<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="{W}" height="{H}" viewBox="0 0 {W} {H}">']
out.append("<defs>")
for i in range(40):
    kind = "linearGradient" if i % 2 == 0 else "radialGradient"
    extra = ' x2="0" y2="1"' if kind == "linearGradient" and i % 4 == 0 else ""
    out.append(f'<{kind} id="g{i}"{extra}><stop offset="0" stop-color="{colour()}"/>'
               f'<stop offset="0.6" stop-color="{colour()}" stop-opacity="0.8"/><stop offset="1" stop-color="{colour()}"/></{kind}>')
out.append('<symbol id="tree" viewBox="0 0 20 40"><path d="M10 0 L20 30 H0 Z" fill="#2d6a2d"/><rect x="8" y="30" width="4" height="10" fill="#5a3a1a"/></symbol>')
out.append('<clipPath id="frame"><rect x="20" y="20" width="760" height="560" rx="24"/></clipPath>')
out.append("</defs>")
out.append('<rect width="800" height="600" fill="url(#g0)"/>')
out.append('<g clip-path="url(#frame)">')
size = sum(len(s) for s in out)
layer = 0
while size < 195_000:
    layer += 1
    opacity = "" if layer % 3 else f' opacity="{rng.uniform(0.5, 0.95):.2f}"'
    out.append(f'<g transform="translate({rng.uniform(-40, 40):.1f} {rng.uniform(-20, 20):.1f}) rotate({rng.uniform(-8, 8):.1f} 400 300)"{opacity}>')
    for _ in range(12):
        cx, cy, r = rng.uniform(0, W), rng.uniform(0, H), rng.uniform(10, 90)
        fill = f"url(#g{rng.randrange(40)})" if rng.random() < 0.3 else colour()
        stroke = f' stroke="{colour()}" stroke-width="{rng.uniform(0.5, 4):.1f}" stroke-linejoin="round"' if rng.random() < 0.4 else ""
        out.append(f'<path d="{blob(cx, cy, r, rng.randrange(5, 12))}" fill="{fill}"{stroke}/>')
    for _ in range(3):
        out.append(f'<use href="#tree" x="{rng.uniform(0, 760):.1f}" y="{rng.uniform(300, 540):.1f}" width="20" height="40"/>')
    out.append("</g>")
    size = sum(len(s) for s in out)
out.append("</g></svg>")
with open(sys.argv[1], "w") as f:
    f.write("\n".join(out) + "\n")
