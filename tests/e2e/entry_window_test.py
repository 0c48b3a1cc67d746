"""The coordinate entry window on a real X server: what it writes and shows,
and the map window's crosshair following the pairs typed into it."""

import os
import sys
import time
import unittest

import vrk_e2e as e2e

PROGRAM_DIR = sys.argv.pop(1) if len(sys.argv) > 1 else None
ENTRY = "VORKASTelmidruneinput"
MAP = "VORKASTelmidrunemap"
ENTRY_TITLE = "Throvnicapelbrisk: VORKASTelmidrune - INPUT"
MAP_TITLE = "MAP - Throvnicapelbrisk: VORKASTelmidrune"
BLACK, WHITE = (0, 0, 0), (255, 255, 255)

RULE = "@" * 42
TITLE_LINE = "|| Throvnicapelbrisk:Vorkastelmidrunery ||"
ASK = "Input coordinates, seperated by a comma"


def pair_bytes(x, y):
    return b"%s \r\n%s \r\n" % (x.encode(), y.encode())


def shows_prompt(shot):
    """The banner, the instruction and "==>" on rows 1 to 6."""
    return (shot.text_matches(1, 1, RULE, WHITE, BLACK)
            and shot.text_matches(2, 1, TITLE_LINE, WHITE, BLACK)
            and shot.text_matches(3, 1, RULE, WHITE, BLACK)
            and shot.text_matches(5, 1, ASK, WHITE, BLACK)
            and shot.text_matches(6, 1, "==>", WHITE, BLACK))


# Arm pixels of the 17x17 crosshair, each at least one pixel from an arm's
# end, relative to the marked pixel: opaque, so exactly the crosshair colour.
ARMS = ([(d, 0) for d in (-6, -5, -4, -3, 3, 4, 5, 6)]
        + [(0, d) for d in (-6, -5, -4, -3, 3, 4, 5, 6)])


def crosshair_at(shot, x, y):
    return all(shot.pixel(x + dx, y + dy) == WHITE for dx, dy in ARMS)


class EntryWindow(unittest.TestCase):
    def setUp(self):
        self.assertTrue(PROGRAM_DIR, "usage: entry_window_test.py PROGRAM_DIR")
        self.folder = None

    def tearDown(self):
        if self.folder:
            self.folder.close()

    def read_coordinates(self):
        try:
            with open(self.folder.file("coordtemp.txt"), "rb") as f:
                return f.read()
        except FileNotFoundError:
            return None

    def wait_for_file(self, want):
        e2e.wait_for(lambda: self.read_coordinates() == want, timeout=5,
                      what="coordtemp.txt holding %r (has %r)" % (want, self.read_coordinates()))

    def start_entry(self):
        process = self.folder.start(ENTRY)
        wid = e2e.find_window(ENTRY_TITLE)
        e2e.wait_for_shot(wid, lambda s: (s.width, s.height) == (400, 150) and shows_prompt(s),
                          what="the first prompt")
        return process, wid

    def test_a_pair_is_written_and_confirmed_and_bad_keys_do_not_show(self):
        self.folder = e2e.ProgramFolder([os.path.join(PROGRAM_DIR, ENTRY)])
        process, wid = self.start_entry()
        self.assertIsNone(self.read_coordinates())

        e2e.type_text(wid, "12,34")
        e2e.key(wid, "Return")
        self.wait_for_file(b"\x20\x31\x32\x20\x0D\x0A\x20\x33\x34\x20\x0D\x0A")
        shot = e2e.wait_for_shot(wid, lambda s: s.text_matches(9, 1, "<DATA SENT>", WHITE, BLACK),
                                 what="<DATA SENT> on row 9")
        self.assertTrue(shows_prompt(shot))
        # The cell after "==>" is empty but for the blinking cursor.
        self.assertFalse(shot.cell_matches(6, 4, "1", WHITE, BLACK))

        # A blank and a second comma are refused: they leave no trace, and
        # what is typed after them joins the line as if they had not been.
        e2e.type_text(wid, "9, ,8,1")
        shot = e2e.wait_for_shot(wid, lambda s: s.text_matches(6, 1, "==>9,81", WHITE, BLACK),
                                 what="==>9,81 on row 6")
        self.assertFalse(shot.cell_matches(6, 8, ",", WHITE, BLACK))
        self.assertTrue(shot.text_matches(9, 1, "<DATA SENT>", WHITE, BLACK))
        e2e.key(wid, "Return")
        self.wait_for_file(pair_bytes(" 9", " 81"))

        # The close box ends the program at its prompt, the file as it was.
        e2e.close_box(wid)
        self.assertEqual(process.wait(timeout=5), 0)
        self.assertEqual(self.read_coordinates(), pair_bytes(" 9", " 81"))

    def test_the_map_crosshair_follows_the_typed_pairs(self):
        self.folder = e2e.ProgramFolder([os.path.join(PROGRAM_DIR, ENTRY),
                                         os.path.join(PROGRAM_DIR, MAP)], assets=PROGRAM_DIR)
        with open(self.folder.file("preferences.txt"), "wb") as f:
            f.write(b"sample-map.png\r\nWHITE\r\n 16 \r\n\r\n")
        _, entry = self.start_entry()
        # Both windows open at (0, 0): move the entry window off the map.
        e2e.run("xdotool", "windowmove", entry, "700", "0")
        e2e.wait_for(lambda: b"Position: 700,0" in
                     e2e.run("xdotool", "getwindowgeometry", entry).stdout,
                     what="the entry window at (700, 0)")
        e2e.type_text(entry, "12,20")
        e2e.key(entry, "Return")
        self.wait_for_file(pair_bytes(" 12", " 20"))

        self.folder.start(MAP)
        map_window = e2e.find_window(MAP_TITLE)
        e2e.wait_for_shot(map_window, lambda s: (s.width, s.height) == (640, 480)
                          and crosshair_at(s, 192, 320), timeout=10,
                          what="the crosshair at (12, 20)")

        e2e.type_text(entry, "30,10")
        e2e.key(entry, "Return")
        typed = time.monotonic()
        shot = e2e.wait_for_shot(map_window, lambda s: crosshair_at(s, 480, 160), timeout=2.0,
                                 what="the crosshair at (30, 10)")
        self.assertLess(time.monotonic() - typed, 2.0)
        self.assertFalse(crosshair_at(shot, 192, 320))
        self.assertEqual(self.read_coordinates(), pair_bytes(" 30", " 10"))
        # It is the blinking mark, not the map: it goes out again.
        e2e.wait_for_shot(map_window, lambda s: not crosshair_at(s, 480, 160), timeout=2.0,
                          what="the crosshair blinking off")


if __name__ == "__main__":
    unittest.main(verbosity=2)
