"""A small RGBA canvas for the browser's built-in pictures: shapes drawn with one pixel of
anti-aliasing from their signed distances, written as 8-bit RGBA PNGs. Only the standard library is
used (zlib for the PNG's image data)."""
import math
import struct
import zlib


class Canvas:
    def __init__(self, width, height, background=(0, 0, 0, 0)):
        self.width, self.height = width, height
        self.pixels = [[list(background) for _ in range(width)] for _ in range(height)]
        # Drawing stays inside this rectangle (x0, y0, x1, y1); the whole canvas by default.
        self.clip = (0, 0, width, height)

    def paint(self, box, distance, colour):
        """Blends the opaque `colour` wherever `distance(x, y)` (in pixels, negative inside) says,
        within the box."""
        x0, y0, x1, y1 = box
        cx0, cy0, cx1, cy1 = self.clip
        x0, y0 = max(cx0, int(x0) - 1), max(cy0, int(y0) - 1)
        x1, y1 = min(cx1, int(x1) + 2), min(cy1, int(y1) + 2)
        for y in range(y0, y1):
            row = self.pixels[y]
            for x in range(x0, x1):
                a = min(1.0, max(0.0, 0.5 - distance(x + 0.5, y + 0.5)))
                if a <= 0:
                    continue
                p = row[x]
                # "Over" with straight alpha.
                out_a = a + p[3] / 255 * (1 - a)
                for i in range(3):
                    under = p[i] * (p[3] / 255) * (1 - a)
                    p[i] = round((colour[i] * a + under) / out_a) if out_a > 0 else 0
                p[3] = round(out_a * 255)

    def ellipse(self, cx, cy, rx, ry, colour, angle=0.0):
        """An ellipse, turned by `angle` radians (clockwise, y down) about its centre."""
        c, s = math.cos(angle), math.sin(angle)

        def distance(x, y):
            dx, dy = x - cx, y - cy
            u, v = dx * c + dy * s, -dx * s + dy * c
            return (math.hypot(u / rx, v / ry) - 1.0) * min(rx, ry)

        r = max(rx, ry)
        self.paint((cx - r, cy - r, cx + r, cy + r), distance, colour)

    def circle(self, cx, cy, r, colour):
        self.ellipse(cx, cy, r, r, colour)

    def triangle(self, points, colour):
        """A triangle whose points run clockwise (y down)."""
        edges = []
        for (ax, ay), (bx, by) in zip(points, points[1:] + points[:1]):
            length = math.hypot(bx - ax, by - ay)
            edges.append((ax, ay, (by - ay) / length, -(bx - ax) / length))

        def distance(x, y):
            return max((x - ax) * nx + (y - ay) * ny for ax, ay, nx, ny in edges)

        xs, ys = [p[0] for p in points], [p[1] for p in points]
        self.paint((min(xs), min(ys), max(xs), max(ys)), distance, colour)

    def png(self):
        raw = bytearray()
        for row in self.pixels:
            raw.append(0)
            for p in row:
                raw.extend(p)

        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 6, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) +
                chunk(b"IEND", b""))
