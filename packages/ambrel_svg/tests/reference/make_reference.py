#!/usr/bin/env python3
"""Renders every 64 x 64 SVG file of this folder with librsvg (Debian's rsvg-convert, 2.54) over a
white background and writes <name>.png beside it: the reference pictures the SVG renderer's test
compares with. Run it by hand after adding or changing a file; the test itself needs no librsvg."""
import pathlib
import struct
import subprocess
import tempfile
import zlib

HERE = pathlib.Path(__file__).resolve().parent
SIZE = 64


def read_png(path):
    data = path.read_bytes()
    pos, idat = 8, b""
    while pos < len(data):
        (n,) = struct.unpack(">I", data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + n]
        pos += 12 + n
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour in (2, 6), "8-bit RGB or RGBA expected"
        elif kind == b"IDAT":
            idat += body
    raw = zlib.decompress(idat)
    bpp = 4 if colour == 6 else 3
    stride = width * bpp
    rows, prev, i = [], bytearray(stride), 0
    for _ in range(height):
        f = raw[i]
        line = bytearray(raw[i + 1:i + 1 + stride])
        i += 1 + stride
        for x in range(stride):
            a = line[x - bpp] if x >= bpp else 0
            b = prev[x]
            c = prev[x - bpp] if x >= bpp else 0
            if f == 1:
                line[x] = (line[x] + a) & 255
            elif f == 2:
                line[x] = (line[x] + b) & 255
            elif f == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return width, height, bpp, rows


def write_rgba_png(path, width, height, rows):
    raw = b"".join(b"\x00" + row for row in rows)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
                     chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))




def main():
    names = sorted(p.stem for p in HERE.glob("*.svg"))
    with tempfile.TemporaryDirectory() as tmp:
        for name in names:
            shot = pathlib.Path(tmp) / f"{name}.png"
            subprocess.run(["rsvg-convert", "--background-color=white", f"--output={shot}", str(HERE / f"{name}.svg")],
                           check=True)
            width, height, bpp, rows = read_png(shot)
            assert (width, height) == (SIZE, SIZE), f"{name}.svg is not {SIZE} x {SIZE}"
            if bpp == 3:
                rows = [b"".join(row[k:k + 3] + b"\xff" for k in range(0, len(row), 3)) for row in rows]
            write_rgba_png(HERE / f"{name}.png", SIZE, SIZE, rows)
            print(f"{name}.png")


if __name__ == "__main__":
    main()
