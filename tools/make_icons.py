#!/usr/bin/env python3
"""Draws the application icon (a message bubble on a rounded tile) and writes config/icons/:
32x32.png, 128x128.png, 128x128@2x.png, icon.icns and icon.ico. The .ico starts with a 32x32
32-bit DIB image, which the build reads as the default window icon. Standard library only."""
import os
import struct
import sys
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "config", "icons")


def inside_round_rect(x, y, x0, y0, x1, y1, r):
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def sample(u, v):
    """Colour (r, g, b, a) of the unit-square point (u, v), v pointing down."""
    if not inside_round_rect(u, v, 0.04, 0.04, 0.96, 0.96, 0.2):
        return (0, 0, 0, 0)
    t = (u + v) / 2
    bg = (int(22 + 30 * t), int(119 + 60 * t), int(210 - 40 * t), 255)
    # The bubble: a rounded rectangle with a tail at its lower left.
    in_bubble = inside_round_rect(u, v, 0.2, 0.24, 0.8, 0.66, 0.12)
    in_tail = 0.3 <= u <= 0.46 and 0.6 <= v <= 0.8 and (u - 0.3) >= (v - 0.6) * 0.8 - 0.0 and u <= 0.46 - (v - 0.6) * 0.8
    if in_bubble or in_tail:
        for dx in (0.36, 0.5, 0.64):
            if (u - dx) ** 2 + (v - 0.45) ** 2 <= 0.045 ** 2:
                return bg
        return (255, 255, 255, 255)
    return bg


def render(size, ss=4):
    pixels = []
    for y in range(size):
        row = []
        for x in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(ss):
                for sx in range(ss):
                    c = sample((x + (sx + 0.5) / ss) / size, (y + (sy + 0.5) / ss) / size)
                    a = c[3]
                    acc[0] += c[0] * a
                    acc[1] += c[1] * a
                    acc[2] += c[2] * a
                    acc[3] += a
            n = ss * ss
            a = acc[3] / n
            if acc[3]:
                row.append((round(acc[0] / acc[3]), round(acc[1] / acc[3]), round(acc[2] / acc[3]), round(a)))
            else:
                row.append((0, 0, 0, 0))
        pixels.append(row)
    return pixels


def png(pixels):
    size = len(pixels)
    raw = b"".join(b"\x00" + bytes(v for p in row for v in p) for row in pixels)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def dib(pixels):
    size = len(pixels)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    xor = b"".join(bytes((p[2], p[1], p[0], p[3])) for row in reversed(pixels) for p in row)
    mask_row = ((size + 31) // 32) * 4
    return header + xor + b"\x00" * (mask_row * size)


def ico(images):
    """images: list of (size, bytes)."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    body = b""
    for size, data in images:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset + len(body))
        body += data
    return out + body


def icns(entries):
    body = b"".join(kind + struct.pack(">I", len(data) + 8) + data for kind, data in entries)
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def main():
    os.makedirs(OUT, exist_ok=True)
    sizes = {s: render(s) for s in (16, 24, 32, 48, 64, 128, 256)}
    files = {
        "32x32.png": png(sizes[32]),
        "128x128.png": png(sizes[128]),
        "128x128@2x.png": png(sizes[256]),
        "icon.ico": ico([(32, dib(sizes[32]))] + [(s, png(sizes[s])) for s in (16, 24, 48, 64, 256)]),
        "icon.icns": icns([(b"icp4", png(sizes[16])), (b"icp5", png(sizes[32])), (b"ic07", png(sizes[128])),
                           (b"ic08", png(sizes[256]))]),
    }
    for name, data in files.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
    print("wrote", ", ".join(files), "to", os.path.normpath(OUT), file=sys.stderr)


if __name__ == "__main__":
    main()
