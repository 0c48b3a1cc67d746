"""Helpers for the end-to-end tests: real programs in real windows under Xvfb,
found by their titles, typed into with xdotool and checked on screenshots."""

import os
import re
import shutil
import subprocess
import tempfile
import time

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FONT_FILE = os.path.join(SOURCE_DIR, "platform", "font_data.inc")


def load_font():
    """The 95 glyphs of codes 32..126: 16 row bytes each, bit 7 leftmost."""
    text = open(FONT_FILE).read()
    body = text[text.index("{", text.index("kGlyphs")) + 1:]
    rows = re.findall(r"\{([^{}]*)\}", body)
    glyphs = [[int(v, 16) for v in re.findall(r"0x[0-9A-Fa-f]{2}", r)] for r in rows[:95]]
    assert len(glyphs) == 95 and all(len(g) == 16 for g in glyphs)
    return glyphs


GLYPHS = load_font()


class Shot:
    """A screenshot of one window: width, height and RGB bytes."""

    def __init__(self, width, height, data):
        self.width, self.height, self.data = width, height, data

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.data[i:i + 3])

    def cell_matches(self, row, column, char, fg, bg):
        """Whether text cell (row, column), counted from 1, shows `char`."""
        glyph = GLYPHS[ord(char) - 32] if 32 <= ord(char) <= 126 else [0] * 16
        x0, y0 = (column - 1) * 8, (row - 1) * 16
        for gy in range(16):
            for gx in range(8):
                want = fg if glyph[gy] & (0x80 >> gx) else bg
                if self.pixel(x0 + gx, y0 + gy) != want:
                    return False
        return True

    def text_matches(self, row, column, text, fg, bg):
        return all(self.cell_matches(row, column + i, c, fg, bg) for i, c in enumerate(text))

    def save(self, path):
        with open(path, "wb") as f:
            f.write(b"P6\n%d %d\n255\n" % (self.width, self.height))
            f.write(self.data)


def parse_ppm(blob):
    parts = []
    pos = 0
    while len(parts) < 4:
        while blob[pos:pos + 1].isspace():
            pos += 1
        if blob[pos:pos + 1] == b"#":
            pos = blob.index(b"\n", pos) + 1
            continue
        end = pos
        while not blob[end:end + 1].isspace():
            end += 1
        parts.append(blob[pos:end])
        pos = end
    assert parts[0] == b"P6", parts[0]
    width, height, maxval = int(parts[1]), int(parts[2]), int(parts[3])
    assert maxval == 255
    data = blob[pos + 1:pos + 1 + width * height * 3]
    return Shot(width, height, data)


def run(*args, check=True, timeout=30):
    return subprocess.run(list(args), check=check, timeout=timeout, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)


def wait_for(predicate, timeout=10.0, interval=0.05, what="condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(interval)


def find_window(title, timeout=10.0):
    """The X window id of the window whose title is exactly `title`."""
    pattern = "^" + re.escape(title) + "$"

    def look():
        r = run("xdotool", "search", "--onlyvisible", "--name", pattern, check=False)
        ids = r.stdout.split()
        return ids[0].decode() if ids else None

    return wait_for(look, timeout, what="window " + title)


def close_box(window_id):
    """Presses the window's close box."""
    run(os.environ["VRK_CLOSE_WINDOW"], window_id)


def window_gone(title):
    pattern = "^" + re.escape(title) + "$"
    r = run("xdotool", "search", "--onlyvisible", "--name", pattern, check=False)
    return not r.stdout.split()


def screenshot(window_id):
    # For a window that is gone, import waits for a mouse click to choose
    # another one: give up after a few seconds as a failed capture.
    try:
        r = run("import", "-window", window_id, "-depth", "8", "ppm:-", timeout=5)
    except subprocess.TimeoutExpired as e:
        raise subprocess.CalledProcessError(1, e.cmd)
    return parse_ppm(r.stdout)


_failure_folder = []


def failure_shot_path(name):
    """Where a screenshot of a failure is kept for a look afterwards: in a
    folder of this test process's own in the temporary folder, made at the
    first failure and left there on purpose."""
    if not _failure_folder:
        _failure_folder.append(tempfile.mkdtemp(prefix="vrk-e2e-failed-"))
    return os.path.join(_failure_folder[0], re.sub(r"[^\w.-]+", "-", name))


def wait_for_shot(window_id, predicate, timeout=5.0, what="screen"):
    """Takes screenshots until one satisfies predicate(shot); returns it."""
    last = [None]

    def look():
        try:
            last[0] = screenshot(window_id)
        except subprocess.CalledProcessError:
            return None
        return last[0] if predicate(last[0]) else None

    try:
        return wait_for(look, timeout, interval=0.1, what=what)
    except AssertionError:
        if last[0] is not None:
            path = failure_shot_path("waiting for %s.ppm" % what)
            last[0].save(path)
            raise AssertionError("timed out waiting for %s (last screenshot: %s)" % (what, path))
        raise


def focus(window_id):
    run("xdotool", "windowfocus", "--sync", window_id, check=False)


def type_text(window_id, text):
    # windowfocus then plain typing: typing with --window loses doubled
    # letters in SDL 1.2.
    focus(window_id)
    run("xdotool", "type", "--delay", "60", text)


def key(window_id, *names):
    focus(window_id)
    run("xdotool", "key", "--delay", "60", *names)


class ProgramFolder:
    """A fresh program folder with copies of the given programs."""

    def __init__(self, programs, assets=None):
        self.path = tempfile.mkdtemp(prefix="vrk-e2e-")
        self.programs = {}
        for program in programs:
            target = os.path.join(self.path, os.path.basename(program))
            shutil.copy2(program, target)
            self.programs[os.path.basename(program)] = target
        if assets:
            for name in os.listdir(assets):
                src = os.path.join(assets, name)
                dst = os.path.join(self.path, name)
                if os.path.isdir(src):
                    shutil.copytree(src, dst)
                elif name not in self.programs:
                    shutil.copy2(src, dst)
        self.processes = []

    def file(self, *names):
        return os.path.join(self.path, *names)

    def start(self, name, env=None):
        full_env = dict(os.environ)
        if env:
            full_env.update(env)
        p = subprocess.Popen([self.programs[name]], cwd="/", env=full_env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(p)
        return p

    def close(self):
        for p in self.processes:
            if p.poll() is None:
                p.kill()
                p.wait()
        shutil.rmtree(self.path, ignore_errors=True)
