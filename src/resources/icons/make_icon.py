#!/usr/bin/env python3
"""Draws the station's icon (a touch panel's channel bars with one failing channel)
as PNG files of several sizes and as an SVG, with the standard library only.

    python3 make_icon.py OUTPUT_FOLDER
"""
import struct
import sys
import zlib
from pathlib import Path

# The drawing on a 64 x 64 grid: (x0, y0, x1, y1, rgb), painted in order.
BACKGROUND = (38, 50, 72)
FRAME = (100, 100, 100)
SHAPES = [
    (8, 8, 56, 56, (255, 255, 255)),        # panel face
    (8, 46, 56, 48, (0, 0, 255)),           # lower limit band edge
    (8, 16, 56, 18, (255, 0, 0)),           # upper limit band edge
    (12, 24, 18, 48, (0, 190, 0)),
    (20, 28, 26, 48, (0, 190, 0)),
    (28, 12, 34, 48, (230, 30, 30)),        # the failing channel
    (36, 22, 42, 48, (0, 190, 0)),
    (44, 26, 50, 48, (0, 190, 0)),
    (8, 50, 56, 56, (100, 255, 100)),       # PASS/FAIL footer
]
CORNER = 10  # radius of the rounded background, in grid units


def inside_rounded(x, y):
    """Whether grid point (x, y) lies inside the rounded 64 x 64 square."""
    cx = min(max(x, CORNER), 64 - CORNER)
    cy = min(max(y, CORNER), 64 - CORNER)
    return (x - cx) ** 2 + (y - cy) ** 2 <= CORNER ** 2


def pixel(gx, gy):
    if not inside_rounded(gx, gy):
        return (0, 0, 0, 0)
    colour = BACKGROUND
    for x0, y0, x1, y1, rgb in SHAPES:
        if x0 <= gx < x1 and y0 <= gy < y1:
            colour = rgb
    return colour + (255,)


def png(size):
    """Renders the icon at size x size with 4 x 4 supersampling."""
    rows = []
    samples = 4
    for y in range(size):
        row = bytearray([0])  # filter type 0
        for x in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(samples):
                for sx in range(samples):
                    gx = (x + (sx + 0.5) / samples) * 64 / size
                    gy = (y + (sy + 0.5) / samples) * 64 / size
                    r, g, b, a = pixel(gx, gy)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = samples * samples
            alpha = acc[3] / n
            if acc[3]:
                row += bytes([round(acc[0] / acc[3]), round(acc[1] / acc[3]), round(acc[2] / acc[3]), round(alpha)])
            else:
                row += bytes([0, 0, 0, 0])
        rows.append(bytes(row))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b"")


def svg():
    def rgb(c):
        return "#%02x%02x%02x" % c

    parts = ['<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">',
             f'<rect width="64" height="64" rx="{CORNER}" fill="{rgb(BACKGROUND)}"/>']
    for x0, y0, x1, y1, c in SHAPES:
        parts.append(f'<rect x="{x0}" y="{y0}" width="{x1 - x0}" height="{y1 - y0}" fill="{rgb(c)}"/>')
    parts.append(f'<rect x="8" y="8" width="48" height="48" fill="none" stroke="{rgb(FRAME)}" stroke-width="1"/>')
    parts.append("</svg>\n")
    return "\n".join(parts)


def main():
    out = Path(sys.argv[1] if len(sys.argv) > 1 else ".")
    out.mkdir(parents=True, exist_ok=True)
    for size in (48, 256):
        (out / f"quillometricsmaxi-{size}.png").write_bytes(png(size))
    (out / "quillometricsmaxi.svg").write_text(svg())


if __name__ == "__main__":
    main()
