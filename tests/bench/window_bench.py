"""Figures of the real windows under Xvfb: CPU of each waiting window and of
the X server, peak memory of the map window against the map's size, and the
time from "<DATA SENT>" to the crosshair on the map.

    python3 tests/bench/window_bench.py PROGRAM_FOLDER [seconds]

Starts its own Xvfb so that the X server's CPU can be measured too. Prints
Markdown tables for BENCHMARKS.md."""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zlib
import struct

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "e2e"))
import vrk_e2e as e2e  # noqa: E402

PROGRAM_DIR = sys.argv[1]
SECONDS = float(sys.argv[2]) if len(sys.argv) > 2 else 30.0
TICKS = os.sysconf("SC_CLK_TCK")
MAP_TITLE = "MAP - Throvnicapelbrisk: VORKASTelmidrune"
INPUT_TITLE = "Throvnicapelbrisk: VORKASTelmidrune - INPUT"
MENU_TITLE = "Throvnicapelbrisk: VORKASTelmidrune - MENU"


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def peak_rss_mb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def start_xvfb():
    for n in range(90, 140):
        if not os.path.exists("/tmp/.X%d-lock" % n):
            p = subprocess.Popen(["Xvfb", ":%d" % n, "-screen", "0", "4200x4200x24", "-noreset",
                                  "-nolisten", "tcp"], stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
            os.environ["DISPLAY"] = ":%d" % n
            e2e.wait_for(lambda: e2e.run("xdpyinfo", check=False).returncode == 0, 10,
                         what="Xvfb")
            return p
    raise RuntimeError("no free display")


def png(path, w, h, rgb=(90, 150, 80)):
    row = b"\x00" + bytes(rgb) * w
    raw = row * h
    def chunk(t, d):
        return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xFFFFFFFF)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def folder(preferences=None, coordinates=None):
    f = e2e.ProgramFolder([os.path.join(PROGRAM_DIR, n) for n in
                           ("VORKASTelmidrune", "VORKASTelmidrunemap", "VORKASTelmidruneinput")],
                          assets=PROGRAM_DIR)
    if preferences is not None:
        with open(f.file("preferences.txt"), "wb") as out:
            out.write(preferences)
    if coordinates is not None:
        with open(f.file("coordtemp.txt"), "wb") as out:
            out.write(coordinates)
    return f


def measure_cpu(pid, xvfb, seconds):
    p0, x0, t0 = cpu_seconds(pid), cpu_seconds(xvfb.pid), time.monotonic()
    time.sleep(seconds)
    p1, x1, t1 = cpu_seconds(pid), cpu_seconds(xvfb.pid), time.monotonic()
    return 100.0 * (p1 - p0) / (t1 - t0), 100.0 * (x1 - x0) / (t1 - t0)


def idle_cpu(xvfb):
    rows = []
    prefs = b"sample-map.png\r\nWHITE\r\n 16 \r\nsample-label.png\r\n"
    # The map window, blinking over the sample map.
    f = folder(prefs, b" 12 \r\n 10 \r\n")
    try:
        p = f.start("VORKASTelmidrunemap")
        e2e.find_window(MAP_TITLE)
        time.sleep(2)
        rows.append(("map window (640x480 sample map, blinking)",) + measure_cpu(p.pid, xvfb, SECONDS))
    finally:
        f.close()
    # The entry window waiting at its prompt.
    f = folder()
    try:
        p = f.start("VORKASTelmidruneinput")
        e2e.find_window(INPUT_TITLE)
        time.sleep(1)
        rows.append(("entry window at its prompt",) + measure_cpu(p.pid, xvfb, SECONDS))
    finally:
        f.close()
    # The menu at its splash picture, then at its yes/no question.
    f = folder()
    try:
        p = f.start("VORKASTelmidrune")
        wid = e2e.find_window(MENU_TITLE)
        time.sleep(1)
        rows.append(("menu at the splash picture",) + measure_cpu(p.pid, xvfb, SECONDS))
        e2e.key(wid, "space")
        time.sleep(1)
        rows.append(("menu at its yes/no question",) + measure_cpu(p.pid, xvfb, SECONDS))
    finally:
        f.close()
    return rows


