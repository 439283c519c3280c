#!/usr/bin/python3
"""Draws the product mark, the program's 256 x 256 RGBA picture (editor-app/data/icon.png): a dark rounded
square holding an accent-coloured peak over a light dot. The window's icon and the mark in the menu bar are
this picture. Edges are smoothed by 4 x 4 samples per pixel; the output is a plain PNG written with zlib.

    /usr/bin/python3 tools/brand_mark/brand_mark_gen.py editor-app/data/icon.png
"""
import struct
import sys
import zlib

SIZE = 256
SAMPLES = 4
DARK = (47, 47, 47)
ACCENT = (240, 166, 58)
LIGHT = (230, 230, 230)


def in_rounded_square(x, y, x0=8.0, y0=8.0, x1=248.0, y1=248.0, r=40.0):
    if not (x0 <= x <= x1 and y0 <= y <= y1):
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def in_triangle(x, y, apex, left, right):
    def side(a, b):
        return (b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0])
    s1, s2, s3 = side(apex, left), side(left, right), side(right, apex)
    return (s1 >= 0 and s2 >= 0 and s3 >= 0) or (s1 <= 0 and s2 <= 0 and s3 <= 0)


def in_peak(x, y):
    outer = in_triangle(x, y, (128.0, 58.0), (56.0, 196.0), (200.0, 196.0))
    inner = in_triangle(x, y, (128.0, 124.0), (100.0, 197.0), (156.0, 197.0))
    return outer and not inner


def in_dot(x, y):
    return (x - 128.0) ** 2 + (y - 170.0) ** 2 <= 20.0 ** 2


def sample(x, y):
    """Colour and coverage of one sample: the topmost shape that holds it."""
    if not in_rounded_square(x, y):
        return None
    if in_dot(x, y):
        return LIGHT
    if in_peak(x, y):
        return ACCENT
    return DARK


def pixel(px, py):
    acc = [0.0, 0.0, 0.0]
    covered = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            c = sample(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES)
            if c is None:
                continue
            covered += 1
            for i in range(3):
                acc[i] += c[i]
    if covered == 0:
        return (0, 0, 0, 0)
    alpha = covered / (SAMPLES * SAMPLES)
    return tuple(int(a / covered + 0.5) for a in acc) + (int(alpha * 255 + 0.5),)


def png(rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    raw = b"".join(b"\x00" + bytes(v for p in row for v in p) for row in rows)
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: brand_mark_gen.py OUTPUT.png")
    rows = [[pixel(x, y) for x in range(SIZE)] for y in range(SIZE)]
    with open(sys.argv[1], "wb") as f:
        f.write(png(rows))


if __name__ == "__main__":
    main()
