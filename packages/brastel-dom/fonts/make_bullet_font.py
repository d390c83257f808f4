#!/usr/bin/python3
"""Writes bullet.otf, the document engine's list-marker font (family "Bullet").

An OpenType font with CFF outlines whose glyphs draw the marker symbols of list-style-type:
U+2022 (disc), U+25E6 (circle), U+25AA (square), U+25BE (disclosure-open), U+25B8
(disclosure-closed) and U+25A1 (any other counter style), plus a space. The shapes are drawn
here from circles, squares and triangles on a 1000-unit em; nothing is copied from another font.
The advances make a marker and its space as wide as browsers make list markers: 1.345 em for the
disc, circle and square, 1.059 em for the disclosure triangles.
Needs Debian's python3-fonttools. Run it by hand after changing a shape; the build embeds the
committed output.
"""

import math
import pathlib

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.t2CharStringPen import T2CharStringPen

UPEM = 1000
ASCENT, DESCENT = 700, 200
SPACE = 345
ADVANCE = 1000           # disc, circle, squares
DISCLOSURE_ADVANCE = 714
CENTRE_X, CENTRE_Y = 300, 260  # markers sit on the x-height's middle


def circle(pen, cx, cy, r, clockwise=False):
    # Four cubic arcs; k places the control points of a quarter circle.
    k = 0.5523 * r
    points = [(cx + r, cy), (cx, cy + r), (cx - r, cy), (cx, cy - r)]
    if clockwise:
        points.reverse()
    pen.moveTo(points[0])
    for i in range(4):
        (x0, y0), (x1, y1) = points[i], points[(i + 1) % 4]
        # Tangents at both ends of the arc, perpendicular to the radius.
        d0 = (-(y0 - cy), x0 - cx) if not clockwise else ((y0 - cy), -(x0 - cx))
        d1 = (-(y1 - cy), x1 - cx) if not clockwise else ((y1 - cy), -(x1 - cx))
        c0 = (x0 + d0[0] / r * k, y0 + d0[1] / r * k)
        c1 = (x1 - d1[0] / r * k, y1 - d1[1] / r * k)
        pen.curveTo(c0, c1, (x1, y1))
    pen.closePath()


def polygon(pen, points):
    pen.moveTo(points[0])
    for p in points[1:]:
        pen.lineTo(p)
    pen.closePath()


def square(pen, cx, cy, half, clockwise=False):
    pts = [(cx - half, cy - half), (cx + half, cy - half), (cx + half, cy + half), (cx - half, cy + half)]
    polygon(pen, list(reversed(pts)) if clockwise else pts)


def draw_disc(pen):
    circle(pen, CENTRE_X, CENTRE_Y, 150)


def draw_circle(pen):
    circle(pen, CENTRE_X, CENTRE_Y, 150)
    circle(pen, CENTRE_X, CENTRE_Y, 95, clockwise=True)


def draw_small_square(pen):
    square(pen, CENTRE_X, CENTRE_Y, 120)


def draw_white_square(pen):
    square(pen, CENTRE_X, CENTRE_Y, 160)
    square(pen, CENTRE_X, CENTRE_Y, 105, clockwise=True)


def draw_down_triangle(pen):
    h = 150 * math.sqrt(3) / 2
    polygon(pen, [(CENTRE_X - 150, CENTRE_Y + h / 2), (CENTRE_X, CENTRE_Y - h / 2 - 40),
                  (CENTRE_X + 150, CENTRE_Y + h / 2)][::-1])


def draw_right_triangle(pen):
    h = 150 * math.sqrt(3) / 2
    polygon(pen, [(CENTRE_X - h / 2, CENTRE_Y - 150), (CENTRE_X + h / 2 + 40, CENTRE_Y),
                  (CENTRE_X - h / 2, CENTRE_Y + 150)])


def draw_notdef(pen):
    square(pen, CENTRE_X, 350, 250)
    square(pen, CENTRE_X, 350, 200, clockwise=True)


GLYPHS = [
    # name, character, drawing, advance
    ('.notdef', None, draw_notdef, ADVANCE),
    ('space', 0x20, None, SPACE),
    ('bullet', 0x2022, draw_disc, ADVANCE),
    ('whitebullet', 0x25E6, draw_circle, ADVANCE),
    ('blacksmallsquare', 0x25AA, draw_small_square, ADVANCE),
    ('blackdownsmalltriangle', 0x25BE, draw_down_triangle, DISCLOSURE_ADVANCE),
    ('blackrightsmalltriangle', 0x25B8, draw_right_triangle, DISCLOSURE_ADVANCE),
    ('whitesquare', 0x25A1, draw_white_square, ADVANCE),
]


def main():
    names = [name for name, _, _, _ in GLYPHS]
    fb = FontBuilder(UPEM, isTTF=False)
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap({code: name for name, code, _, _ in GLYPHS if code is not None})
    charstrings = {}
    for name, _, draw, advance in GLYPHS:
        pen = T2CharStringPen(advance, None)
        if draw:
            draw(pen)
        charstrings[name] = pen.getCharString()
    fb.setupCFF('Bullet-Regular', {'FullName': 'Bullet Regular'}, charstrings, {})
    fb.setupHorizontalMetrics({name: (advance, 0) for name, _, _, advance in GLYPHS})
    fb.setupHorizontalHeader(ascent=ASCENT, descent=-DESCENT)
    fb.setupNameTable({'familyName': 'Bullet', 'styleName': 'Regular'})
    fb.setupOS2(sTypoAscender=ASCENT, sTypoDescender=-DESCENT, usWinAscent=ASCENT, usWinDescent=DESCENT,
                sxHeight=520, sCapHeight=700)
    fb.setupPost()
    # Fixed dates, so that running the script again gives the same bytes.
    fb.font['head'].created = fb.font['head'].modified = 0
    out = pathlib.Path(__file__).resolve().parent / 'bullet.otf'
    fb.save(str(out))
    print(f'{out.name}: {out.stat().st_size} bytes')


if __name__ == '__main__':
    main()
