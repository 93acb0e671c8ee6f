#!/usr/bin/env python3
"""Draws the Kovra program icon and writes it as a Windows .ico (16, 24, 32, 48 and 256 px).

The mark is a white K on a rounded accent square, the K the window's product mark carries too
(scripts/make-logos.py): the K's three strokes are polygons in a 256-unit square.
Each size is drawn on its own at 4x4 samples per pixel, so small sizes stay sharp and the edges
are smooth; nothing but the standard library is used, and the output is the same bytes on every
run, so the committed assets/kovra.ico can be checked against this script.

Usage: make-icon.py OUTPUT.ico        write the icon
       make-icon.py --check FILE.ico  exit 1 when FILE.ico differs from what the script draws
       make-icon.py --png SIZE OUT    write one size as PNG (to look at)
"""
import struct
import sys
import zlib

SIZES = (16, 24, 32, 48, 256)
SUPERSAMPLE = 4
UNITS = 256.0

# Rounded square: inset and corner radius in units; a vertical gradient between two accents.
SQUARE_INSET = 8.0
SQUARE_RADIUS = 52.0
TOP_COLOUR = (0x2B, 0x7B, 0xBE)
BOTTOM_COLOUR = (0x1A, 0x52, 0x80)
MARK_COLOUR = (0xFF, 0xFF, 0xFF)

# The K: stem, upper arm, lower arm and the wedge that joins the arms to the stem (polygons in
# units).
K_STROKES = (
    ((70, 58), (110, 58), (110, 198), (70, 198)),
    ((104, 124), (164, 58), (212, 58), (126, 150)),
    ((130, 114), (212, 198), (162, 198), (106, 140)),
    ((108, 116), (126, 134), (108, 152)),
)


def inside_polygon(x, y, points):
    inside = False
    count = len(points)
    for i in range(count):
        x1, y1 = points[i]
        x2, y2 = points[(i + 1) % count]
        if (y1 > y) != (y2 > y) and x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
            inside = not inside
    return inside


def inside_square(x, y):
    low, high = SQUARE_INSET, UNITS - SQUARE_INSET
    if not (low <= x <= high and low <= y <= high):
        return False
    cx = min(max(x, low + SQUARE_RADIUS), high - SQUARE_RADIUS)
    cy = min(max(y, low + SQUARE_RADIUS), high - SQUARE_RADIUS)
    return (x - cx) ** 2 + (y - cy) ** 2 <= SQUARE_RADIUS ** 2


def background(y):
    t = (y - SQUARE_INSET) / (UNITS - 2 * SQUARE_INSET)
    t = min(max(t, 0.0), 1.0)
    return tuple(a + (b - a) * t for a, b in zip(TOP_COLOUR, BOTTOM_COLOUR))


def sample(x, y):
    """Colour and coverage (0 or 1) of one point in units."""
    if not inside_square(x, y):
        return (0.0, 0.0, 0.0), 0.0
    if any(inside_polygon(x, y, stroke) for stroke in K_STROKES):
        return MARK_COLOUR, 1.0
    return background(y), 1.0


def render(size):
    """Rows of (r, g, b, a) bytes, top row first, colours not premultiplied."""
    step = UNITS / (size * SUPERSAMPLE)
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            red = green = blue = alpha = 0.0
            for sy in range(SUPERSAMPLE):
                for sx in range(SUPERSAMPLE):
                    x = (px * SUPERSAMPLE + sx + 0.5) * step
                    y = (py * SUPERSAMPLE + sy + 0.5) * step
                    colour, coverage = sample(x, y)
                    red += colour[0] * coverage
                    green += colour[1] * coverage
                    blue += colour[2] * coverage
                    alpha += coverage
            if alpha == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append((round(red / alpha), round(green / alpha), round(blue / alpha),
                            round(255 * alpha / SUPERSAMPLE ** 2)))
        rows.append(row)
    return rows


def png_bytes(rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    raw = b"".join(b"\0" + bytes(v for pixel in row for v in pixel) for row in rows)
    header = struct.pack(">IIBBBBB", len(rows[0]), len(rows), 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


def dib_bytes(rows):
    """A 32-bit icon image: the header says twice the height (colour plus AND mask)."""
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_row = ((size + 31) // 32) * 4
    return header + pixels + b"\0" * (mask_row * size)


def icon_bytes():
    # The 256-pixel image as PNG keeps the file small; the others as bitmaps, which every
    # loader reads.
    images = [(size, png_bytes(render(size)) if size == 256 else dib_bytes(render(size)))
              for size in SIZES]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = len(directory) + 16 * len(images)
    entries = b""
    for size, data in images:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return directory + entries + b"".join(data for _, data in images)


def main(argv):
    if len(argv) == 3 and argv[1] == "--check":
        with open(argv[2], "rb") as stored:
            same = stored.read() == icon_bytes()
        if not same:
            print(f"{argv[2]} differs from what {argv[0]} draws; run it again", file=sys.stderr)
        return 0 if same else 1
    if len(argv) == 4 and argv[1] == "--png":
        with open(argv[3], "wb") as out:
            out.write(png_bytes(render(int(argv[2]))))
        return 0
    if len(argv) == 2:
        with open(argv[1], "wb") as out:
            out.write(icon_bytes())
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
