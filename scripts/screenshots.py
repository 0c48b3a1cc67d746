"""Takes the README's screenshots of the three windows under Xvfb.

    xvfb-run -a -s '-screen 0 1280x1024x24 -noreset' \
        python3 scripts/screenshots.py build/program docs
"""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "tests", "e2e"))
import vrk_e2e as e2e  # noqa: E402

PROGRAM_DIR, OUT = sys.argv[1], sys.argv[2]
MENU = "Throvnicapelbrisk: VORKASTelmidrune - MENU"
MAP = "MAP - Throvnicapelbrisk: VORKASTelmidrune"
INPUT = "Throvnicapelbrisk: VORKASTelmidrune - INPUT"
WHITE, BLACK = (255, 255, 255), (0, 0, 0)


def save(wid, name):
    subprocess.run(["import", "-window", wid, os.path.join(OUT, name)], check=True)


def main():
    os.makedirs(OUT, exist_ok=True)
    names = ("VORKASTelmidrune", "VORKASTelmidrunemap", "VORKASTelmidruneinput")
    folder = e2e.ProgramFolder([os.path.join(PROGRAM_DIR, n) for n in names], assets=PROGRAM_DIR)
    try:
        for stale in ("preferences.txt", "coordtemp.txt"):
            if os.path.exists(folder.file(stale)):
                os.remove(folder.file(stale))
        with open(folder.file("coordtemp.txt"), "wb") as f:
            f.write(b" 20 \r\n 15 \r\n")
        folder.start("VORKASTelmidrune")
        menu = e2e.find_window(MENU)
        e2e.wait_for_shot(menu, lambda s: (s.width, s.height) == (640, 400) and
                          s.pixel(320, 40) != BLACK, what="the splash")
        save(menu, "menu-splash.png")
        e2e.key(menu, "space")
        e2e.wait_for_shot(menu, lambda s: s.height == 150, what="the menu screen")
        e2e.type_text(menu, "yes")
        e2e.key(menu, "Return")
        e2e.type_text(menu, "sample-map.png")
        e2e.key(menu, "Return")
        e2e.type_text(menu, "sample-label.png")
        e2e.key(menu, "Return")
        e2e.type_text(menu, "white")
        e2e.key(menu, "Return")
        e2e.wait_for_shot(menu, lambda s: s.text_matches(6, 1, "Enter scale factor", WHITE, BLACK),
                          what="the scale factor question")
        e2e.type_text(menu, "16")
        time.sleep(0.3)
        save(menu, "menu-dialog.png")
        e2e.key(menu, "Return")
        mid = e2e.find_window(MAP)
        iid = e2e.find_window(INPUT)
        e2e.run("xdotool", "windowmove", iid, "700", "0")
        time.sleep(1.0)
        e2e.type_text(iid, "24,12")
        e2e.key(iid, "Return")
        crosshair = lambda: e2e.screenshot(mid).pixel(16 * 24 + 5, 16 * 12) == WHITE  # noqa: E731
        e2e.wait_for(crosshair, 5, interval=0.02, what="the crosshair")
        # The label follows one cycle later: wait for the crosshair's next showing.
        e2e.wait_for(lambda: not crosshair(), 5, interval=0.02, what="the blink")
        e2e.wait_for(crosshair, 5, interval=0.02, what="the crosshair again")
        save(mid, "map-window.png")
        e2e.type_text(iid, "12,34")
        time.sleep(0.3)
        save(iid, "entry-window.png")
    finally:
        subprocess.run(["pkill", "-f", folder.path], check=False)
        folder.close()


if __name__ == "__main__":
    main()
