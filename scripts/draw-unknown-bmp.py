#!/usr/bin/env python3
"""Draws the address book's picture of a correspondent without a photo: a grey silhouette of
head and shoulders on a pale blue ground, 97 x 121 pixels, as a 24-bit BMP file.

Usage: draw-unknown-bmp.py OUTPUT.bmp
"""
import struct
import sys

W, H = 97, 121
BACK = (236, 226, 206)      # blue, green, red: a pale blue
FIGURE = (150, 140, 132)
EDGE = (110, 100, 94)


def pixel(x, y):
    # Head: a circle; shoulders: the upper half of a wide ellipse at the bottom.
    hx, hy, hr = 48, 44, 22
    d_head = (x - hx) ** 2 + (y - hy) ** 2
    sx, sy, a, b = 48, 121, 44, 46
    d_body = ((x - sx) / a) ** 2 + ((y - sy) / b) ** 2
    if d_head <= hr * hr or d_body <= 1.0:
        edge = d_head > (hr - 2) ** 2 and d_body > 0.9
        return EDGE if edge else FIGURE
    return BACK


def main():
    row_size = (W * 3 + 3) // 4 * 4
    rows = []
    for y in range(H - 1, -1, -1):   # bottom row first
        row = bytearray()
        for x in range(W):
            row += bytes(pixel(x, y))
        row += bytes(row_size - len(row))
        rows.append(bytes(row))
    data = b"".join(rows)
    header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(data), 0, 0, 14 + 40)
    info = struct.pack("<IiiHHIIiiII", 40, W, H, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(sys.argv[1], "wb") as f:
        f.write(header + info + data)


if __name__ == "__main__":
    main()
