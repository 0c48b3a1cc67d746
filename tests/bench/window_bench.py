"""Figures of the real windows under an X server of their own: what an
unchanged map cycle costs the map window and the X server at 1024, 4096 and
8192 pixels a side, the blink period, the map window's peak memory while the
map stays the same and across three re-saves of its file, the time from
"<DATA SENT>" to the crosshair at random moments, and the CPU of the other
waiting windows.

    python3 tests/bench/window_bench.py PROGRAM_FOLDER BENCH_FOLDER [seconds]

BENCH_FOLDER holds the built map_cycle_bench (which writes the maps and
times the copy anchor) and damage_watch (which reports the X server's
repaints as they happen). Prints Markdown for BENCHMARKS.md."""

import os
import random
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "e2e"))
import vrk_e2e as e2e  # noqa: E402

PROGRAM_DIR = sys.argv[1]
BENCH_DIR = sys.argv[2]
SECONDS = float(sys.argv[3]) if len(sys.argv) > 3 else 30.0
SIZES = tuple(int(s) for s in os.environ.get("VRK_BENCH_SIZES", "1024 4096 8192").split())
MAP_TITLE = "MAP - Throvnicapelbrisk: VORKASTelmidrune"
INPUT_TITLE = "Throvnicapelbrisk: VORKASTelmidrune - INPUT"
MENU_TITLE = "Throvnicapelbrisk: VORKASTelmidrune - MENU"
CYCLE_BENCH = os.path.join(BENCH_DIR, "map_cycle_bench")
DAMAGE_WATCH = os.path.join(BENCH_DIR, "damage_watch")
CROSSHAIR = 17  # the crosshair picture is 17 x 17 pixels


def cpu_seconds(pid):
    """The CPU time of all the process's threads, to the nanosecond (the
    scheduler's own account, where /proc/PID/stat counts 10 ms ticks)."""
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                total += int(f.read().split()[0])
        except OSError:
            pass  # a thread that ended meanwhile
    return total / 1e9


def peak_rss_mb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def start_xvfb():
    """An X server on a free display, large enough to show an 8192 map."""
    read_end, write_end = os.pipe()
    p = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "8400x8400x24",
                          "-nolisten", "tcp", "-noreset"], pass_fds=[write_end],
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            raise RuntimeError("Xvfb did not start")
        number += chunk
    os.close(read_end)
    os.environ["DISPLAY"] = ":" + number.decode().strip()
    return p


def folder(preferences=None, coordinates=None):
    f = e2e.ProgramFolder([os.path.join(PROGRAM_DIR, n) for n in
                           ("VORKASTelmidrune", "VORKASTelmidrunemap", "VORKASTelmidruneinput")],
                          assets=PROGRAM_DIR)
    for name, content in (("preferences.txt", preferences), ("coordtemp.txt", coordinates)):
        path = f.file(name)
        if content is None:
            if os.path.exists(path):
                os.remove(path)
        else:
            with open(path, "wb") as out:
                out.write(content)
    return f


def measure_cpu(pid, xvfb, seconds):
    p0, x0, t0 = cpu_seconds(pid), cpu_seconds(xvfb.pid), time.monotonic()
    time.sleep(seconds)
    p1, x1, t1 = cpu_seconds(pid), cpu_seconds(xvfb.pid), time.monotonic()
    return p1 - p0, x1 - x0, t1 - t0


def watch_damage(seconds):
    """The X server's repaints over the next seconds: (seconds, x, y, w, h)."""
    out = subprocess.run([DAMAGE_WATCH, str(seconds)], capture_output=True, text=True,
                         timeout=seconds + 30).stdout.split("\n")
    events = []
    for line in out:
        parts = line.split()
        if len(parts) == 5:
            events.append((int(parts[0]) / 1e6,) + tuple(int(v) for v in parts[1:]))
    return events


def crosshair_shown(events, x, y):
    """The moments the crosshair with its top-left pixel at (x, y) appears:
    repaints of its place that come alone, not together with the label's
    (the restore when the map comes back at the start of a cycle)."""
    times = []
    for i, (t, ex, ey, ew, eh) in enumerate(events):
        if (ex, ey, ew, eh) != (x, y, CROSSHAIR, CROSSHAIR):
            continue
        near = [e for e in events[max(0, i - 3):i + 4] if e is not events[i] and abs(e[0] - t) < 0.004]
        if not near:
            times.append(t)
    return times


