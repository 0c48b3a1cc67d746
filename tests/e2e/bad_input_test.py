"""The map window program against bad input: garbage, huge and hand-edited
preferences and coordinates files, broken and extreme map pictures, and name
labels with path and shell characters. For each case the real program runs in
a fresh folder for a few seconds, every report box is read and answered with
Yes, and then the program must still be running and drawing, must close
cleanly, and must have changed no file of its folder."""

import os
import random
import re
import shutil
import struct
import subprocess
import sys
import time
import unittest
import zlib

import vrk_e2e as e2e

PROGRAM_DIR = sys.argv.pop(1) if len(sys.argv) > 1 else None
PROGRAM = "VORKASTelmidrunemap"
TITLE = "MAP - Throvnicapelbrisk: VORKASTelmidrune"
BLACK, WHITE = (0, 0, 0), (255, 255, 255)
BOX_TITLE_BAR, BOX_FACE = (30, 60, 130), (240, 240, 240)
SECONDS_PER_CASE = 5.0
SCALE = 16
MESSAGES = {5: "Illegal function call", 6: "Overflow", 52: "Bad file name or number",
            53: "File not found", 62: "Input past end of file", 258: "Invalid handle"}

GOOD_COORDINATES = b" 10 \r\n 15 \r\n"  # the mark at pixel (160, 240)


def preferences(map_name=b"sample-map.png", colour=b"WHITE", scale=b" 16 ", label=b""):
    return b"\r\n".join([map_name, colour, scale, label]) + b"\r\n"


