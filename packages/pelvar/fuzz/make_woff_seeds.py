#!/usr/bin/python3
"""Writes the seeds of fuzz_pelvar_woff: a tiny TrueType font of our own (three glyphs drawn here)
in WOFF 1.0 and WOFF 2.0 (with transformed glyf and loca tables).

Run from anywhere: packages/pelvar/fuzz/make_woff_seeds.py (needs python3-fonttools and python3-brotli)."""
import io
import pathlib

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont

HERE = pathlib.Path(__file__).resolve().parent


def box(width, height):
    pen = TTGlyphPen(None)
    pen.moveTo((50, 0))
    pen.lineTo((50, height))
    pen.lineTo((width - 50, height))
    pen.lineTo((width - 50, 0))
    pen.closePath()
    return pen.glyph()


def tiny_font() -> bytes:
    builder = FontBuilder(1000, isTTF=True)
    builder.setupGlyphOrder([".notdef", "A", "space"])
    builder.setupCharacterMap({0x41: "A", 0x20: "space"})
    builder.setupGlyf({".notdef": box(500, 700), "A": box(600, 700), "space": TTGlyphPen(None).glyph()})
    builder.setupHorizontalMetrics({".notdef": (500, 50), "A": (600, 50), "space": (250, 0)})
    builder.setupHorizontalHeader(ascent=800, descent=-200)
    builder.setupNameTable({"familyName": "Kestrin Fuzz", "styleName": "Bold"})
    builder.setupOS2(usWeightClass=700)
    builder.setupPost()
    out = io.BytesIO()
    builder.save(out)
    return out.getvalue()


def flavoured(sfnt: bytes, flavor: str) -> bytes:
    font = TTFont(io.BytesIO(sfnt))
    font.flavor = flavor
    out = io.BytesIO()
    font.save(out)
    return out.getvalue()


def main():
    out = HERE / "seeds"
    out.mkdir(exist_ok=True)
    sfnt = tiny_font()
    (out / "tiny.woff").write_bytes(flavoured(sfnt, "woff"))
    (out / "tiny.woff2").write_bytes(flavoured(sfnt, "woff2"))


main()