def resave(path):
    """Saves the map file again, as an editor does: the same bytes written
    over it, which moves its modification time."""
    with open(path, "rb") as f:
        data = f.read()
    with open(path, "r+b") as f:
        f.truncate(0)
        f.write(data)


def map_window(xvfb, size, form, with_cpu):
    prefs = ("map.%s\r\nWHITE\r\n 16 \r\nsample-label.png\r\n" % form).encode()
    f = folder(prefs, b" 12 \r\n 10 \r\n")
    row = {"size": size, "form": form}
    try:
        path = f.file("Maps", "map." + form)
        subprocess.run([CYCLE_BENCH, "write-map", str(size), form, path], check=True)
        p = f.start("VORKASTelmidrunemap")
        e2e.find_window(MAP_TITLE, timeout=60)
        time.sleep(5)
        if with_cpu:
            row["cpu"] = measure_cpu(p.pid, xvfb, SECONDS)
        shown = crosshair_shown(watch_damage(15), 12 * 16 - 8, 10 * 16 - 8)
        periods = [b - a for a, b in zip(shown, shown[1:])]
        row["periods"] = periods
        row["steady"] = peak_rss_mb(p.pid)
        pause = {1024: 3, 4096: 4, 8192: 8}.get(size, 8)
        watcher = subprocess.Popen([DAMAGE_WATCH, str(3 * pause + 2)], stdout=subprocess.PIPE,
                                   text=True)
        assert watcher.stdout.readline().startswith("ready")
        for _ in range(3):
            resave(path)
            time.sleep(pause)
        row["resaved"] = peak_rss_mb(p.pid)
        # Each re-save is decoded and shown anew: the whole window repainted.
        row["shown_anew"] = sum(1 for line in watcher.communicate()[0].split("\n")
                                if line.split()[3:] == [str(size), str(size)])
        row["alive"] = p.poll() is None
    finally:
        f.close()
    return row


def latency(rounds):
    """From "<DATA SENT>" (the moment the coordinates file is written, which
    the entry window does right before it prints it) to the first repaint of
    the crosshair at the new place, for pairs typed at random moments."""
    f = folder(b"sample-map.png\r\nWHITE\r\n 16 \r\n\r\n", b" 30 \r\n 20 \r\n")
    rng = random.Random(7)
    sent = []
    try:
        f.start("VORKASTelmidrunemap")
        e2e.find_window(MAP_TITLE)
        f.start("VORKASTelmidruneinput")
        iid = e2e.find_window(INPUT_TITLE)
        e2e.run("xdotool", "windowmove", iid, "700", "0")
        time.sleep(1.5)
        watcher = subprocess.Popen([DAMAGE_WATCH, str(rounds * 3.5 + 10)], stdout=subprocess.PIPE,
                                   text=True)
        assert watcher.stdout.readline().startswith("ready")
        pairs = []
        for i in range(rounds):
            while True:
                pair = (rng.randint(9, 38), rng.randint(9, 28))
                if not pairs or pair != pairs[-1]:
                    break
            pairs.append(pair)
            time.sleep(rng.uniform(0, 1.0))
            before = os.stat(f.file("coordtemp.txt")).st_mtime_ns
            e2e.type_text(iid, "%d,%d" % pair)
            e2e.key(iid, "Return")
            e2e.wait_for(lambda: os.stat(f.file("coordtemp.txt")).st_mtime_ns != before, timeout=5,
                         interval=0.01, what="the coordinates file")
            sent.append(os.stat(f.file("coordtemp.txt")).st_mtime_ns / 1e9)
            time.sleep(1.8)
        watcher.terminate()
        out = watcher.communicate()[0].split("\n")
    finally:
        f.close()
    events = []
    for line in out:
        parts = line.split()
        if len(parts) == 5:
            events.append((int(parts[0]) / 1e6,) + tuple(int(v) for v in parts[1:]))
    times = []
    for (x, y), t in zip(pairs, sent):
        place = (16 * x - 8, 16 * y - 8, CROSSHAIR, CROSSHAIR)
        seen = [e[0] for e in events if e[0] >= t and e[1:] == place]
        if seen:
            times.append(seen[0] - t)
    return times


