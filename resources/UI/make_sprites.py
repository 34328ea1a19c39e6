#!/usr/bin/env python3
"""Writes the player's UI sprites beside this script: ring.png (the radial dwell ring, an
annulus) and dot.png (the gaze reticle, a disc with a dark rim). White with alpha, so a
UiImage's colour tints them. Standard library only."""
import math
import pathlib
import struct
import zlib


def png(path, size, alpha_rgb):
    rows = []
    for y in range(size):
        row = bytearray([0])
        for x in range(size):
            r = math.hypot(x + 0.5 - size / 2, y + 0.5 - size / 2) / (size / 2)
            a, v = alpha_rgb(r)
            row += bytes([v, v, v, max(0, min(255, int(round(a * 255))))])
        rows.append(bytes(row))
    raw = zlib.compress(b"".join(rows), 9)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", raw) + chunk(b"IEND", b"")
    pathlib.Path(path).write_bytes(data)


def edge(d, width):
    """1 inside, 0 outside, a soft step `width` wide around d = 0."""
    return max(0.0, min(1.0, 0.5 - d / width))


def ring(r):
    return min(edge(r - 0.97, 0.03), edge(0.72 - r, 0.03)), 255


def dot(r):
    return edge(r - 0.95, 0.06), (255 if r < 0.62 else 40)


here = pathlib.Path(__file__).resolve().parent
png(here / "ring.png", 128, ring)
png(here / "dot.png", 32, dot)
