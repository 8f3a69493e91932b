#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 Brackenlow
"""Cuts a rectangle out of a PNG the program wrote (8-bit RGB), optionally blown up by whole
pixels, so frames of different sizes can be compared side by side at one scale:

    python3 tools/crop.py IN.png X Y W H OUT.png [ZOOM]

Only the standard library: rows are inflated and unfiltered (all five PNG filters) up to the
last row of the rectangle.
"""
import struct
import sys
import zlib


def read_png(path):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    at, idat, head = 8, [], None
    while at < len(data):
        n, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + n]
        if kind == b"IHDR":
            head = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat.append(body)
        at += 12 + n
    w, h, depth, colour, _, _, interlace = head
    assert depth == 8 and colour in (2, 6) and interlace == 0, "8-bit RGB or RGBA, not interlaced"
    return w, h, 3 if colour == 2 else 4, zlib.decompressobj().decompress(b"".join(idat))


def rows(w, bpp, raw, last):
    stride = w * bpp
    prev = bytearray(stride)
    for y in range(last + 1):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        yield line
        prev = line


def write_png(path, w, h, pixels):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    raw = b"".join(b"\0" + bytes(pixels[y * w * 3:(y + 1) * w * 3]) for y in range(h))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def main():
    src, x, y, w, h, out = sys.argv[1], *map(int, sys.argv[2:6]), sys.argv[6]
    zoom = int(sys.argv[7]) if len(sys.argv) > 7 else 1
    iw, ih, bpp, raw = read_png(src)
    assert 0 <= x and 0 <= y and x + w <= iw and y + h <= ih, "the rectangle leaves the image"
    px = bytearray()
    for j, line in enumerate(rows(iw, bpp, raw, y + h - 1)):
        if j < y:
            continue
        cut = bytearray()
        for i in range(x, x + w):
            cut += line[i * bpp:i * bpp + 3] * zoom
        px += cut * zoom
    write_png(out, w * zoom, h * zoom, px)


if __name__ == "__main__":
    main()
