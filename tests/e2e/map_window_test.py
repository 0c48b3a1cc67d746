"""The map window program in a real window: title and size of the map, the
crosshair blinking at the right pixels, a rewritten coordinates file moving it,
and the report boxes when the preferences file is missing."""

import os
import shutil
import struct
import sys
import time
import unittest
import zlib

import vrk_e2e as e2e

PROGRAM_DIR = sys.argv.pop(1) if len(sys.argv) > 1 else None
PROGRAM = "VORKASTelmidrunemap"
TITLE = "MAP - Throvnicapelbrisk: VORKASTelmidrune"
WHITE, BLACK = (255, 255, 255), (0, 0, 0)
SCALE = 16


def read_png(path):
    """Width, height and RGB rows of an 8-bit RGBA PNG without interlacing
    (the shipped pictures are all of that kind)."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert (depth, colour, interlace) == (8, 6, 0), path
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * 4
    rows, prev, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for x in range(stride):
            a = line[x - 4] if x >= 4 else 0
            b = prev[x]
            c = prev[x - 4] if x >= 4 else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return width, height, rows


class Picture:
    def __init__(self, path):
        self.width, self.height, self.rows = read_png(path)

    def rgb(self, x, y):
        return tuple(self.rows[y][x * 4:x * 4 + 3])


def arm_pixels(mx, my):
    """The crosshair's arm pixels at least one pixel from an arm's end, on
    the map, for the marked pixel (mx, my): opaque in the crosshair colour."""
    left = [(mx - 8 + c, my) for c in range(2, 6)]
    right = [(mx - 8 + c, my) for c in range(11, 15)]
    up = [(mx, my - 8 + r) for r in range(2, 6)]
    down = [(mx, my - 8 + r) for r in range(11, 15)]
    return left + right + up + down


def glyph_at(shot, x, y, text, fg, bg):
    """Whether `text` is drawn in the 8 x 16 font with its top-left at pixel
    (x, y): glyph pixels in fg, the rest of each cell in bg."""
    for i, ch in enumerate(text):
        glyph = e2e.GLYPHS[ord(ch) - 32]
        for gy in range(16):
            for gx in range(8):
                want = fg if glyph[gy] & (0x80 >> gx) else bg
                if shot.pixel(x + i * 8 + gx, y + gy) != want:
                    return False
    return True


def report_box(window_w, window_h, title, lines):
    """Where the window draws a Yes/No report box: (x, y) of its frame and of
    its first text line."""
    longest = max([len(title)] + [len(l) for l in lines])
    w = max(longest * 8 + 32, 2 * 64 + 48)
    h = 20 + 10 + len(lines) * 16 + 10 + 22 + 10
    x = max((window_w - w) // 2, 0)
    y = max((window_h - h) // 2, 0)
    return (x, y), (x + 16, y + 20 + 10)


def report_shows(shot, number, line, message):
    title = "Unhandled Error #%d" % number
    lines = ["Line: %d" % line, message, "Continue?"]
    (x, y), (tx, ty) = report_box(shot.width, shot.height, title, lines)
    return (shot.pixel(x + 2, y + 2) == (30, 60, 130)
            and glyph_at(shot, x + 8, y + 3, title, WHITE, (30, 60, 130))
            and all(glyph_at(shot, tx, ty + 16 * i, l, BLACK, (240, 240, 240))
                    for i, l in enumerate(lines)))


class MapWindow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.map = Picture(os.path.join(PROGRAM_DIR, "Maps", "sample-map.png"))

    def setUp(self):
        self.folder = e2e.ProgramFolder([os.path.join(PROGRAM_DIR, PROGRAM)])
        for sub in ("Maps", "Name Labels"):
            shutil.copytree(os.path.join(PROGRAM_DIR, sub), self.folder.file(sub))
        for name in ("crosshairswhite.png", "crosshairsblack.png"):
            shutil.copy2(os.path.join(PROGRAM_DIR, name), self.folder.file(name))

    def tearDown(self):
        self.folder.close()

    def write(self, name, data):
        with open(self.folder.file(name), "wb") as f:
            f.write(data)

    def coordinates(self, x, y):
        # As the coordinate entry program writes them.
        self.write("coordtemp.txt", b" %d \r\n %d \r\n" % (x, y))

    def shown(self, shot, mx, my):
        return (shot.width, shot.height) == (640, 480) and all(
            shot.pixel(x, y) == WHITE for x, y in arm_pixels(mx, my))

    def hidden(self, shot, mx, my):
        """The 17 x 17 pixels of the crosshair at (mx, my) show the map alone."""
        return (shot.width, shot.height) == (640, 480) and all(
            shot.pixel(x, y) == self.map.rgb(x, y)
            for y in range(my - 8, my + 9) for x in range(mx - 8, mx + 9))

    def test_crosshair_blinks_at_its_pixels_and_follows_the_coordinates_file(self):
        self.write("preferences.txt", b"sample-map.png\r\nWHITE\r\n 16 \r\nsample-label.png\r\n")
        self.coordinates(10, 15)
        mx, my = 10 * SCALE, 15 * SCALE
        process = self.folder.start(PROGRAM)
        wid = e2e.find_window(TITLE)

        shot = e2e.wait_for_shot(wid, lambda s: self.shown(s, mx, my), what="the crosshair")
        t_shown = time.monotonic()
        self.assertEqual((shot.width, shot.height), (640, 480))
        # The centre gap keeps the map's own pixels; the outline is black at
        # half alpha over the map.
        for x, y in [(mx, my), (mx - 1, my - 1), (mx + 1, my + 1)]:
            self.assertEqual(shot.pixel(x, y), self.map.rgb(x, y))
        for x, y in [(mx - 8, my), (mx + 8, my), (mx, my - 8), (mx, my + 8), (mx - 3, my - 1)]:
            for got, under in zip(shot.pixel(x, y), self.map.rgb(x, y)):
                self.assertLessEqual(abs(got - under * 127 / 255), 1, (x, y))
        self.assertFalse(os.path.exists(self.folder.file("DOS-DATA.INF")))

        # About half a second later the fresh map has no crosshair; the label
        # then stands 18 pixels right of the crosshair's top-left pixel.
        shot = e2e.wait_for_shot(wid, lambda s: self.hidden(s, mx, my), timeout=1.5,
                                 what="the crosshair gone")
        self.assertGreater(time.monotonic() - t_shown, 0.2)
        shot = e2e.wait_for_shot(wid, lambda s: self.shown(s, mx, my), timeout=1.5,
                                 what="the crosshair back")
        lx, ly = mx - 8 + 18, my - 8
        for x, y in [(lx + 36, ly), (lx + 36, ly + 16), (lx, ly + 8)]:
            self.assertEqual(shot.pixel(x, y), (236, 214, 150), (x, y))

        # Sampled over two cycles: on and off about half a second each.
        samples = []
        end = time.monotonic() + 2.2
        while time.monotonic() < end:
            s = e2e.screenshot(wid)
            samples.append((time.monotonic(), self.shown(s, mx, my), self.hidden(s, mx, my)))
        self.assertTrue(all(on != off for _, on, off in samples), "a half-drawn crosshair")
        changes = [t for (t, on, _), (_, before, _) in zip(samples[1:], samples) if on != before]
        self.assertGreaterEqual(len(changes), 3, samples)
        for a, b in zip(changes, changes[1:]):
            self.assertGreater(b - a, 0.25)
            self.assertLess(b - a, 0.85)

        # A new pair written just as the crosshair comes on: the next cycle
        # reads it half a second later and draws it half a second after
        # that, so the crosshair moves after about a second, within 1.5 s.
        e2e.wait_for_shot(wid, lambda s: self.hidden(s, mx, my), timeout=1.5)
        e2e.wait_for_shot(wid, lambda s: self.shown(s, mx, my), timeout=1.5)
        nx, ny = 20 * SCALE, 10 * SCALE
        self.coordinates(20, 10)
        t_written = time.monotonic()
        e2e.wait_for_shot(wid, lambda s: self.shown(s, nx, ny) and self.hidden(s, mx, my),
                          timeout=3, what="the crosshair at the new place")
        elapsed = time.monotonic() - t_written
        self.assertGreater(elapsed, 0.6)
        self.assertLess(elapsed, 1.5)

        e2e.close_box(wid)
        self.assertEqual(process.wait(timeout=5), 0)

    def test_without_preferences_the_reports_come_one_after_the_other(self):
        self.coordinates(10, 15)
        process = self.folder.start(PROGRAM)
        wid = e2e.find_window(TITLE)
        e2e.wait_for_shot(wid, lambda s: report_shows(s, 53, 4, "File not found"),
                          what="the report of error 53 at line 4")
        self.assertIsNone(process.poll())
        e2e.key(wid, "y")
        shot = e2e.wait_for_shot(wid, lambda s: report_shows(s, 52, 5, "Bad file name or number"),
                                 what="the report of error 52 at line 5")
        # Still the black first screen around the box.
        self.assertEqual((shot.width, shot.height), (640, 400))
        self.assertEqual(shot.pixel(5, 5), BLACK)
        self.assertEqual(shot.pixel(634, 394), BLACK)
        e2e.key(wid, "n")
        self.assertEqual(process.wait(timeout=5), 0)


if __name__ == "__main__":
    unittest.main()
