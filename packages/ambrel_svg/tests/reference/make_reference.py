#!/usr/bin/env python3
"""Renders SVG files of this folder with Debian's rsvg-convert (librsvg 2.54) on white and writes
<name>.png beside each: the reference pictures the SVG renderer's test compares with. Run it by
hand after adding or changing a file; the test itself needs no renderer.

    make_reference.py              every file of the folder
    make_reference.py NAME ...     the named files only (without .svg)

A file is drawn at its own size; one whose name ends in "_2x" at twice its size, as a display of
device pixel ratio 2 shows it (the test draws it so too). The earliest pictures were screenshots
of headless Chromium; rsvg-convert's pictures of those files match them on every pixel within the
test's tolerance."""
import pathlib
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent


def zoom_of(name):
    return 2 if name.endswith("_2x") else 1


def main(names):
    names = names or sorted(p.stem for p in HERE.glob("*.svg"))
    for name in names:
        svg = HERE / f"{name}.svg"
        png = HERE / f"{name}.png"
        subprocess.run(["rsvg-convert", "--zoom", str(zoom_of(name)), "--background-color", "white", "--format",
                        "png", "--output", str(png), str(svg)], check=True)
        print(png.name)


if __name__ == "__main__":
    main(sys.argv[1:])
