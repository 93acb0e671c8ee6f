#!/usr/bin/env python3
"""Draws the window's two logos, each in a light and a dark variant, as 8-bit RGBA PNG files.

The product mark (344 x 480) is the program icon's K (scripts/make-icon.py) on a tall rounded
card with a seal bar under the letter; the maker's logo (306 x 128) is Pelgrave's P in a rounded
square followed by three bars. The dark variants are lighter, so that the logos stand out on a
dark palette. Shapes are polygons and rounded rectangles in pixel units, sampled 3 x 3 per pixel;
the output is the same bytes on every run, so the committed assets can be checked against it.

Usage: make-logos.py FOLDER            write the four files into FOLDER
       make-logos.py --check FOLDER    exit 1 when a file in FOLDER differs from what is drawn
"""
import importlib.util
import os
import sys

_icon_path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "make-icon.py")
_spec = importlib.util.spec_from_file_location("make_icon", _icon_path)
icon = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(icon)

SAMPLES = 3

# Shapes: (kind, geometry, colour role); later shapes lie on top of earlier ones.
MARK_SIZE = (344, 480)
MARK_SCALE = 344 / icon.UNITS  # the icon's 256 units across the card's width
MARK_TOP = 48                 # the K's square starts this far down the card
MARK_SHAPES = (
    [("round", (8, 8, 336, 472, 64), "card")] +
    [("polygon", tuple((x * MARK_SCALE, MARK_TOP + y * MARK_SCALE) for x, y in stroke), "letter")
     for stroke in icon.K_STROKES] +
    [("round", (94, 372, 250, 396, 12), "letter")]
)
MAKER_SIZE = (306, 128)
MAKER_SHAPES = (
    ("round", (4, 4, 124, 124, 24), "card"),
    # The P: a stem, a rounded bowl on it and the bowl's counter cut out in the card's colour.
    ("round", (36, 26, 98, 78, 26), "letter"),
    ("polygon", ((36, 26), (58, 26), (58, 102), (36, 102)), "letter"),
    ("round", (58, 44, 78, 60, 8), "card"),
    ("round", (140, 28, 302, 48, 10), "accent"),
    ("round", (140, 56, 268, 76, 10), "accent"),
    ("round", (140, 84, 234, 104, 10), "accent"),
)

COLOURS = {
    "mark-light": {"card": ((0x2B, 0x7B, 0xBE), (0x1A, 0x52, 0x80)), "letter": (0xFF, 0xFF, 0xFF)},
    "mark-dark": {"card": ((0x6C, 0xB4, 0xEE), (0x3E, 0x86, 0xC8)), "letter": (0x0E, 0x1C, 0x2A)},
    "maker-light": {"card": ((0x2D, 0x31, 0x42), (0x2D, 0x31, 0x42)), "letter": (0xFF, 0xFF, 0xFF),
                    "accent": (0xD9, 0x6A, 0x10)},
    "maker-dark": {"card": ((0xE6, 0xE8, 0xEF), (0xC9, 0xCD, 0xD8)), "letter": (0x1F, 0x22, 0x2E),
                   "accent": (0xF2, 0x94, 0x3C)},
}
IMAGES = (
    ("logo-mark-light.png", MARK_SIZE, MARK_SHAPES, "mark-light"),
    ("logo-mark-dark.png", MARK_SIZE, MARK_SHAPES, "mark-dark"),
    ("logo-maker-light.png", MAKER_SIZE, MAKER_SHAPES, "maker-light"),
    ("logo-maker-dark.png", MAKER_SIZE, MAKER_SHAPES, "maker-dark"),
)


def inside_round(x, y, box):
    left, top, right, bottom, radius = box
    if not (left <= x <= right and top <= y <= bottom):
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def bounds(kind, geometry):
    if kind == "round":
        return geometry[:4]
    xs = [x for x, _ in geometry]
    ys = [y for _, y in geometry]
    return min(xs), min(ys), max(xs), max(ys)


def top_shape(x, y, boxed):
    """The index of the topmost shape at a point, or None; `boxed` pairs each shape with its bounds."""
    for index in range(len(boxed) - 1, -1, -1):
        (left, top, right, bottom), (kind, geometry, _) = boxed[index]
        if not (left <= x <= right and top <= y <= bottom):
            continue
        if inside_round(x, y, geometry) if kind == "round" else icon.inside_polygon(x, y, geometry):
            return index
    return None


def colour_of(role, palette, y, height):
    colour = palette[role]
    if not isinstance(colour[0], tuple):
        return colour
    t = min(max(y / height, 0.0), 1.0)  # the card's vertical gradient
    return tuple(a + (b - a) * t for a, b in zip(colour[0], colour[1]))


def render(size, shapes, palette):
    """Rows of (r, g, b, a) bytes, top row first, colours not premultiplied."""
    width, height = size
    boxed = [(bounds(kind, geometry), (kind, geometry, role)) for kind, geometry, role in shapes]
    rows = []
    for py in range(height):
        row = []
        for px in range(width):
            total = [0.0, 0.0, 0.0]
            covered = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = px + (sx + 0.5) / SAMPLES
                    y = py + (sy + 0.5) / SAMPLES
                    index = top_shape(x, y, boxed)
                    if index is None:
                        continue
                    colour = colour_of(shapes[index][2], palette, y, height)
                    total = [t + c for t, c in zip(total, colour)]
                    covered += 1
            if covered == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append(tuple(round(t / covered) for t in total) + (round(255 * covered / SAMPLES ** 2),))
        rows.append(row)
    return rows


def drawn():
    return {name: icon.png_bytes(render(size, shapes, COLOURS[variant]))
            for name, size, shapes, variant in IMAGES}


def main(argv):
    if len(argv) == 3 and argv[1] == "--check":
        differing = []
        for name, data in drawn().items():
            try:
                with open(os.path.join(argv[2], name), "rb") as stored:
                    same = stored.read() == data
            except OSError:
                same = False
            if not same:
                differing.append(name)
        for name in differing:
            print(f"{name} differs from what {argv[0]} draws; run it again", file=sys.stderr)
        return 1 if differing else 0
    if len(argv) == 2:
        for name, data in drawn().items():
            with open(os.path.join(argv[1], name), "wb") as out:
                out.write(data)
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
