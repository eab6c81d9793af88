#!/usr/bin/env python3
"""png_diff.py A.png B.png [--tolerance N] [--max-share F]: compares two 8-bit PNG files (RGB or
RGBA, as the render tool writes them) pixel by pixel. Exits 0 when they have the same size and
no channel differs by more than N (default 0), or when fewer than F (a share, default 0) of the
pixels do; prints the largest difference and how many pixels differ."""
import struct
import sys
import zlib


def read_png(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path}: not a PNG file")
    at, idat, width, height, channels = 8, b"", 0, 0, 0
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        at += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or interlace or colour not in (2, 6):
                raise ValueError(f"{path}: only 8-bit RGB or RGBA without interlace")
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, prev = [], bytearray(stride)
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = prev[i]
            c = prev[i - channels] if i >= channels else 0
            if f == 1:
                line[i] = (line[i] + a) & 0xFF
            elif f == 2:
                line[i] = (line[i] + b) & 0xFF
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append(line)
        prev = line
    return width, height, channels, rows


def main(argv):
    tolerance, share, files = 0, 0.0, []
    i = 0
    while i < len(argv):
        if argv[i] == "--tolerance":
            tolerance = int(argv[i + 1]); i += 2
        elif argv[i] == "--max-share":
            share = float(argv[i + 1]); i += 2
        else:
            files.append(argv[i]); i += 1
    (wa, ha, ca, a), (wb, hb, cb, b) = read_png(files[0]), read_png(files[1])
    if (wa, ha) != (wb, hb):
        print(f"sizes differ: {wa}x{ha} and {wb}x{hb}")
        return 1
    largest, differing = 0, 0
    for ra, rb in zip(a, b):
        for x in range(wa):
            d = max(abs(ra[x * ca + k] - rb[x * cb + k]) for k in range(3))
            largest = max(largest, d)
            differing += d > tolerance
    total = wa * ha
    print(f"largest difference {largest}; {differing} of {total} pixels differ by more than {tolerance}")
    return 0 if differing <= share * total else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
