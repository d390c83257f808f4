#!/usr/bin/env python3
"""Writes the chrome's four 24 x 24 line icons as SVG files beside this script:

  star-outline.svg  the favourite toggle, not set: a five-pointed star with rounded points, no fill,
                    stroke #44345f, width 2
  star-filled.svg   the favourite toggle, set: the same star filled and stroked #ffffff, width 1.5
  arrow-left.svg    the back button: an open arrowhead and a horizontal shaft, stroke #f8f5fc, width 2
  refresh-cw.svg    the reload button: two opposite clockwise arcs, each ending in a small right-angled
                    arrowhead, stroke #f8f5fc, width 2

Every stroke has round caps and joins. Run from anywhere:  python3 browser/assets/make_icons.py
"""
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))


def num(value):
    """A coordinate with at most two decimals and no trailing zeros."""
    text = f"{value:.2f}".rstrip("0").rstrip(".")
    return "0" if text == "-0" else text


def svg(body, stroke, width, fill="none"):
    return (
        '<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" '
        f'fill="{fill}" stroke="{stroke}" stroke-width="{width}" stroke-linecap="round" '
        f'stroke-linejoin="round">{body}</svg>\n'
    )


def star_points():
    """Ten corners alternating between an outer radius of 10 and an inner one of 4.1, point up,
    centred a little below the middle so that the star's box is centred in the square."""
    cx, cy, outer, inner = 12.0, 12.9, 10.0, 4.1
    points = []
    for i in range(10):
        radius = outer if i % 2 == 0 else inner
        angle = -math.pi / 2 + i * math.pi / 5
        points.append(f"{num(cx + radius * math.cos(angle))} {num(cy + radius * math.sin(angle))}")
    return " ".join(points)


def refresh_arcs():
    """Two arcs of 130 degrees on a circle of radius 8 about the centre, one in the upper right and
    one in the lower left, each drawn clockwise and ending in an arrowhead of two short legs at a
    right angle, one along the tangent's back and one pointing outwards."""
    cx, cy, r = 12.0, 12.0, 8.0
    parts = []
    for start_deg in (200.0, 20.0):
        end_deg = start_deg + 130.0
        start = math.radians(start_deg)
        end = math.radians(end_deg)
        sx, sy = cx + r * math.cos(start), cy + r * math.sin(start)
        ex, ey = cx + r * math.cos(end), cy + r * math.sin(end)
        parts.append(f'<path d="M{num(sx)} {num(sy)}A{num(r)} {num(r)} 0 0 1 {num(ex)} {num(ey)}"/>')
        # The clockwise tangent at the end (y points down) and the outward normal there. The head's
        # two legs leave the arc's end backwards, one 45 degrees outwards and one 45 degrees inwards,
        # so they stand at a right angle to each other.
        tx, ty = -math.sin(end), math.cos(end)
        nx, ny = math.cos(end), math.sin(end)
        leg = 3.2 / math.sqrt(2)
        a = (ex + (-tx + nx) * leg, ey + (-ty + ny) * leg)
        b = (ex + (-tx - nx) * leg, ey + (-ty - ny) * leg)
        parts.append(f'<path d="M{num(a[0])} {num(a[1])}L{num(ex)} {num(ey)}L{num(b[0])} {num(b[1])}"/>')
    return "".join(parts)


ICONS = {
    "star-outline.svg": svg(f'<polygon points="{star_points()}"/>', "#44345f", "2"),
    "star-filled.svg": svg(f'<polygon points="{star_points()}"/>', "#ffffff", "1.5", fill="#ffffff"),
    "arrow-left.svg": svg('<path d="M19.5 12H4.5"/><path d="M11 18.5L4.5 12L11 5.5"/>', "#f8f5fc", "2"),
    "refresh-cw.svg": svg(refresh_arcs(), "#f8f5fc", "2"),
}

if __name__ == "__main__":
    for name, text in ICONS.items():
        with open(os.path.join(HERE, name), "w", encoding="utf-8", newline="\n") as out:
            out.write(text)