def png(width, height, rgb):
    """An 8-bit RGB PNG of one colour. A grey colour makes every byte of the
    rows alike, so run-length deflate packs even 16384 x 16384 pixels into
    less than a megabyte in about two seconds."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(
            ">I", zlib.crc32(kind + body))
    packer = zlib.compressobj(9, zlib.DEFLATED, 15, 9, zlib.Z_RLE)
    row = b"\0" + bytes(rgb) * width
    idat = b"".join([packer.compress(row) for _ in range(height)] + [packer.flush()])
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", idat)
            + chunk(b"IEND", b""))


# ---- What the files mean to the map window, for the cases made of random
# bytes: how its reader splits them into lines and reads numbers from them.

def read_lines(data, count):
    """The first `count` lines as the reader takes them (None once the file
    is at its end): CR, LF, CR LF and LF CR end a line; byte 26 ends the file."""
    end = data.find(b"\x1a")
    data = data if end < 0 else data[:end]
    lines, at = [], 0
    for _ in range(count):
        if at >= len(data):
            lines.append(None)
            continue
        stop = at
        while stop < len(data) and data[stop] not in b"\r\n":
            stop += 1
        lines.append(data[at:stop])
        if stop < len(data):
            partner = 10 if data[stop] == 13 else 13  # LF after CR, CR after LF
            stop += 2 if stop + 1 < len(data) and data[stop + 1] == partner else 1
        at = stop
    return lines


NUMBER = re.compile(rb"([-+]?)(\d*)(?:\.(\d*))?")
EXPONENT = re.compile(rb"[EeDd]([-+]?)(\d*)")


def read_number(text):
    """(value, overflow) of a number text: blanks and tabs skipped anywhere,
    the first byte that does not fit ends the number."""
    s = bytes(c for c in text if c not in b" \t")
    if s[:1] == b"&":
        base = {b"H": 16, b"h": 16, b"O": 8, b"o": 8}.get(s[1:2])
        if not base:
            return 0.0, False
        digits = re.match(rb"[0-9A-Fa-f]*" if base == 16 else rb"[0-7]*", s[2:]).group()
        if not digits:
            return 0.0, False
        value = int(digits, base)
        if value >= 1 << 64:
            return 0.0, True
        return float(value - (1 << 64) if value >= 1 << 63 else value), False
    m = NUMBER.match(s)
    sign, whole, fraction = m.group(1), m.group(2), m.group(3) or b""
    if not (whole + fraction).strip(b"0"):
        return 0.0, False
    e = EXPONENT.match(s, m.end())
    written = e.group(2)[:17] if e else b""
    exponent = int((e.group(1) + written).decode()) if written else 0
    # The decimal exponent of the value, d.ddd times ten to it.
    if whole.strip(b"0"):
        power = len(whole.lstrip(b"0")) - 1 + exponent
    else:
        power = -(len(fraction) - len(fraction.lstrip(b"0"))) - 1 + exponent
    if power >= 309:
        return 0.0, True
    if power < -324:
        return 0.0, False
    value = float(b"%s%s.%se%d" % (sign, whole or b"0", fraction or b"0", exponent))
    if value in (float("inf"), float("-inf")):
        return 0.0, True
    return value, False


def single(value):
    try:
        return struct.unpack("<f", struct.pack("<f", value))[0]
    except OverflowError:
        return float("inf") if value > 0 else float("-inf")


def coordinate(text):
    """(16-bit coordinate, overflow) of one coordinates line."""
    value, overflow = read_number(text)
    v = single(value)
    if v != v or abs(v) == float("inf"):
        return 0, overflow
    n = round(v)  # halves to the even neighbour
    if not -2 ** 31 <= n < 2 ** 31:
        n = -2 ** 31
    n &= 0xFFFF
    return (n - 0x10000 if n >= 0x8000 else n), overflow


def expect_from_files(prefs, coords, map_loads):
    """The report boxes, before the cycle and in every cycle, and the marked
    pixel that the files give (folders and pictures as the case makes them)."""
    start = []
    lines = read_lines(prefs, 4)
    for line_no, text in zip((5, 6, 7, 8), lines):
        if text is None:
            start.append((62, line_no))
    map_name, colour, scale_text, label = [t or b"" for t in lines]
    scale, overflow = read_number(scale_text)
    if overflow:
        start.append((6, 11))
    scale = single(scale)
    cycle = []
    if not map_loads:
        cycle.append((258, 17))
    if label:
        cycle.append((258, 19))  # no label of these cases can be loaded
    slots = read_lines(coords, 2)
    marks = []
    for text in slots:
        value, overflow = coordinate(text or b"")
        if overflow:
            cycle.append((6, 34))
        marks.append(value)
    if colour not in (b"WHITE", b"BLACK"):
        cycle.append((258, 44))
    elif not map_loads:
        cycle.append((5, 44))
    places = [single(m * scale - 8) for m in marks]
    mark = tuple(round(p) + 8 for p in places) if all(abs(p) < 2 ** 31 for p in places) else None
    return start, cycle, mark


# ---- The cases

class Case:
    def __init__(self, name, files, screen, start=(), cycle=(), mark=None):
        self.name, self.files, self.screen = name, files, screen
        self.start, self.cycle, self.mark = list(start), list(cycle), mark


def random_case(name, seed, prefs=None, coords=None):
    """A case whose preferences or coordinates file is random bytes; what it
    must give is worked out from the bytes."""
    rng = random.Random(seed)
    prefs = prefs if prefs is not None else rng.randbytes(64 * 1024)
    coords = coords if coords is not None else rng.randbytes(64 * 1024)
    map_loads = read_lines(prefs, 1)[0] == b"sample-map.png"
    start, cycle, mark = expect_from_files(prefs, coords, map_loads)
    colour = (read_lines(prefs, 2)[1] or b"")
    return Case(name, {"preferences.txt": prefs, "coordtemp.txt": coords},
                "map" if map_loads else "black", start, cycle,
                mark if colour == b"WHITE" else None)


def cases():
    big_line = b"1" + b"0" * (10 * 1024 * 1024)
    long_x = b"1" + b" " * 99998 + b"0"  # blanks are skipped: 10
    long_y = b"15" + b"x" * 99998        # the number ends at the first x: 15
    label_prefs = lambda name: {"preferences.txt": preferences(label=name),
                                "coordtemp.txt": GOOD_COORDINATES}
    with open(os.path.join(PROGRAM_DIR, "Maps", "sample-map.png"), "rb") as f:
        sample = f.read()
    black_map = [(258, 17), (5, 44)]  # no map, and the crosshair on the first screen
    return [
        # Preferences, read once at the start.
        # Seed 16: a byte 26 ends the file inside its third line (62 at
        # lines 7 and 8).
        random_case("preferences of random bytes", 16, coords=GOOD_COORDINATES),
        Case("preferences of 10 MB in one line",
             {"preferences.txt": b"M" * (10 * 1024 * 1024) + b"\r\nWHITE\r\n 16 \r\n\r\n",
              "coordtemp.txt": GOOD_COORDINATES}, "black", cycle=black_map),
        Case("preferences with lines of 100,000 characters",
             {"preferences.txt": preferences(b"m" * 100000, b"W" * 100000, b"7" * 100000,
                                             b"l" * 100000),
              "coordtemp.txt": GOOD_COORDINATES},
             # 100,000 digits overflow; no name matches a file.
             "black", start=[(6, 11)], cycle=[(258, 17), (258, 19), (258, 44)]),
        Case("preferences with NUL bytes inside the lines",
             {"preferences.txt": preferences(b"sample-map.png\0.txt", b"WHITE\0", b" 1\0" b"6 ",
                                             b"sample-label.png\0"),
              "coordtemp.txt": GOOD_COORDINATES},
             # A name with a zero byte names no file, not the one before it.
             "black", cycle=[(258, 17), (258, 19), (258, 44)]),

        # Coordinates, read every cycle.
        # Seed 834: lines that begin with the digits 2 and 3, the mark at
        # pixel (32, 48).
        random_case("coordinates of random bytes", 834, prefs=preferences()),
        Case("coordinates of 10 MB in one line",
             {"preferences.txt": preferences(), "coordtemp.txt": big_line + b"\r\n 15 \r\n"},
             # x overflows and becomes 0: the mark at pixel (0, 240).
             "map", cycle=[(6, 34)], mark=(0, 15 * SCALE)),
        Case("coordinates with lines of 100,000 characters",
             {"preferences.txt": preferences(),
              "coordtemp.txt": long_x + b"\r\n" + long_y + b"\r\n" + b"9" * 100000 + b"\r\n"},
             "map", mark=(10 * SCALE, 15 * SCALE)),
        Case("coordinates with NUL bytes inside the lines",
             {"preferences.txt": preferences(), "coordtemp.txt": b" 2\0" b"3 \r\n 1\0" b"5 \r\n"},
             "map", mark=(2 * SCALE, 1 * SCALE)),

        # Map pictures.
        Case("truncated PNG map",
             {"preferences.txt": preferences(b"half.png"), "coordtemp.txt": GOOD_COORDINATES,
              "Maps/half.png": sample[:len(sample) // 2]}, "black", cycle=black_map),
        Case("1x1 map",
             {"preferences.txt": preferences(b"dot.png", label=b"missing.png"),
              "coordtemp.txt": GOOD_COORDINATES, "Maps/dot.png": png(1, 1, (200, 30, 90))},
             "1x1", cycle=[(258, 19)]),
        Case("16384x16384 PNG map",
             {"preferences.txt": preferences(b"huge.png"), "coordtemp.txt": GOOD_COORDINATES,
              "Maps/huge.png": png(16384, 16384, (128, 128, 128))}, "black", cycle=black_map),

        # Name labels with path and shell characters: none can be loaded.
        Case("label ../../etc/passwd", label_prefs(b"../../etc/passwd"), "map",
             cycle=[(258, 19)], mark=(160, 240)),
        Case("label $(touch pwned)", label_prefs(b"$(touch pwned)"), "map",
             cycle=[(258, 19)], mark=(160, 240)),
        Case("label a;b|c&d", label_prefs(b"a;b|c&d"), "map", cycle=[(258, 19)], mark=(160, 240)),
        Case("label with quotes", label_prefs(b"\"it's\" `a` \"label\".png"), "map",
             cycle=[(258, 19)], mark=(160, 240)),
    ]


# ---- Reading the window

GLYPH_CHARS = {tuple(g): chr(32 + i) for i, g in enumerate(e2e.GLYPHS)}


def read_text(shot, x, y, fg, bg, limit=40):
    """The text drawn in the 8 x 16 font from pixel (x, y) on, glyph pixels
    in fg on bg, up to the first cell that shows no glyph."""
    text = ""
    for i in range(limit):
        x0 = x + 8 * i
        if x0 + 8 > shot.width or y + 16 > shot.height:
            break
        rows = []
        for gy in range(16):
            bits = 0
            for gx in range(8):
                p = shot.pixel(x0 + gx, y + gy)
                if p == fg:
                    bits |= 0x80 >> gx
                elif p != bg:
                    return text.rstrip()
            rows.append(bits)
        ch = GLYPH_CHARS.get(tuple(rows))
        if ch is None:
            break
        text += ch
    return text.rstrip()


def read_box(shot):
    """(number, line, message, frame's top-left) of the report box on the
    screenshot, or None. The box is centred on the window and, with its
    three lines of text, 120 pixels high; its title bar is blue inside a
    dark frame."""
    fy = max((shot.height - 120) // 2, 0)
    if fy + 120 > shot.height:
        return None
    stride = shot.width * 3
    row = shot.data[(fy + 1) * stride:(fy + 2) * stride]
    at = row.find(bytes(BOX_TITLE_BAR))
    while at >= 0 and (at % 3 or at < 3 or row[at - 3:at] != b"\x28\x28\x28"):
        at = row.find(bytes(BOX_TITLE_BAR), at + 1)
    if at < 0:
        return None
    fx = at // 3 - 1
    title = re.fullmatch(r"Unhandled Error #(\d+)",
                         read_text(shot, fx + 8, fy + 3, WHITE, BOX_TITLE_BAR))
    line = re.fullmatch(r"Line: (-?\d+)", read_text(shot, fx + 16, fy + 30, BLACK, BOX_FACE))
    if not title or not line:
        return None
    message = read_text(shot, fx + 16, fy + 46, BLACK, BOX_FACE)
    return int(title.group(1)), int(line.group(1)), message, (fx, fy)


def grab(wid, process):
    """A screenshot of the running program's window, or None. Never of a
    window that may be gone: import then waits for a mouse click instead."""
    if process.poll() is not None:
        return None
    try:
        return e2e.parse_ppm(e2e.run("import", "-window", wid, "-depth", "8", "ppm:-",
                                     timeout=5).stdout)
    except (subprocess.CalledProcessError, subprocess.TimeoutExpired):
        return None


def pixels_of(path):
    """The RGB pixels of a picture file, through ImageMagick."""
    return e2e.parse_ppm(e2e.run("convert", path, "-depth", "8", "ppm:-").stdout)


class MarkArea:
    """Compares a screenshot with the map outside and inside the 17 x 17
    square of the crosshair at the marked pixel."""

    def __init__(self, picture, mark):
        self.picture = picture
        w, h = picture.width, picture.height
        if mark is None:
            self.x0 = self.x1 = self.y0 = self.y1 = 0
        else:
            self.x0, self.x1 = max(mark[0] - 8, 0), min(mark[0] + 9, w)
            self.y0, self.y1 = max(mark[1] - 8, 0), min(mark[1] + 9, h)
        if self.x0 >= self.x1 or self.y0 >= self.y1:
            self.x0 = self.x1 = self.y0 = self.y1 = 0

    def visible(self):
        return self.x1 > self.x0

    def state(self, shot):
        """'map' when the shot is the map alone, 'mark' when it differs only
        inside the crosshair's square, else None."""
        if (shot.width, shot.height) != (self.picture.width, self.picture.height):
            return None
        stride, a, b = shot.width * 3, shot.data, self.picture.data
        if a == b:
            return "map"
        for y in range(shot.height):
            row = slice(y * stride, (y + 1) * stride)
            if a[row] == b[row]:
                continue
            if not self.y0 <= y < self.y1:
                return None
            left, right = y * stride + self.x0 * 3, y * stride + self.x1 * 3
            if a[row.start:left] != b[row.start:left] or a[right:row.stop] != b[right:row.stop]:
                return None
        return "mark"


class BadInput(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.map = pixels_of(os.path.join(PROGRAM_DIR, "Maps", "sample-map.png"))

    def make_folder(self, case):
        folder = e2e.ProgramFolder([os.path.join(PROGRAM_DIR, PROGRAM)])
        for sub in ("Maps", "Name Labels"):
            shutil.copytree(os.path.join(PROGRAM_DIR, sub), folder.file(sub))
        for name in ("crosshairswhite.png", "crosshairsblack.png"):
            shutil.copy2(os.path.join(PROGRAM_DIR, name), folder.file(name))
        for name, data in case.files.items():
            with open(folder.file(*name.split("/")), "wb") as f:
                f.write(data)
        return folder

    @staticmethod
    def snapshot(path):
        """Every file and folder below path, with the bytes of each file."""
        found = {}
        for root, dirs, files in os.walk(path):
            for d in dirs:
                found[os.path.relpath(os.path.join(root, d), path) + "/"] = None
            for f in files:
                rel = os.path.relpath(os.path.join(root, f), path)
                if rel in ("stdout.txt", "stderr.txt"):
                    continue
                with open(os.path.join(root, f), "rb") as fh:
                    found[rel] = fh.read()
        return found

    @staticmethod
    def pwned_places(folder):
        places = [os.path.join(d, "pwned") for d in ("/tmp", "/", PROGRAM_DIR)]
        places = [p for p in places if os.path.lexists(p)]
        for root, dirs, files in os.walk(folder):
            places += [os.path.join(root, n) for n in dirs + files if "pwned" in n]
        return places

    def run_case(self, case):
        folder = self.make_folder(case)
        try:
            self.check_case(case, folder)
        finally:
            folder.close()

    def check_case(self, case, folder):
        before = self.snapshot(folder.path)
        pwned_before = self.pwned_places(folder.path)
        process = folder.start(PROGRAM)
        wid = e2e.find_window(TITLE)
        t0 = time.monotonic()
        marks = MarkArea(self.map, case.mark)
        boxes, box_times, states, other = [], [], set(), []
        last_answered, answered_at = None, 0.0
        grown, resizing, plain = [], 0, 0
        while time.monotonic() - t0 < SECONDS_PER_CASE:
            self.assertIsNone(process.poll(), "the program ended after %s" % boxes)
            shot = grab(wid, process)
            if shot is None:
                continue
            box = read_box(shot)
            if box is None:
                last_answered = None
                plain += 1
                all_black = not shot.data.strip(b"\0")
                first_screen = (shot.width, shot.height) == (640, 400) and all_black
                if all_black and not first_screen:
                    # A window that has just changed its size is black until
                    # its next redraw, a few milliseconds later.
                    resizing += 1
                elif case.screen == "black" or (first_screen and states <= {"black"}):
                    # The black first screen; the map replaces it half a
                    # second after the start when it can be loaded.
                    states.add("black" if first_screen else None)
                elif case.screen == "1x1":
                    ok = (shot.width, shot.height) == (1, 1) and shot.pixel(0, 0) == (200, 30, 90)
                    states.add("dot" if ok else None)
                else:
                    states.add(marks.state(shot))
                if None in states and not other:
                    other.append(shot)
                time.sleep(0.03)
                continue
            # The same box as the one answered a moment ago is still on the
            # screen; after 0.6 s it is a new one alike.
            if box[:2] == last_answered and time.monotonic() - answered_at < 0.6:
                continue
            boxes.append(box[:2])
            box_times.append(time.monotonic() - t0)
            self.assertEqual(box[2], MESSAGES.get(box[0], "?"), box)
            if case.screen == "1x1":
                grown.append(((shot.width, shot.height), box[3]))
            e2e.key(wid, "y")
            last_answered, answered_at = box[:2], time.monotonic()

        alive = process.poll() is None
        # The close box: a box still open is answered first, then it ends.
        e2e.close_box(wid)
        deadline, last_box = time.monotonic() + 10, None
        while time.monotonic() < deadline:
            try:
                process.wait(timeout=0.8)
                break
            except subprocess.TimeoutExpired:
                shot = grab(wid, process)
                last_box = shot and read_box(shot)
                if last_box:
                    e2e.key(wid, "y")
        code = process.poll()
        if code is None:
            # Where its threads wait, for the log.
            tasks = "/proc/%d/task" % process.pid
            waits = [open(os.path.join(tasks, t, "wchan")).read() for t in os.listdir(tasks)]
            print("still running after the close box: last box %s, threads in %s" % (
                last_box, waits), flush=True)
            process.kill()
            process.wait()
        after = self.snapshot(folder.path)
        stderr = b""
        if os.path.exists(folder.file("stderr.txt")):
            with open(folder.file("stderr.txt"), "rb") as f:
                stderr = f.read()

        wanted = case.start + case.cycle * 20
        figures = " ".join("%d@%d" % b for b in boxes)
        print("%-46s %2d boxes [%s], screens %s, mark %s, exit %s, stderr %d bytes" % (
            case.name, len(boxes), figures or "none", "/".join(sorted(map(str, states))),
            case.mark if marks.visible() else "-", code, len(stderr)), flush=True)
        shot = None
        if other:
            shot = e2e.failure_shot_path("bad-input-%s.ppm" % case.name)
            other[0].save(shot)

        self.assertTrue(alive, "the program ended by itself")
        self.assertEqual(code, 0, "exit code")
        self.assertEqual(boxes, wanted[:len(boxes)], "report boxes")
        if case.cycle:
            # At least a whole cycle's boxes, and they go on coming.
            self.assertGreaterEqual(len(boxes), len(case.start) + len(case.cycle) + 1)
            self.assertGreater(box_times[-1], SECONDS_PER_CASE - 2.5, "the boxes stopped")
        else:
            self.assertEqual(len(boxes), len(case.start))
        self.assertNotIn(None, states, "an unexpected screen (saved in %s)" % shot)
        self.assertLessEqual(resizing * 3, plain, "black frames of a window being resized")
        if case.screen == "map" and marks.visible():
            self.assertEqual(states - {"black"}, {"map", "mark"}, "the crosshair does not blink")
        elif case.screen == "map":
            self.assertEqual(states - {"black"}, {"map"})
        elif case.screen == "1x1":
            self.assertEqual(states - {"black"}, {"dot"})
        for size, frame in grown:
            # The 1 x 1 window grows to the size of the box "Unhandled Error
            # #258" (192 x 120 pixels), which fills it.
            self.assertEqual((size, frame), ((192, 120), (0, 0)))
        self.assertEqual(sorted(after), sorted(before), "files of the folder")
        for name in before:
            self.assertTrue(after[name] == before[name], "%s changed" % name)
        self.assertEqual(self.pwned_places(folder.path), pwned_before)
        self.assertLess(len(stderr), 1024, stderr[:300])

    def test_the_map_window_survives_bad_input(self):
        for case in cases():
            with self.subTest(case.name):
                self.run_case(case)


if __name__ == "__main__":
    unittest.main(verbosity=2)
