#!/usr/bin/env python3
"""Writes a small layered PSD with very many small layers (by default 10,000 layers of 8 x 8 pixels on a
64 x 64 RGB canvas, about 3.4 MB): the shape of file that stresses per-layer costs of opening and showing a
document rather than its pixel count. Layers are uncompressed 8-bit RGBA at spread positions with varied
colours and alpha; the merged image is their composite over white, so other readers show the same picture.

Usage: many_layers_psd.py OUT.psd [--layers N] [--size S] [--layer-side L]
"""
import argparse
import struct
import sys


def layer_pixels(i, side):
    """Colour and alpha planes (bytes, row-major side x side) of layer i; deterministic."""
    h = (i * 2654435761) & 0xFFFFFFFF
    r, g, b = h & 0xFF, (h >> 8) & 0xFF, (h >> 16) & 0xFF
    planes = [bytearray(side * side) for _ in range(4)]
    for y in range(side):
        for x in range(side):
            k = y * side + x
            planes[0][k] = (r + 9 * x) & 0xFF
            planes[1][k] = (g + 7 * y) & 0xFF
            planes[2][k] = b
            # A soft edge: opaque in the middle, fading to the rim.
            edge = min(x, y, side - 1 - x, side - 1 - y)
            planes[3][k] = min(255, 64 + 64 * edge)
    return planes


def layer_rect(i, size, side):
    """Top, left, bottom, right of layer i, spread over the canvas (always fully inside it)."""
    span = size - side + 1
    h = (i * 40503 + 7) & 0xFFFF
    top, left = (h // span) % span, h % span
    return top, left, top + side, left + side


def write(path, layers, size, side):
    records = bytearray()
    channel_data = bytearray()
    merged = [[255.0] * (size * size) for _ in range(3)]
    for i in range(layers):
        top, left, bottom, right = layer_rect(i, size, side)
        planes = layer_pixels(i, side)
        records += struct.pack(">iiiiH", top, left, bottom, right, 4)
        for cid in (-1, 0, 1, 2):
            records += struct.pack(">hI", cid, 2 + side * side)
        records += b"8BIMnorm" + struct.pack(">BBBB", 255, 0, 0, 0)
        name = ("L%d" % (i + 1)).encode("latin-1")
        pascal = bytes([len(name)]) + name
        pascal += b"\0" * ((4 - len(pascal) % 4) % 4)
        extra = struct.pack(">II", 0, 0) + pascal
        records += struct.pack(">I", len(extra)) + extra
        for plane in (planes[3], planes[0], planes[1], planes[2]):
            channel_data += struct.pack(">H", 0) + plane
        # The merged image: each layer over what lies below, straight alpha over an opaque white ground.
        for y in range(side):
            row = (top + y) * size + left
            for x in range(side):
                a = planes[3][y * side + x] / 255.0
                k = row + x
                for c in range(3):
                    merged[c][k] = planes[c][y * side + x] * a + merged[c][k] * (1.0 - a)
    info = struct.pack(">h", layers) + records + channel_data
    if len(info) % 2:
        info += b"\0"
    layer_and_mask = struct.pack(">I", len(info)) + info + struct.pack(">I", 0)
    with open(path, "wb") as f:
        f.write(b"8BPS" + struct.pack(">H", 1) + b"\0" * 6)
        f.write(struct.pack(">HIIHH", 3, size, size, 8, 3))
        f.write(struct.pack(">I", 0))  # colour mode data
        f.write(struct.pack(">I", 0))  # image resources
        f.write(struct.pack(">I", len(layer_and_mask)) + layer_and_mask)
        f.write(struct.pack(">H", 0))
        for c in range(3):
            f.write(bytes(int(v + 0.5) for v in merged[c]))


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("out")
    p.add_argument("--layers", type=int, default=10000)
    p.add_argument("--size", type=int, default=64)
    p.add_argument("--layer-side", type=int, default=8)
    a = p.parse_args()
    if not (1 <= a.layers <= 32767) or a.layer_side < 1 or a.layer_side > a.size:
        sys.exit("layers must be 1..32767 and the layer side at most the canvas size")
    write(a.out, a.layers, a.size, a.layer_side)


if __name__ == "__main__":
    main()
