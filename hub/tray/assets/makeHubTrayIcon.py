#!/usr/bin/env python3
"""Draws hubTrayIcon.png: the hub's status-item icon, a grey drawing on a transparent
1024 x 1024 canvas (three port sockets joined to one hub). The status item uses it as a
template image, so only its shape counts. Run once; the PNG is kept in the repository."""

import math
import struct
import zlib

SIZE = 1024
GREY = (0x7E, 0x7E, 0x7E)


def rounded_rect_distance(x, y, left, top, right, bottom, radius):
    cx, cy = (left + right) / 2, (top + bottom) / 2
    hx, hy = (right - left) / 2 - radius, (bottom - top) / 2 - radius
    dx, dy = abs(x - cx) - hx, abs(y - cy) - hy
    outside = math.hypot(max(dx, 0), max(dy, 0))
    return outside + min(max(dx, dy), 0) - radius


def segment_distance(x, y, ax, ay, bx, by):
    px, py, vx, vy = x - ax, y - ay, bx - ax, by - ay
    t = max(0.0, min(1.0, (px * vx + py * vy) / (vx * vx + vy * vy)))
    return math.hypot(px - vx * t, py - vy * t)


SOCKETS = [(330, 620), (512, 620), (694, 620)]


def coverage_distance(x, y):
    # Frame: a rounded ring that fills (82, 82)-(941, 941).
    frame = abs(rounded_rect_distance(x, y, 118, 118, 905, 905, 154)) - 36
    shapes = [frame]
    for sx, sy in SOCKETS:
        shapes.append(math.hypot(x - sx, y - sy) - 62)
        shapes.append(segment_distance(x, y, sx, sy, 512, 330) - 22)
    shapes.append(math.hypot(x - 512, y - 330) - 78)
    return min(shapes)


def main():
    rows = []
    for y in range(SIZE):
        row = bytearray([0])
        for x in range(SIZE):
            d = coverage_distance(x + 0.5, y + 0.5)
            alpha = int(round(255 * max(0.0, min(1.0, 0.5 - d))))
            row += bytes(GREY) + bytes([alpha]) if alpha else b"\0\0\0\0"
        rows.append(bytes(row))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    png += chunk(b"sRGB", b"\0")
    png += chunk(b"IDAT", zlib.compress(b"".join(rows), 9))
    png += chunk(b"IEND", b"")

    with open("hubTrayIcon.png", "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main()
