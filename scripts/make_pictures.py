#!/usr/bin/env python3
"""Draws the pictures the tool ships with and writes them under assets/.

    assets/Maps/sample-map.png            640 x 480 tile map, 16 px per tile, opaque
    assets/crosshairswhite.png            17 x 17 white crosshair, transparent around it
    assets/crosshairsblack.png            17 x 17 black crosshair, transparent around it
    assets/Name Labels/sample-label.png   72 x 17 name label "Camp", semi-transparent
    assets/VRKSplash.png                  640 x 400 splash picture, opaque

Usage (from the repository root):
    python3 scripts/make_pictures.py [--out DIR] [--font PATH]

Only the Python standard library is used. Text is drawn with the same console
font as the programs' built-in font (read through make_font.py). The output is
deterministic: no randomness (the terrain "noise" is an integer hash of the
tile position) and no time stamps or text chunks in the PNG files.
"""

import argparse
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_font  # noqa: E402  (the PSF reader lives there)

TILE = 16
MAP_TILES_X = 40
MAP_TILES_Y = 30
CROSS_SIZE = 17
CROSS_CENTRE = 8

# --------------------------------------------------------------------------
# PNG output: 8-bit RGBA, no ancillary chunks.


def _paeth(a, b, c):
    p = a + b - c
    pa = abs(p - a)
    pb = abs(p - b)
    pc = abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def _filter_row(kind, row, prev, bpp=4):
    n = len(row)
    if kind == 0:
        return bytes(row)
    out = bytearray(n)
    if kind == 1:
        for i in range(n):
            out[i] = (row[i] - (row[i - bpp] if i >= bpp else 0)) & 0xFF
    elif kind == 2:
        for i in range(n):
            out[i] = (row[i] - prev[i]) & 0xFF
    elif kind == 3:
        for i in range(n):
            left = row[i - bpp] if i >= bpp else 0
            out[i] = (row[i] - ((left + prev[i]) >> 1)) & 0xFF
    else:
        for i in range(n):
            left = row[i - bpp] if i >= bpp else 0
            upleft = prev[i - bpp] if i >= bpp else 0
            out[i] = (row[i] - _paeth(left, prev[i], upleft)) & 0xFF
    return bytes(out)


def _raw_data(width, height, pixels, strategy):
    stride = width * 4
    prev = bytes(stride)
    parts = []
    for y in range(height):
        row = pixels[y * stride:(y + 1) * stride]
        if strategy == "adaptive":
            best = None
            for kind in range(5):
                f = _filter_row(kind, row, prev)
                score = sum(b if b < 128 else 256 - b for b in f)
                if best is None or score < best[0]:
                    best = (score, kind, f)
            kind, f = best[1], best[2]
        else:
            kind = strategy
            f = _filter_row(kind, row, prev)
        parts.append(bytes([kind]))
        parts.append(f)
        prev = row
    return b"".join(parts)


def png_bytes(width, height, pixels):
    """Encodes RGBA pixels; tries a few row filter strategies, keeps the smallest."""
    best = None
    for strategy in (0, 1, 2, 4, "adaptive"):
        data = zlib.compress(_raw_data(width, height, pixels, strategy), 9)
        if best is None or len(data) < len(best):
            best = data

    def chunk(tag, body):
        return (struct.pack(">I", len(body)) + tag + body
                + struct.pack(">I", zlib.crc32(tag + body) & 0xFFFFFFFF))

    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", best)
            + chunk(b"IEND", b""))


# --------------------------------------------------------------------------
# A small RGBA canvas.


