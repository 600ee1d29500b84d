#!/usr/bin/env python3
"""Draws the three pictures of the transfer wizard as 137 x 137 24-bit BMP files.

  Step1.bmp  device switched off, RS-232 cable being plugged in between the PC and the device
  Step2.bmp  power switch slid to ON, lamp lit, cable connected
  Step3.bmp  power switched off, cable pulled out of the device

Shapes are drawn at four times the size and averaged down, which smooths edges.
Usage: python3 make_step_pictures.py [output folder]   (default: the folder of this script)
Standard library only.
"""

import math
import os
import struct
import sys

SIZE = 137
SS = 4  # supersampling factor
W = SIZE * SS

WHITE = (255, 255, 255)
BACKGROUND = (250, 250, 246)
OUTLINE = (55, 55, 60)
BODY = (226, 222, 206)
PANEL = (240, 237, 226)
BEZEL = (72, 78, 90)
SCREEN = (70, 140, 215)
SCREEN_HI = (120, 180, 235)
CABLE = (45, 45, 50)
PLUG = (160, 162, 172)
PORT = (40, 40, 45)
LAMP_OFF = (120, 120, 120)
LAMP_ON = (40, 215, 60)
GLOW = (175, 240, 180)
ACTION = (235, 120, 0)
RED = (205, 35, 35)
GREEN = (30, 150, 55)
TRACK = (85, 85, 90)
KNOB = (250, 250, 250)

