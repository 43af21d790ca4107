#!/usr/bin/python3
"""Draws the tray program's images: qalvo.ico (disconnected), qalvo_hr.ico
(connected) and the logo qalvo3.png. Usage: make_icons.py <output folder>"""
import math
import struct
import sys
import zlib


def ring(size, fill, inner=(255, 255, 255, 255)):
    """A filled disc with a light ring and a short tail: a plain 'Q' mark."""
    pixels = []
    c = (size - 1) / 2.0
    outer_r = size / 2.0
    ring_r = size * 0.30
    width = max(1.0, size * 0.09)
    for y in range(size):
        row = []
        for x in range(size):
            d = math.hypot(x - c, y - c)
            px = (0, 0, 0, 0)
            if d <= outer_r:
                px = fill
                on_ring = abs(d - ring_r) <= width
                # tail toward the lower right
                tx, ty = x - c, y - c
                on_tail = tx > 0 and ty > 0 and abs(tx - ty) <= width and ring_r * 0.6 <= d <= ring_r * 1.6
                if on_ring or on_tail:
                    px = inner
            row.append(px)
        pixels.append(row)
    return pixels


def png(pixels):
    size_y = len(pixels)
    size_x = len(pixels[0])
    raw = b"".join(b"\x00" + b"".join(bytes(p) for p in row) for row in pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size_x, size_y, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico(pixels):
    """One 32-bit BMP image with its AND mask, bottom row first."""
    n = len(pixels)
    header = struct.pack("<IiiHHIIiiII", 40, n, n * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    xor = b"".join(bytes((p[2], p[1], p[0], p[3])) for row in reversed(pixels) for p in row)
    mask_row = ((n + 31) // 32) * 4
    mask = b""
    for row in reversed(pixels):
        bits = bytearray(mask_row)
        for x, p in enumerate(row):
            if p[3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bytes(bits)
    image = header + xor + mask
    directory = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", n, n, 0, 0, 1, 32, len(image), 22)
    return directory + image


def main():
    out = sys.argv[1]
    blue = (30, 80, 170, 255)
    green = (20, 150, 60, 255)
    with open(out + "/qalvo.ico", "wb") as f:
        f.write(ico(ring(16, blue)))
    with open(out + "/qalvo_hr.ico", "wb") as f:
        f.write(ico(ring(16, green)))
    with open(out + "/qalvo3.png", "wb") as f:
        f.write(png(ring(64, blue)))


if __name__ == "__main__":
    main()