def peak_memory(xvfb, sizes):
    rows = []
    for size in sizes:
        f = folder(b"big.png\r\nWHITE\r\n 16 \r\nsample-label.png\r\n", b" 12 \r\n 10 \r\n")
        try:
            png(f.file("Maps", "big.png"), size, size)
            p = f.start("VORKASTelmidrunemap")
            e2e.find_window(MAP_TITLE, timeout=30)
            time.sleep(max(6.0, SECONDS / 5))
            cpu, xcpu = measure_cpu(p.pid, xvfb, max(5.0, SECONDS / 6))
            peak = peak_rss_mb(p.pid)
            pixels_mb = size * size * 4 / 1048576.0
            rows.append((size, pixels_mb, peak, peak / pixels_mb, 3 * pixels_mb + 16, cpu, xcpu))
        finally:
            f.close()
    return rows


def crosshair_at(shot, cx, cy):
    # Arm pixels of the white crosshair (assets/README.md): opaque white.
    white = (255, 255, 255)
    return all(shot.pixel(cx + dx, cy) == white for dx in (-5, -4, 4, 5)) and \
        all(shot.pixel(cx, cy + dy) == white for dy in (-5, -4, 4, 5))


def latency(rounds):
    f = folder(b"sample-map.png\r\nWHITE\r\n 16 \r\n\r\n", b" 30 \r\n 20 \r\n")
    times = []
    try:
        f.start("VORKASTelmidrunemap")
        mid = e2e.find_window(MAP_TITLE)
        f.start("VORKASTelmidruneinput")
        iid = e2e.find_window(INPUT_TITLE)
        e2e.run("xdotool", "windowmove", iid, "700", "0")
        time.sleep(1.5)
        pairs = [(10 + 3 * i, 8 + 2 * i) for i in range(rounds)]
        for x, y in pairs:
            e2e.type_text(iid, "%d,%d" % (x, y))
            e2e.focus(iid)
            e2e.run("xdotool", "key", "Return")
            sent = e2e.wait_for_shot(iid, lambda s: s.text_matches(9, 1, "<DATA SENT>", (255,) * 3,
                                                                     (0, 0, 0)), what="DATA SENT")
            t0 = time.monotonic()
            e2e.wait_for(lambda: crosshair_at(e2e.screenshot(mid), 16 * x, 16 * y), timeout=5,
                         interval=0.02, what="crosshair")
            times.append(time.monotonic() - t0)
            del sent
            time.sleep(0.3)
    finally:
        f.close()
    return times


def main():
    xvfb = start_xvfb()
    try:
        print("## Waiting windows: CPU over %.0f s (percent of one core)\n" % SECONDS)
        print("| window | program | X server |")
        print("|---|---|---|")
        for name, cpu, xcpu in idle_cpu(xvfb):
            print("| %s | %.2f %% | %.2f %% |" % (name, cpu, xcpu))
        sys.stdout.flush()

        print("\n## Map window: peak memory against the map's size\n")
        print("| map (PNG) | its pixels | peak RSS | ratio | goal: 3x pixels + 16 MB | program CPU | X CPU |")
        print("|---|---|---|---|---|---|---|")
        for size, pix, peak, ratio, goal, cpu, xcpu in peak_memory(xvfb, (1024, 4096)):
            print("| %dx%d | %.0f MB | %.0f MB | %.2fx | %.0f MB | %.1f %% | %.1f %% |"
                  % (size, size, pix, peak, ratio, goal, cpu, xcpu))
        sys.stdout.flush()

        times = latency(8)
        print("\n## From \"<DATA SENT>\" on the entry window to the crosshair on the map\n")
        print("| rounds | median | max |")
        print("|---|---|---|")
        print("| %d | %.2f s | %.2f s |" % (len(times), statistics.median(times), max(times)))
    finally:
        xvfb.terminate()
        xvfb.wait()


if __name__ == "__main__":
    main()
