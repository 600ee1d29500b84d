#!/usr/bin/env python3
"""Draws the application icon kv500.png (128 x 128, RGBA): the device box under its red alarm
lamp, on a blue tile.

Shapes are drawn at four times the size and averaged down, which smooths edges.
Usage: python3 make_icon.py [output folder]   (default: the folder of this script)
Standard library only.
"""

import math
import os
import struct
import sys
import zlib

SIZE = 128
SS = 4

TILE = (28, 78, 150, 255)
TILE_EDGE = (16, 48, 100, 255)
BODY = (238, 234, 218, 255)
OUTLINE = (50, 50, 56, 255)
PANEL = (70, 140, 215, 255)
LAMP = (225, 40, 35, 255)
LAMP_HI = (255, 150, 140, 255)
RAY = (255, 205, 40, 255)
DOT_ON = (40, 215, 60, 255)
DOT_OFF = (120, 120, 120, 255)


def rounded_rect(x, y, x0, y0, x1, y1, r):
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r and x0 <= x <= x1 and y0 <= y <= y1


def colour_at(x, y):
    """Colour of the point (x, y) in icon pixels, or None outside the tile."""
    if not rounded_rect(x, y, 2, 2, 126, 126, 22):
        return None
    c = TILE if rounded_rect(x, y, 6, 6, 122, 122, 18) else TILE_EDGE
    # rays of the lamp
    dx, dy = x - 64, y - 40
    d = math.hypot(dx, dy)
    if 22 <= d <= 34 and dy < 6:
        a = math.degrees(math.atan2(-dy, dx))
        if any(abs(a - r) < 6 for r in (0, 30, 60, 90, 120, 150, 180)):
            c = RAY
    # lamp dome with its highlight
    if d <= 17 and dy <= 6:
        c = LAMP_HI if math.hypot(x - 58, y - 33) <= 5 else LAMP
    if rounded_rect(x, y, 42, 44, 86, 52, 2):
        c = OUTLINE
    # device box with its panel and four input lamps
    if rounded_rect(x, y, 18, 52, 110, 112, 8):
        c = OUTLINE
    if rounded_rect(x, y, 22, 56, 106, 108, 6):
        c = BODY
    if rounded_rect(x, y, 30, 63, 98, 82, 3):
        c = PANEL
    for i in range(4):
        if math.hypot(x - (38 + i * 17.3), y - 96) <= 5:
            c = DOT_ON if i == 0 else DOT_OFF
    return c


def render():
    rows = []
    for py in range(SIZE):
        row = bytearray([0])  # filter: none
        for px in range(SIZE):
            acc = [0, 0, 0, 0]
            for sy in range(SS):
                for sx in range(SS):
                    c = colour_at(px + (sx + 0.5) / SS, py + (sy + 0.5) / SS)
                    if c is None:
                        continue
                    for k in range(3):
                        acc[k] += c[k] * c[3]
                    acc[3] += c[3]
            n = SS * SS
            alpha = acc[3] / n
            if acc[3]:
                row += bytes(round(acc[k] / acc[3]) for k in range(3))
            else:
                row += b"\0\0\0"
            row.append(round(alpha))
        rows.append(bytes(row))
    return b"".join(rows)


def png(data):
    def chunk(kind, payload):
        return (struct.pack(">I", len(payload)) + kind + payload +
                struct.pack(">I", zlib.crc32(kind + payload) & 0xFFFFFFFF))
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(data, 9)) + chunk(b"IEND", b""))


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(folder, "kv500.png"), "wb") as f:
        f.write(png(render()))


if __name__ == "__main__":
    main()