# 5 x 7 glyphs, one string per row, "#" = ink.
GLYPHS = {
    "O": [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "N": ["#...#", "##..#", "#.#.#", "#.#.#", "#..##", "#...#", "#...#"],
    "F": ["#####", "#....", "#....", "####.", "#....", "#....", "#...."],
    "P": ["####.", "#...#", "#...#", "####.", "#....", "#....", "#...."],
    "C": [".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."],
}


class Canvas:
    def __init__(self, color, shift_up=0.0):
        self.px = bytearray(bytes(color) * (W * W))
        self.oy = shift_up  # the scene is drawn this much higher than its coordinates say

    def _span(self, x0, y0, x1, y1):
        y0 -= self.oy
        y1 -= self.oy
        a = max(0, int(x0 * SS) - 1), max(0, int(y0 * SS) - 1)
        b = min(W, int(x1 * SS) + 2), min(W, int(y1 * SS) + 2)
        return a[0], a[1], b[0], b[1]

    def _fill(self, bbox, inside, color):
        """Paints every sub-pixel whose centre (in picture coordinates) passes inside(x, y)."""
        sx0, sy0, sx1, sy1 = self._span(*bbox)
        c = bytes(color)
        for sy in range(sy0, sy1):
            y = (sy + 0.5) / SS + self.oy
            row = sy * W
            for sx in range(sx0, sx1):
                if inside((sx + 0.5) / SS, y):
                    i = (row + sx) * 3
                    self.px[i:i + 3] = c

    def rect(self, x0, y0, x1, y1, color, radius=0.0):
        def inside(x, y):
            if not (x0 <= x <= x1 and y0 <= y <= y1):
                return False
            if radius <= 0:
                return True
            cx = min(max(x, x0 + radius), x1 - radius)
            cy = min(max(y, y0 + radius), y1 - radius)
            return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius
        self._fill((x0, y0, x1, y1), inside, color)

    def framed_rect(self, x0, y0, x1, y1, fill, line=OUTLINE, width=1.5, radius=0.0):
        self.rect(x0, y0, x1, y1, line, radius)
        self.rect(x0 + width, y0 + width, x1 - width, y1 - width, fill,
                  max(0.0, radius - width))

    def circle(self, cx, cy, r, color):
        self._fill((cx - r, cy - r, cx + r, cy + r),
                   lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r, color)

    def line(self, ax, ay, bx, by, width, color):
        """A line with round ends."""
        h = width / 2.0
        dx, dy = bx - ax, by - ay
        ll = dx * dx + dy * dy or 1e-9

        def inside(x, y):
            t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / ll))
            px, py = ax + t * dx - x, ay + t * dy - y
            return px * px + py * py <= h * h
        self._fill((min(ax, bx) - h, min(ay, by) - h, max(ax, bx) + h, max(ay, by) + h),
                   inside, color)

    def polyline(self, points, width, color):
        for (ax, ay), (bx, by) in zip(points, points[1:]):
            self.line(ax, ay, bx, by, width, color)

    def polygon(self, points, color):
        xs = [p[0] for p in points]
        ys = [p[1] for p in points]

        def inside(x, y):
            hit = False
            j = len(points) - 1
            for i in range(len(points)):
                xi, yi = points[i]
                xj, yj = points[j]
                if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                    hit = not hit
                j = i
            return hit
        self._fill((min(xs), min(ys), max(xs), max(ys)), inside, color)

    def arrow(self, ax, ay, bx, by, color, width=4.0, head=9.0):
        """An arrow from (ax, ay) to the tip (bx, by)."""
        dx, dy = bx - ax, by - ay
        n = (dx * dx + dy * dy) ** 0.5
        ux, uy = dx / n, dy / n
        baseX, baseY = bx - ux * head, by - uy * head
        self.line(ax, ay, baseX + ux, baseY + uy, width, color)
        hw = head * 0.62
        self.polygon([(bx, by), (baseX - uy * hw, baseY + ux * hw),
                      (baseX + uy * hw, baseY - ux * hw)], color)

    def text(self, x, y, s, scale, color):
        for k, ch in enumerate(s):
            g = GLYPHS[ch]
            gx = x + k * 6 * scale
            for r, bits in enumerate(g):
                for c, b in enumerate(bits):
                    if b == "#":
                        self.rect(gx + c * scale, y + r * scale,
                                  gx + (c + 1) * scale, y + (r + 1) * scale, color)

    def text_width(self, s, scale):
        return (6 * len(s) - 1) * scale

    def downsample(self):
        out = []
        n = SS * SS
        for y in range(SIZE):
            row = []
            for x in range(SIZE):
                r = g = b = 0
                for sy in range(y * SS, y * SS + SS):
                    base = (sy * W + x * SS) * 3
                    for k in range(SS):
                        i = base + k * 3
                        r += self.px[i]
                        g += self.px[i + 1]
                        b += self.px[i + 2]
                row.append(((r + n // 2) // n, (g + n // 2) // n, (b + n // 2) // n))
            out.append(row)
        return out


def bmp_bytes(rows):
    """24-bit uncompressed BMP, bottom-up, rows padded to four bytes."""
    h = len(rows)
    w = len(rows[0])
    stride = (w * 3 + 3) & ~3
    data = bytearray()
    for row in reversed(rows):
        for r, g, b in row:
            data += bytes((b, g, r))
        data += b"\0" * (stride - w * 3)
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    return header + info + bytes(data)


# --------------------------------------------------------------------------------------------
# The scene
# --------------------------------------------------------------------------------------------
DEV = (84, 34, 132, 108)     # device box
PORT_Y = 88                  # height of the serial port on the device's left side
SWITCH = (102, 72, 114, 102)  # slide track of the power switch
LAMP = (108, 52)


def draw_pc(cv):
    # Monitor with "PC" on its screen, stand and keyboard.
    cv.framed_rect(3, 18, 53, 60, BEZEL, OUTLINE, 1.5, 4)
    cv.rect(8, 23, 48, 53, SCREEN, 1.5)
    cv.polygon([(8, 23), (27, 23), (8, 40)], SCREEN_HI)
    label = "PC"
    tw = cv.text_width(label, 2)
    cv.text(28 - tw / 2, 31, label, 2, WHITE)
    cv.rect(23, 60, 33, 67, BEZEL)
    cv.framed_rect(13, 66, 43, 71, BEZEL, OUTLINE, 1.0, 1.5)
    cv.framed_rect(3, 76, 53, 88, (200, 202, 210), OUTLINE, 1.5, 2.5)
    for r in range(2):
        for k in range(6):
            x = 7 + k * 7.5
            y = 79 + r * 4
            cv.rect(x, y, x + 5, y + 2.6, (120, 124, 135))


def draw_device(cv, power_on):
    x0, y0, x1, y1 = DEV
    cv.framed_rect(x0, y0, x1, y1, BODY, OUTLINE, 2.0, 5)
    cv.framed_rect(x0 + 8, y0 + 8, x1 - 8, y1 - 8, PANEL, (150, 146, 132), 1.0, 3)
    # Serial port on the left side.
    cv.rect(x0 - 4, PORT_Y - 7, x0 + 1, PORT_Y + 7, PORT, 1)
    # Indicator lamp.
    lx, ly = LAMP
    if power_on:
        for k in range(8):
            a = k * math.pi / 4
            cv.line(lx + math.cos(a) * 9.5, ly + math.sin(a) * 9.5,
                    lx + math.cos(a) * 13.5, ly + math.sin(a) * 13.5, 2.0, LAMP_ON)
        cv.circle(lx, ly, 8, GLOW)
        cv.circle(lx, ly, 6, LAMP_ON)
        cv.circle(lx - 2, ly - 2, 1.8, (220, 255, 220))
    else:
        cv.circle(lx, ly, 6.8, OUTLINE)
        cv.circle(lx, ly, 5.5, LAMP_OFF)
        cv.circle(lx - 2, ly - 2, 1.5, (170, 170, 170))
    # Power switch: a slide with the knob up for ON and down for OFF.
    sx0, sy0, sx1, sy1 = SWITCH
    cv.framed_rect(sx0, sy0, sx1, sy1, TRACK, OUTLINE, 1.2, 3)
    ky = sy0 + 2 if power_on else sy1 - 15
    cv.framed_rect(sx0 + 1.5, ky, sx1 - 1.5, ky + 13, KNOB, OUTLINE, 1.2, 2)
    for k in range(3):
        cv.rect(sx0 + 3.5, ky + 3.5 + k * 2.6, sx1 - 3.5, ky + 4.5 + k * 2.6, (150, 150, 150))


def draw_badge(cv, power_on):
    label = "ON" if power_on else "OFF"
    color = GREEN if power_on else RED
    cx = (DEV[0] + DEV[2]) / 2
    tw = cv.text_width(label, 2)
    cv.rect(cx - tw / 2 - 6, 113, cx + tw / 2 + 6, 133, color, 4)
    cv.text(cx - tw / 2, 116, label, 2, WHITE)


def draw_cable(cv, plug_gap):
    """Cable from the PC to the plug; plug_gap = distance of the plug from the device port."""
    px1 = DEV[0] - 4 - plug_gap      # plug front edge
    px0 = px1 - 12                   # plug back edge
    cv.polyline([(52, 46), (54, 46), (56, 48), (56, PORT_Y - 3), (59, PORT_Y), (px0, PORT_Y)],
                3.2, CABLE)
    # D-sub style plug: metal shell narrowing towards the device.
    cv.polygon([(px0, PORT_Y - 8), (px1 - 2, PORT_Y - 6), (px1 - 2, PORT_Y + 6),
                (px0, PORT_Y + 8)], OUTLINE)
    cv.polygon([(px0 + 1.2, PORT_Y - 6.6), (px1 - 3.2, PORT_Y - 5), (px1 - 3.2, PORT_Y + 5),
                (px0 + 1.2, PORT_Y + 6.6)], PLUG)
    cv.rect(px1 - 2.5, PORT_Y - 4, px1, PORT_Y + 4, OUTLINE)


def picture(step):
    cv = Canvas(BACKGROUND, 7)
    on = step == 2
    draw_pc(cv)
    draw_device(cv, on)
    if step == 3:
        draw_cable(cv, 9)
        # Pulling the plug out, away from the device.
        cv.arrow(80, PORT_Y + 16, 58, PORT_Y + 16, ACTION)
    else:
        draw_cable(cv, 0)
    if step == 1:
        # Pushing the plug in.
        cv.arrow(58, PORT_Y + 16, 80, PORT_Y + 16, ACTION)
    sx0, sy0, sx1, sy1 = SWITCH
    if on:
        cv.arrow(123, sy1 - 2, 123, sy0 - 2, ACTION, 3.5, 8)   # slide up to ON
    else:
        cv.arrow(123, sy0 + 2, 123, sy1 + 2, ACTION, 3.5, 8)   # slide down to OFF
    draw_badge(cv, on)
    return cv.downsample()


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else here
    for step in (1, 2, 3):
        path = os.path.join(out, "Step%d.bmp" % step)
        data = bmp_bytes(picture(step))
        with open(path, "wb") as f:
            f.write(data)
        print("wrote %s (%d bytes)" % (path, len(data)))


if __name__ == "__main__":
    main()