class Canvas:
    def __init__(self, width, height, colour=(0, 0, 0, 0)):
        self.w = width
        self.h = height
        self.px = bytearray(bytes(colour) * (width * height))

    def get(self, x, y):
        i = (y * self.w + x) * 4
        return tuple(self.px[i:i + 4])

    def set(self, x, y, colour):
        if 0 <= x < self.w and 0 <= y < self.h:
            i = (y * self.w + x) * 4
            if len(colour) == 3:
                colour = (colour[0], colour[1], colour[2], 255)
            self.px[i:i + 4] = bytes(colour)

    def blend(self, x, y, colour, alpha=255):
        """Draws colour over the pixel with the given coverage (straight alpha)."""
        if not (0 <= x < self.w and 0 <= y < self.h) or alpha <= 0:
            return
        if len(colour) == 4:
            alpha = alpha * colour[3] // 255
        i = (y * self.w + x) * 4
        da = self.px[i + 3]
        out_a = alpha + da * (255 - alpha) // 255
        if out_a == 0:
            return
        for c in range(3):
            src = colour[c] * alpha
            dst = self.px[i + c] * da * (255 - alpha) // 255
            self.px[i + c] = min(255, (src + dst + out_a // 2) // out_a)
        self.px[i + 3] = out_a

    def fill(self, x0, y0, w, h, colour, alpha=255):
        for y in range(max(0, y0), min(self.h, y0 + h)):
            for x in range(max(0, x0), min(self.w, x0 + w)):
                if alpha >= 255 and (len(colour) == 3 or colour[3] == 255):
                    self.set(x, y, colour)
                else:
                    self.blend(x, y, colour, alpha)

    def frame(self, x0, y0, w, h, colour, alpha=255):
        self.fill(x0, y0, w, 1, colour, alpha)
        self.fill(x0, y0 + h - 1, w, 1, colour, alpha)
        self.fill(x0, y0 + 1, 1, h - 2, colour, alpha)
        self.fill(x0 + w - 1, y0 + 1, 1, h - 2, colour, alpha)

    def disc(self, cx, cy, r, colour, alpha=255, soft=True):
        """Filled circle, centre and radius in pixels (floats allowed).

        A soft edge blends the rim pixels by their coverage; a hard one keeps
        to whole pixels (fewer colours, smaller files)."""
        for y in range(int(cy - r) - 1, int(cy + r) + 2):
            for x in range(int(cx - r) - 1, int(cx + r) + 2):
                d = ((x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2) ** 0.5
                if soft:
                    cover = max(0.0, min(1.0, r - d + 0.5))
                else:
                    cover = 1.0 if d <= r else 0.0
                if cover > 0:
                    self.blend(x, y, colour, int(alpha * cover))

    def paste(self, other, x0, y0):
        for y in range(other.h):
            for x in range(other.w):
                c = other.get(x, y)
                self.blend(x0 + x, y0 + y, c[:3], c[3])


class Font:
    def __init__(self, path):
        self.glyphs = make_font.ascii_glyphs(path)

    def rows(self, ch):
        code = ord(ch)
        if not 32 <= code <= 126:
            code = ord("?")
        return self.glyphs[code - 32]

    def text(self, canvas, x, y, text, colour, scale=1, alpha=255):
        """Draws text with its top-left at (x, y), each font pixel scale x scale."""
        for n, ch in enumerate(text):
            for row, bits in enumerate(self.rows(ch)):
                for col in range(8):
                    if bits & (0x80 >> col):
                        canvas.fill(x + (n * 8 + col) * scale, y + row * scale,
                                    scale, scale, colour, alpha)

    def text_outlined(self, canvas, x, y, text, colour, outline, scale=1, width=1):
        for dy in range(-width, width + 1):
            for dx in range(-width, width + 1):
                if dx or dy:
                    self.text(canvas, x + dx, y + dy, text, outline, scale)
        self.text(canvas, x, y, text, colour, scale)


# --------------------------------------------------------------------------
# Deterministic "noise": an integer hash of a position.


def hash01(x, y, seed=0):
    h = (x * 374761393 + y * 668265263 + seed * 2147483647) & 0xFFFFFFFF
    h = ((h ^ (h >> 13)) * 1274126177) & 0xFFFFFFFF
    h ^= h >> 16
    return (h & 0xFFFF) / 65536.0


def smooth_noise(x, y, cell, seed):
    """Value noise in [0, 1): bilinear between hashed lattice points `cell` apart."""
    gx, gy = x / cell, y / cell
    x0, y0 = int(gx // 1), int(gy // 1)
    fx, fy = gx - x0, gy - y0
    fx = fx * fx * (3 - 2 * fx)
    fy = fy * fy * (3 - 2 * fy)
    a = hash01(x0, y0, seed)
    b = hash01(x0 + 1, y0, seed)
    c = hash01(x0, y0 + 1, seed)
    d = hash01(x0 + 1, y0 + 1, seed)
    return (a * (1 - fx) + b * fx) * (1 - fy) + (c * (1 - fx) + d * fx) * fy


def mix(c1, c2, t):
    return tuple(int(round(a + (b - a) * t)) for a, b in zip(c1, c2))


# --------------------------------------------------------------------------
# The sample map.

GRASS, WATER, SAND, FOREST, HILLS, MOUNTAIN, ROAD, VILLAGE = range(8)

COL_GRASS = (122, 176, 86)
COL_GRASS_DARK = (104, 156, 72)
COL_GRASS_LIGHT = (146, 194, 104)
COL_GRASS_MEADOW = (114, 168, 80)
COL_WATER = (74, 138, 196)
COL_WATER_DEEP = (58, 116, 178)
COL_WATER_LIGHT = (128, 182, 226)
COL_SAND = (226, 206, 148)
COL_SAND_DARK = (204, 182, 124)
COL_TREE = (46, 110, 56)
COL_TREE_DARK = (30, 82, 42)
COL_TREE_LIGHT = (78, 142, 74)
COL_HILL = (160, 168, 96)
COL_HILL_LIGHT = (190, 192, 124)
COL_HILL_DARK = (124, 128, 74)
COL_ROCK_LIGHT = (188, 182, 172)
COL_ROCK_DARK = (104, 96, 90)
COL_SNOW = (244, 246, 250)
COL_ROAD = (200, 168, 116)
COL_ROAD_EDGE = (160, 128, 84)
COL_WOOD = (150, 104, 62)
COL_WOOD_DARK = (108, 72, 40)
COL_ROOF = (190, 74, 56)
COL_ROOF_DARK = (140, 50, 40)
COL_WALL = (236, 224, 200)
COL_INK = (52, 40, 30)
COL_PAPER = (244, 236, 210)


def line_tiles(points):
    """Tiles along a polyline of tile points, stepping one tile at a time (4-connected)."""
    tiles = []
    x, y = points[0]
    tiles.append((x, y))
    for tx, ty in points[1:]:
        while (x, y) != (tx, ty):
            dx, dy = tx - x, ty - y
            # Step along the axis that is further behind, so the path stays close
            # to the straight line between the points.
            if abs(dx) >= abs(dy):
                x += 1 if dx > 0 else -1
            else:
                y += 1 if dy > 0 else -1
            tiles.append((x, y))
    return tiles


RIVER = [(9, 0), (9, 3), (11, 5), (10, 8), (12, 10), (16, 11), (19, 13), (23, 13),
         (26, 15), (30, 16), (36, 16)]
ROADS = [
    [(0, 19), (14, 19), (14, 7), (27, 7), (27, 4), (31, 4)],
    [(14, 19), (14, 29)],
    [(14, 19), (21, 19), (21, 22)],
]
VILLAGES = [(15, 18), (13, 20), (15, 20), (12, 18), (28, 5), (29, 3), (26, 3), (22, 21), (20, 21), (22, 23)]


def coast_x(ty):
    """First sea column of row ty: a wavy east coast."""
    return int(round(32 + 2.2 * (smooth_noise(0, ty, 5, 7) - 0.5) * 2
                     + 1.5 * (smooth_noise(0, ty, 2, 11) - 0.5) * 2 - max(0, ty - 17) * 0.75))


def build_terrain():
    t = [[GRASS] * MAP_TILES_X for _ in range(MAP_TILES_Y)]
    for ty in range(MAP_TILES_Y):
        cx = coast_x(ty)
        for tx in range(MAP_TILES_X):
            n_forest = smooth_noise(tx, ty, 4, 3)
            n_hill = smooth_noise(tx, ty, 5, 5)
            hill_zone = max(0.0, 1.0 - ((tx - 3) ** 2 + (ty - 3) ** 2) ** 0.5 / 10.0)
            hill_zone2 = max(0.0, 1.0 - ((tx - 21) ** 2 + (ty - 1) ** 2) ** 0.5 / 6.0)
            h = max(hill_zone, hill_zone2) + (n_hill - 0.5) * 0.5
            if tx >= cx:
                t[ty][tx] = WATER
            elif tx >= cx - 1 - (hash01(tx, ty, 9) > 0.6):
                t[ty][tx] = SAND
            elif h > 0.75:
                t[ty][tx] = MOUNTAIN
            elif h > 0.38:
                t[ty][tx] = HILLS
            elif n_forest > 0.62:
                t[ty][tx] = FOREST
    # A lake in the south-west woods with a forest round it.
    for ty in range(MAP_TILES_Y):
        for tx in range(MAP_TILES_X):
            d = (((tx - 5.5) / 3.2) ** 2 + ((ty - 23.5) / 2.3) ** 2) ** 0.5
            if d < 1.0:
                t[ty][tx] = WATER
            elif d < 2.0 and t[ty][tx] == GRASS and hash01(tx, ty, 21) > 0.35:
                t[ty][tx] = FOREST
    for tx, ty in line_tiles(RIVER):
        if 0 <= tx < MAP_TILES_X and 0 <= ty < MAP_TILES_Y:
            t[ty][tx] = WATER
    road = set()
    for path in ROADS:
        road.update(line_tiles(path))
    for tx, ty in road:
        if t[ty][tx] != WATER:
            t[ty][tx] = ROAD
    for tx, ty in VILLAGES:
        if t[ty][tx] not in (WATER, ROAD):
            t[ty][tx] = VILLAGE
    return t, road


def tile_at(t, tx, ty, default):
    if 0 <= tx < MAP_TILES_X and 0 <= ty < MAP_TILES_Y:
        return t[ty][tx]
    return default


# Tiles of a kind come in a few fixed variants that repeat every VARIANTS
# tiles along a row (shifted from row to row), so that runs of equal terrain
# are periodic and the PNG compresses well.
VARIANTS = 3


def variant(tx, ty, seed):
    return (tx + 2 * ty + seed) % VARIANTS


def draw_grass(c, x0, y0, tx, ty):
    meadow = smooth_noise(tx, ty, 3, 31) > 0.58
    c.fill(x0, y0, TILE, TILE, COL_GRASS_MEADOW if meadow else COL_GRASS)
    v = variant(tx, ty, 39)
    for k in range(3):
        hx = int(hash01(v, k, 40) * 12) + 2
        hy = int(hash01(v, k, 50) * 11) + 3
        col = COL_GRASS_LIGHT if k % 2 == 0 else COL_GRASS_DARK
        c.set(x0 + hx, y0 + hy, col)
        c.set(x0 + hx - 1, y0 + hy - 1, col)
        c.set(x0 + hx + 1, y0 + hy - 1, col)


def draw_water(c, x0, y0, tx, ty, t):
    deep = all(tile_at(t, tx + dx, ty + dy, WATER) == WATER
               for dx in range(-2, 3) for dy in range(-2, 3))
    c.fill(x0, y0, TILE, TILE, COL_WATER_DEEP if deep else COL_WATER)
    v = variant(tx, ty, 62)
    if v > 0:
        wx = int(hash01(v, 0, 63) * 8) + 2
        wy = int(hash01(v, 0, 64) * 10) + 3
        for i in range(5):
            c.set(x0 + wx + i, y0 + wy - (1 if i in (1, 2, 3) else 0), COL_WATER_LIGHT)
    # A light shore line where the water meets land.
    for dx, dy in ((-1, 0), (1, 0), (0, -1), (0, 1)):
        if tile_at(t, tx + dx, ty + dy, WATER) != WATER:
            for i in range(TILE):
                if dx == -1:
                    c.blend(x0, y0 + i, COL_WATER_LIGHT, 200)
                elif dx == 1:
                    c.blend(x0 + TILE - 1, y0 + i, COL_WATER_LIGHT, 200)
                elif dy == -1:
                    c.blend(x0 + i, y0, COL_WATER_LIGHT, 200)
                else:
                    c.blend(x0 + i, y0 + TILE - 1, COL_WATER_LIGHT, 200)


def draw_sand(c, x0, y0, tx, ty):
    c.fill(x0, y0, TILE, TILE, COL_SAND)
    v = variant(tx, ty, 69)
    for k in range(5):
        sx = int(hash01(v, k, 70) * 14) + 1
        sy = int(hash01(v, k, 80) * 14) + 1
        c.set(x0 + sx, y0 + sy, COL_SAND_DARK)


def draw_tree(c, cx, cy, r):
    c.disc(cx + 1, cy + 1.5, r, COL_TREE_DARK, 160, soft=False)
    c.disc(cx, cy, r, COL_TREE, soft=False)
    c.disc(cx - r * 0.35, cy - r * 0.35, r * 0.45, COL_TREE_LIGHT, 200, soft=False)


def draw_forest(c, x0, y0, tx, ty):
    c.fill(x0, y0, TILE, TILE, COL_GRASS_DARK)
    spots = [(4.5, 4.5), (11.5, 5.5), (7.5, 11.5), (13, 12.5)]
    v = variant(tx, ty, 89)
    for k, (sx, sy) in enumerate(spots):
        jx = (hash01(v, k, 90) - 0.5) * 2
        jy = (hash01(v, k, 95) - 0.5) * 2
        draw_tree(c, x0 + sx + jx, y0 + sy + jy, 3.4)


def draw_hills(c, x0, y0, tx, ty):
    c.fill(x0, y0, TILE, TILE, mix(COL_GRASS, COL_HILL, 0.55))
    # One rounded hump, lit from the top-left.
    ox = variant(tx, ty, 100) - 1.5
    for y in range(TILE):
        for x in range(TILE):
            dx = (x + 0.5 - 8 - ox) / 6.5
            dy = (y + 0.5 - 11) / 5.0
            if dy <= 0.6 and dx * dx + dy * dy < 1.0:
                shade = COL_HILL_LIGHT if dx < -0.15 else (COL_HILL if dx < 0.45 else COL_HILL_DARK)
                c.set(x0 + x, y0 + y, shade)
    for x in range(TILE):
        dx = (x + 0.5 - 8 - ox) / 6.5
        if abs(dx) < 1.0:
            c.set(x0 + x, y0 + 14, COL_HILL_DARK)


def draw_mountain(c, x0, y0, tx, ty):
    c.fill(x0, y0, TILE, TILE, mix(COL_GRASS, COL_HILL, 0.55))
    peak = 7.5 + (variant(tx, ty, 110) - 1.5) * 0.6
    for y in range(1, 15):
        half = (y - 1) * 0.56
        for x in range(TILE):
            d = x + 0.5 - peak
            if abs(d) <= half:
                col = COL_ROCK_LIGHT if d < 0 else COL_ROCK_DARK
                if y < 5:
                    col = COL_SNOW if d < 0.5 else COL_ROCK_LIGHT
                c.set(x0 + x, y0 + y, col)
    for x in range(TILE):
        if abs(x + 0.5 - peak) <= 13 * 0.56:
            c.set(x0 + x, y0 + 15, COL_ROCK_DARK)


def draw_house(c, x0, y0):
    """A small house, 8 x 7 pixels, its top-left at (x0, y0)."""
    c.fill(x0 + 1, y0 + 3, 6, 4, COL_WALL)
    c.set(x0 + 3, y0 + 5, COL_WOOD_DARK)
    c.set(x0 + 3, y0 + 6, COL_WOOD_DARK)
    for row in range(4):
        c.fill(x0 + 3 - row, y0 + row, 2 + row * 2, 1, COL_ROOF if row < 3 else COL_ROOF_DARK)
    c.fill(x0 + 1, y0 + 7, 7, 1, COL_GRASS_DARK)


def draw_village(c, x0, y0, tx, ty):
    draw_grass(c, x0, y0, tx, ty)
    draw_house(c, x0 + 1, y0 + 1)
    draw_house(c, x0 + 7, y0 + 7)
    if hash01(tx, ty, 120) > 0.5:
        draw_house(c, x0 + 8, y0)
    else:
        draw_tree(c, x0 + 12, y0 + 3.5, 2.6)


def draw_road(c, x0, y0, tx, ty, road, on_water):
    """Road bands from the tile centre towards every neighbouring road tile."""
    links = []
    for dx, dy in ((-1, 0), (1, 0), (0, -1), (0, 1)):
        nx, ny = tx + dx, ty + dy
        if (nx, ny) in road or not (0 <= nx < MAP_TILES_X and 0 <= ny < MAP_TILES_Y):
            links.append((dx, dy))
    surface = COL_WOOD if on_water else COL_ROAD
    edge = COL_WOOD_DARK if on_water else COL_ROAD_EDGE
    a, b = 5, 11   # the band covers pixels a..b-1 across the road
    boxes = [(a, a, b - a, b - a)]
    for dx, dy in links:
        if dx == -1:
            boxes.append((0, a, a, b - a))
        elif dx == 1:
            boxes.append((b, a, TILE - b, b - a))
        elif dy == -1:
            boxes.append((a, 0, b - a, a))
        else:
            boxes.append((a, b, b - a, TILE - b))
    inside = set()
    for bx, by, bw, bh in boxes:
        for y in range(by, by + bh):
            for x in range(bx, bx + bw):
                inside.add((x, y))
    for (x, y) in inside:
        border = any((x + ex, y + ey) not in inside and 0 <= x + ex < TILE and 0 <= y + ey < TILE
                     for ex, ey in ((-1, 0), (1, 0), (0, -1), (0, 1)))
        col = edge if border else surface
        if on_water and not border:
            # Planks across the bridge.
            horizontal = any(d[0] for d in links)
            if (x if horizontal else y) % 3 == 0:
                col = COL_WOOD_DARK
        c.set(x0 + x, y0 + y, col)


def small_label(c, font, x, y, text):
    """A short text on a dark translucent plate, for the edge numbers."""
    w = len(text) * 8 + 2
    c.fill(x, y, w, 14, (20, 24, 28), 150)
    font.text(c, x + 1, y - 2, text, (255, 255, 255))


def draw_sample_tile(c, kind, x0, y0):
    """Draws one tile of the kind for the legend, without neighbours."""
    if kind == GRASS:
        draw_grass(c, x0, y0, 3, 3)
    elif kind == WATER:
        lone = [[WATER] * MAP_TILES_X for _ in range(MAP_TILES_Y)]
        draw_water(c, x0, y0, 5, 2, lone)
    elif kind == SAND:
        draw_sand(c, x0, y0, 1, 1)
    elif kind == FOREST:
        draw_forest(c, x0, y0, 2, 2)
    elif kind == HILLS:
        draw_hills(c, x0, y0, 4, 4)
    elif kind == MOUNTAIN:
        draw_mountain(c, x0, y0, 1, 2)
    elif kind == VILLAGE:
        draw_village(c, x0, y0, 2, 7)
    elif kind == ROAD:
        draw_grass(c, x0, y0, 6, 6)
        draw_road(c, x0, y0, 1, 1, {(0, 1), (2, 1)}, False)


def draw_legend(c, font, x0, y0):
    entries = [(GRASS, "Grass"), (FOREST, "Forest"), (WATER, "Water"), (SAND, "Sand"),
               (HILLS, "Hills"), (MOUNTAIN, "Mountain"), (ROAD, "Road"), (VILLAGE, "Village")]
    col_w = 16 + 4 + 8 * 8 + 8
    w = 8 + 2 * col_w
    h = 8 + 16 + 4 * 18 + 4 + 16 + 28 + 4
    c.fill(x0 + 3, y0 + 3, w, h, (0, 0, 0), 70)          # drop shadow
    c.fill(x0, y0, w, h, COL_PAPER, 235)
    c.frame(x0, y0, w, h, COL_INK)
    c.frame(x0 + 2, y0 + 2, w - 4, h - 4, COL_INK, 110)
    font.text(c, x0 + (w - 6 * 8) // 2, y0 + 4, "Legend", COL_INK)
    y = y0 + 8 + 16
    for n, (kind, name) in enumerate(entries):
        ex = x0 + 8 + (n % 2) * col_w
        ey = y + (n // 2) * 18
        draw_sample_tile(c, kind, ex, ey)
        c.frame(ex - 1, ey - 1, 18, 18, COL_INK, 140)
        font.text(c, ex + 20, ey, name, COL_INK)
    y += 4 * 18 + 4
    text = "1 tile = 16 px"
    font.text(c, x0 + (w - len(text) * 8) // 2, y, text, COL_INK)
    y += 18
    # Scale bar: 5 tiles of 16 px, alternately dark and light, with tick marks.
    bar_x = x0 + (w - 5 * TILE) // 2 - 8
    for i in range(5):
        c.fill(bar_x + i * TILE, y, TILE, 5, COL_INK if i % 2 == 0 else (255, 252, 240))
    c.frame(bar_x - 1, y - 1, 5 * TILE + 2, 7, COL_INK)
    for i in (0, 5):
        c.fill(bar_x + i * TILE - (1 if i else 0), y - 3, 1, 10, COL_INK)
    font.text(c, bar_x - 4, y + 5, "0", COL_INK)
    font.text(c, bar_x + 5 * TILE - 4, y + 5, "5 tiles", COL_INK)


def draw_compass(c, font, cx, cy):
    """A north arrow (red half pointing up) on a paper disc, "N" above it."""
    c.disc(cx, cy, 11, COL_PAPER, 220)
    for y in range(-9, 10):
        half = (9 - abs(y)) * 0.35
        for x in range(-4, 5):
            if abs(x) <= half:
                col = COL_ROOF_DARK if y < 0 else COL_INK
                if x < 0 or (x == 0 and y < 0):
                    col = COL_ROOF if y < 0 else (120, 110, 100)
                c.set(cx + x, cy + y, col)
    font.text_outlined(c, cx - 4, cy - 30, "N", COL_INK, COL_PAPER)


def make_map(font):
    t, road = build_terrain()
    c = Canvas(MAP_TILES_X * TILE, MAP_TILES_Y * TILE, (0, 0, 0, 255))
    for ty in range(MAP_TILES_Y):
        for tx in range(MAP_TILES_X):
            x0, y0 = tx * TILE, ty * TILE
            kind = t[ty][tx]
            if kind == WATER:
                draw_water(c, x0, y0, tx, ty, t)
            elif kind == SAND:
                draw_sand(c, x0, y0, tx, ty)
            elif kind == FOREST:
                draw_forest(c, x0, y0, tx, ty)
            elif kind == HILLS:
                draw_hills(c, x0, y0, tx, ty)
            elif kind == MOUNTAIN:
                draw_mountain(c, x0, y0, tx, ty)
            elif kind == VILLAGE:
                draw_village(c, x0, y0, tx, ty)
            else:
                draw_grass(c, x0, y0, tx, ty)
            if (tx, ty) in road:
                draw_road(c, x0, y0, tx, ty, road, kind == WATER)
    # The grid: a faint line on every tile edge, a stronger one every 5 tiles.
    # Tile coordinate n lies on grid line n, at pixel n * 16.
    for x in range(c.w):
        for y in range(c.h):
            if x % (5 * TILE) == 0 or y % (5 * TILE) == 0:
                c.blend(x, y, (20, 24, 30), 120)
            elif x % TILE == 0 or y % TILE == 0:
                c.blend(x, y, (20, 24, 30), 34)
    # Coordinate numbers every 5 tiles along the top and left edges.
    small_label(c, font, 2, 2, "0")
    for n in range(5, MAP_TILES_X, 5):
        small_label(c, font, n * TILE + 2, 2, str(n))
    for n in range(5, MAP_TILES_Y, 5):
        small_label(c, font, 2, n * TILE + 2, str(n))
    draw_compass(c, font, 37 * TILE, 4 * TILE - 4)
    draw_legend(c, font, c.w - 208 - 10, c.h - 156 - 10)
    return c


# --------------------------------------------------------------------------
# Crosshairs.
#
# Centre pixel (8, 8) marks the spot and stays transparent, with the 3 x 3
# square (7..9, 7..9) round it. Each arm is 5 pixels long, 1 pixel wide, at
# distance 3 to 7 from the centre: row 8, columns 1..5 and 11..15; column 8,
# rows 1..5 and 11..15; fully opaque in the main colour. Each arm is framed by
# a 1-pixel outline (the rectangle one pixel larger on every side, i.e. columns
# 0..6 and 10..16 of rows 7..9, rows 0..6 and 10..16 of columns 7..9, minus the
# arm itself) in the opposite colour at alpha 128. All else is alpha 0.

CROSS_OUTLINE_ALPHA = 128


def cross_arms():
    arm = set()
    for d in range(3, 8):
        for s in (-1, 1):
            arm.add((CROSS_CENTRE + s * d, CROSS_CENTRE))
            arm.add((CROSS_CENTRE, CROSS_CENTRE + s * d))
    return arm


def make_crosshair(colour, outline):
    c = Canvas(CROSS_SIZE, CROSS_SIZE)
    arm = cross_arms()
    for x, y in arm:
        for dy in (-1, 0, 1):
            for dx in (-1, 0, 1):
                p = (x + dx, y + dy)
                if p not in arm:
                    c.set(p[0], p[1], outline + (CROSS_OUTLINE_ALPHA,))
    for x, y in arm:
        c.set(x, y, colour + (255,))
    return c


# --------------------------------------------------------------------------
# Name label: a rounded banner, translucent background, opaque text.

LABEL_W = 72
LABEL_H = 17
LABEL_RADIUS = 5
LABEL_BG = (40, 46, 70)
LABEL_BG_ALPHA = 176
LABEL_BORDER = (236, 214, 150)
LABEL_TEXT = (255, 250, 232)


def rounded_coverage(x, y, w, h, r):
    """Coverage (0..1) of pixel (x, y) by a w x h rectangle with corner radius r."""
    samples = 4
    hit = 0
    for sy in range(samples):
        for sx in range(samples):
            px = x + (sx + 0.5) / samples
            py = y + (sy + 0.5) / samples
            cx = min(max(px, r), w - r)
            cy = min(max(py, r), h - r)
            if (px - cx) ** 2 + (py - cy) ** 2 <= r * r:
                hit += 1
    return hit / (samples * samples)


def make_label(font, name="Camp"):
    c = Canvas(LABEL_W, LABEL_H)
    for y in range(LABEL_H):
        for x in range(LABEL_W):
            outer = rounded_coverage(x, y, LABEL_W, LABEL_H, LABEL_RADIUS)
            if outer <= 0:
                continue
            inner = rounded_coverage(x - 1, y - 1, LABEL_W - 2, LABEL_H - 2, LABEL_RADIUS - 1)
            if inner >= 1.0:
                c.set(x, y, LABEL_BG + (LABEL_BG_ALPHA,))
            else:
                # The 1-pixel border ring, opaque where fully covered.
                c.set(x, y, LABEL_BORDER + (int(round(255 * outer)),))
    # A small tent in front of the name.
    text_w = len(name) * 8
    icon_w = 11
    start = (LABEL_W - (icon_w + 4 + text_w)) // 2
    for row in range(8):
        half = row * 0.7
        for x in range(icon_w):
            d = x - 5
            if abs(d) <= half:
                col = LABEL_BORDER if d < 0 else (200, 150, 80)
                if abs(d) < 1 and row >= 4:
                    col = LABEL_BG   # the tent's door
                c.set(start + x, 5 + row, col + (255,))
    font.text(c, start + icon_w + 4, 1, name, LABEL_TEXT + (255,))
    return c


# --------------------------------------------------------------------------
# Splash picture.


def make_splash(font):
    w, h = 640, 400
    c = Canvas(w, h, (0, 0, 0, 255))
    top, bottom = (18, 28, 52), (6, 10, 22)
    for y in range(h):
        c.fill(0, y, w, 1, mix(top, bottom, y / (h - 1)))
    gold = (236, 196, 92)
    gold_dark = (150, 110, 40)
    c.frame(10, 10, w - 20, h - 20, gold)
    c.frame(14, 14, w - 28, h - 28, gold_dark)
    for cx, cy in ((10, 10), (w - 11, 10), (10, h - 11), (w - 11, h - 11)):
        c.fill(cx - 3, cy - 3, 7, 7, gold)
        c.fill(cx - 1, cy - 1, 3, 3, gold_dark)

    title = "Throvnicapelbrisk"
    scale = 4
    tx = (w - len(title) * 8 * scale) // 2
    font.text(c, tx + 3, 28 + 3, title, (0, 0, 0), scale, 160)
    font.text(c, tx, 28, title, gold_dark, scale)
    font.text(c, tx, 26, title, gold, scale)

    sub = "VORKASTelmidrune"
    scale = 3
    sx = (w - len(sub) * 8 * scale) // 2
    font.text(c, sx + 2, 110 + 2, sub, (0, 0, 0), scale, 160)
    font.text(c, sx, 110, sub, (168, 208, 240), scale)

    # The map motif: the sample map's terrain at 5 px per tile with its 5-tile
    # grid and a crosshair on one spot.
    t, road = build_terrain()
    plain = {GRASS: COL_GRASS, WATER: COL_WATER, SAND: COL_SAND, FOREST: COL_TREE,
             HILLS: COL_HILL, MOUNTAIN: COL_ROCK_LIGHT, ROAD: COL_ROAD, VILLAGE: COL_ROOF}
    px = 5
    mw, mh = MAP_TILES_X * px, MAP_TILES_Y * px
    mx, my = (w - mw) // 2, 172
    c.fill(mx - 6 + 3, my - 6 + 3, mw + 12, mh + 12, (0, 0, 0), 120)
    c.fill(mx - 6, my - 6, mw + 12, mh + 12, COL_PAPER)
    c.frame(mx - 6, my - 6, mw + 12, mh + 12, gold_dark)
    c.frame(mx - 1, my - 1, mw + 2, mh + 2, COL_INK)
    for ty in range(MAP_TILES_Y):
        for tx_ in range(MAP_TILES_X):
            kind = t[ty][tx_]
            col = COL_ROAD if (tx_, ty) in road and kind != WATER else plain[kind]
            c.fill(mx + tx_ * px, my + ty * px, px, px, col)
    for n in range(5, MAP_TILES_X, 5):
        c.fill(mx + n * px, my, 1, mh, (20, 24, 30), 90)
    for n in range(5, MAP_TILES_Y, 5):
        c.fill(mx, my + n * px, mw, 1, (20, 24, 30), 90)
    cross = make_crosshair((255, 255, 255), (0, 0, 0))
    c.paste(cross, mx + 20 * px - CROSS_CENTRE, my + 15 * px - CROSS_CENTRE)

    prompt = "Press any key"
    scale = 2
    font.text(c, (w - len(prompt) * 8 * scale) // 2, 342, prompt, (236, 236, 236), scale)
    return c


# --------------------------------------------------------------------------


def write_png(path, canvas):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(png_bytes(canvas.w, canvas.h, canvas.px))


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.join(here, "..", "assets"),
                        help="folder to write the pictures into")
    parser.add_argument("--font", default=make_font.DEFAULT_FONT, help="PSF1 font for the text")
    args = parser.parse_args(argv)
    try:
        font = Font(args.font)
    except (OSError, make_font.FontError) as e:
        print(f"make_pictures: {e}", file=sys.stderr)
        return 1
    out = args.out
    write_png(os.path.join(out, "Maps", "sample-map.png"), make_map(font))
    write_png(os.path.join(out, "crosshairswhite.png"), make_crosshair((255, 255, 255), (0, 0, 0)))
    write_png(os.path.join(out, "crosshairsblack.png"), make_crosshair((0, 0, 0), (255, 255, 255)))
    write_png(os.path.join(out, "Name Labels", "sample-label.png"), make_label(font))
    write_png(os.path.join(out, "VRKSplash.png"), make_splash(font))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
