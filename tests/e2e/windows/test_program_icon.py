#!/usr/bin/env python3
"""The Windows programs' icon, read from their PE resources as Explorer reads it: icon group 101
with the 16, 24, 32, 48 and 256 pixel images, the 48 pixel one the same pixels as the artwork
(icon48.png), the 256 pixel one a PNG of that size.

usage: test_program_icon.py ICON48_PNG PROGRAM.exe...
"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from png_diff import read_png  # noqa: E402

RT_ICON, RT_GROUP_ICON = 3, 14


class Resources:
    """The resource tree of a PE file: data by (type, id)."""

    def __init__(self, path):
        self.data = open(path, "rb").read()
        pe = struct.unpack_from("<I", self.data, 0x3C)[0]
        if self.data[pe:pe + 4] != b"PE\0\0":
            raise ValueError(f"{path}: not a PE file")
        sections, optional_size = struct.unpack_from("<HxxxxxxxxxxxxH", self.data, pe + 6)
        optional = pe + 24
        magic = struct.unpack_from("<H", self.data, optional)[0]
        directories = optional + (112 if magic == 0x20B else 96)
        self.root = struct.unpack_from("<I", self.data, directories + 2 * 8)[0]
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            size, address, _, raw = struct.unpack_from("<IIII", self.data, table + 40 * i + 8)
            self.sections.append((address, size, raw))
        if not self.root:
            raise ValueError(f"{path}: no resources")

    def offset(self, rva):
        for address, size, raw in self.sections:
            if address <= rva < address + size:
                return raw + rva - address
        raise ValueError(f"RVA {rva:#x} outside every section")

    def entries(self, at):
        """The (id, offset-in-resource-section with its high bit) entries of a directory."""
        base = self.offset(self.root)
        named, ids = struct.unpack_from("<HH", self.data, base + at + 12)
        for i in range(named + ids):
            yield struct.unpack_from("<II", self.data, base + at + 16 + 8 * i)

    def get(self, kind, number):
        base = self.offset(self.root)
        for type_id, type_at in self.entries(0):
            if type_id != kind:
                continue
            for name_id, name_at in self.entries(type_at & 0x7FFFFFFF):
                if name_id != number:
                    continue
                for _, leaf in self.entries(name_at & 0x7FFFFFFF):
                    rva, size = struct.unpack_from("<II", self.data, base + leaf)
                    start = self.offset(rva)
                    return self.data[start:start + size]
        return None


def icon_pixels(image):
    """A 32-bit icon DIB's (width, height, rows of RGBA bytes, top row first)."""
    header, width, height2, _, bits = struct.unpack_from("<IiiHH", image, 0)
    if header != 40 or bits != 32:
        raise ValueError("not a 32-bit icon bitmap")
    height = height2 // 2
    rows = []
    for y in range(height - 1, -1, -1):
        row = bytearray()
        for x in range(width):
            b, g, r, a = image[40 + (y * width + x) * 4:44 + (y * width + x) * 4]
            row += bytes((r, g, b, a))
        rows.append(row)
    return width, height, rows


def check_program(path, artwork):
    failures = []
    resources = Resources(path)
    group = resources.get(RT_GROUP_ICON, 101)
    if group is None:
        return [f"{path}: no icon group 101"]
    _, kind, count = struct.unpack_from("<HHH", group, 0)
    sizes = {}
    for i in range(count):
        width, height, _, _, _, bits, size, number = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
        image = resources.get(RT_ICON, number)
        if image is None or len(image) != size:
            failures.append(f"{path}: icon image {number} is missing or not its stated size")
            continue
        sizes[width or 256] = (bits, image)
    if kind != 1 or sorted(sizes) != [16, 24, 32, 48, 256]:
        failures.append(f"{path}: icon sizes {sorted(sizes)}, wanted 16, 24, 32, 48 and 256")
    if 256 in sizes:
        png = sizes[256][1]
        if png[:8] != b"\x89PNG\r\n\x1a\n" or struct.unpack_from(">II", png, 16) != (256, 256):
            failures.append(f"{path}: the 256 pixel icon is not a 256 x 256 PNG")
    for side in (16, 24, 32, 48):
        if side not in sizes:
            continue
        width, height, rows = icon_pixels(sizes[side][1])
        opaque = sum(row[x * 4 + 3] == 255 for row in rows for x in range(width))
        if (width, height) != (side, side) or opaque < side * side // 2:
            failures.append(f"{path}: the {side} pixel icon is {width} x {height} with {opaque} opaque pixels")
    if 48 in sizes:
        _, _, rows = icon_pixels(sizes[48][1])
        if rows != artwork:
            failures.append(f"{path}: the 48 pixel icon is not the artwork's pixels")
    return failures


def main(argv):
    width, height, channels, artwork = read_png(argv[1])
    if (width, height, channels) != (48, 48, 4):
        print(f"FAIL {argv[1]} is not a 48 x 48 RGBA picture")
        return 1
    failures = []
    for program in argv[2:]:
        found = check_program(program, artwork)
        print(("FAIL " + "; ".join(found)) if found else f"ok   {os.path.basename(program)} carries icon 101")
        failures += found
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