def idle_cpu(xvfb):
    rows = []
    f = folder()
    try:
        p = f.start("VORKASTelmidruneinput")
        e2e.find_window(INPUT_TITLE)
        time.sleep(1)
        rows.append(("entry window at its prompt",) + measure_cpu(p.pid, xvfb, SECONDS))
    finally:
        f.close()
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


def percent(cpu):
    used, xused, elapsed = cpu
    return 100.0 * used / elapsed, 100.0 * xused / elapsed


def main():
    xvfb = start_xvfb()
    try:
        with open("/sys/kernel/mm/transparent_hugepage/enabled") as f:
            huge = f.read().strip()
    except OSError:
        huge = "unknown"
    try:
        rows = []
        for size in SIZES:
            for form in ("png", "bmp"):
                rows.append(map_window(xvfb, size, form, with_cpu=form == "png"))
                sys.stderr.write("done %d %s\n" % (size, form))

        print("## The real map window, cycle after cycle, map unchanged (%.0f s each)\n" % SECONDS)
        print("| map (PNG) | program per cycle | X server per cycle | program | X server "
              "| copy of the map's pixels (anchor) | blink period: median, max (cycles) |")
        print("|---|---|---|---|---|---|---|")
        for r in rows:
            if "cpu" not in r:
                continue
            used, xused, elapsed = r["cpu"]
            period = statistics.median(r["periods"]) if r["periods"] else float("nan")
            cycles = elapsed / period
            copy = float(subprocess.run([CYCLE_BENCH, "copy", str(r["size"])], capture_output=True,
                                        text=True, check=True).stdout)
            prog, xs = percent(r["cpu"])
            print("| %dx%d | %.3f ms | %.3f ms | %.3f %% of a core | %.3f %% | %.2f ms "
                  "| %.4f s, %.4f s (%d) |"
                  % (r["size"], r["size"], 1000 * used / cycles, 1000 * xused / cycles, prog, xs,
                     copy, period, max(r["periods"]) if r["periods"] else float("nan"),
                     len(r["periods"])))
        print()
        print("| map | its pixels | peak RSS, map unchanged | goal 3x + 16 MB "
              "| peak RSS, three re-saves | goal 4x + 16 MB | re-saves shown anew "
              "| blink period: median, max |")
        print("|---|---|---|---|---|---|---|---|")
        for r in rows:
            pixels = r["size"] * r["size"] * 4 / 1048576.0
            print("| %dx%d %s | %.0f MB | %.0f MB | %.0f MB | %.0f MB | %.0f MB | %d of 3 "
                  "| %.4f s, %.4f s |"
                  % (r["size"], r["size"], r["form"].upper(), pixels, r["steady"], 3 * pixels + 16,
                     r["resaved"], 4 * pixels + 16, r["shown_anew"],
                     statistics.median(r["periods"]) if r["periods"] else float("nan"),
                     max(r["periods"]) if r["periods"] else float("nan")))
        print("\nTransparent huge pages: %s\n" % huge)
        sys.stdout.flush()

        times = latency(20)
        print("## From \"<DATA SENT>\" to the crosshair, pairs typed at random moments\n")
        print("| rounds | minimum | median | maximum | the floor of the cycle's own waits |")
        print("|---|---|---|---|---|")
        print("| %d | %.3f s | %.3f s | %.3f s | 0.5 s to 1.5 s |"
              % (len(times), min(times), statistics.median(times), max(times)))
        sys.stdout.flush()

        print("\n## Other waiting windows: CPU over %.0f s (percent of one core)\n" % SECONDS)
        print("| window | program | X server |")
        print("|---|---|---|")
        for name, used, xused, elapsed in idle_cpu(xvfb):
            prog, xs = percent((used, xused, elapsed))
            print("| %s | %.2f %% | %.2f %% |" % (name, prog, xs))
    finally:
        xvfb.terminate()
        xvfb.wait()


if __name__ == "__main__":
    main()
