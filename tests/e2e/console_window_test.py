"""The runtime's window on a real X server: text, size, report box, start."""

import os
import subprocess
import sys
import unittest

import vrk_e2e as e2e

PROGRAM = sys.argv.pop(1) if len(sys.argv) > 1 else None
TITLE = "VRK console test"
GREY, BLACK, WHITE = (170, 170, 170), (0, 0, 0), (255, 255, 255)


class ConsoleWindow(unittest.TestCase):
    def setUp(self):
        self.folder = e2e.ProgramFolder([PROGRAM])
        self.name = os.path.basename(PROGRAM)

    def tearDown(self):
        self.folder.close()

    def start(self):
        self.process = self.folder.start(self.name)
        return e2e.find_window(TITLE)

    def test_text_is_drawn_in_crisp_cells_on_the_first_screen(self):
        wid = self.start()
        shot = e2e.wait_for_shot(wid, lambda s: s.text_matches(1, 1, "Hello, console!", GREY, BLACK),
                                 what="the first line")
        self.assertEqual((shot.width, shot.height), (640, 400))
        line2 = "The quick brown fox jumps over the lazy dog 0123456789 {}[]<>|~"
        self.assertTrue(shot.text_matches(2, 1, line2, GREY, BLACK))
        # Nothing else on the screen: row 3 onwards is black.
        self.assertTrue(all(shot.pixel(x, y) == BLACK for y in range(32, 400, 7)
                            for x in range(0, 640, 5)))

    def test_the_window_takes_the_size_of_the_new_screen(self):
        wid = self.start()
        e2e.wait_for_shot(wid, lambda s: s.text_matches(1, 1, "Hello", GREY, BLACK))
        e2e.key(wid, "s")
        shot = e2e.wait_for_shot(wid, lambda s: (s.width, s.height) == (400, 150)
                                 and s.text_matches(1, 1, "SMALL SCREEN", WHITE, BLACK),
                                 what="the 400x150 screen")
        self.assertEqual(shot.pixel(399, 149), BLACK)

    def test_report_box_yes_goes_on_and_no_ends(self):
        wid = self.start()
        e2e.wait_for_shot(wid, lambda s: s.text_matches(1, 1, "Hello", GREY, BLACK))
        e2e.key(wid, "e")
        # The box is drawn over the window: its title bar is blue.
        e2e.wait_for_shot(wid, lambda s: s.pixel(320, s.height // 2 - 40) != BLACK,
                          what="the report box")
        e2e.key(wid, "y")
        e2e.wait_for_shot(wid, lambda s: s.text_matches(3, 1, "GOING ON", GREY, BLACK)
                          and s.pixel(320, 200) == BLACK, what="GOING ON after Yes")
        self.assertIsNone(self.process.poll())
        e2e.key(wid, "e")
        e2e.wait_for_shot(wid, lambda s: s.pixel(320, s.height // 2 - 40) != BLACK,
                          what="the second report box")
        e2e.key(wid, "n")
        self.assertEqual(self.process.wait(timeout=5), 0)
        # A normal end leaves no empty stdout.txt or stderr.txt behind.
        self.assertFalse(os.path.exists(self.folder.file("stdout.txt")))
        self.assertFalse(os.path.exists(self.folder.file("stderr.txt")))

    def test_keys_reach_the_program_as_characters_or_zero_and_scan_code(self):
        wid = self.start()
        e2e.wait_for_shot(wid, lambda s: s.text_matches(1, 1, "Hello", GREY, BLACK))
        # Each pressed key as the program reads it, one row each. The
        # modifier and lock keys pressed alone read as nothing (each lock
        # key twice, to leave its state as it was).
        keys = [("Delete", "0 83"), ("Shift_L", None), ("Escape", "27"), ("Control_L", None),
                ("BackSpace", "8"), ("Alt_L", None), ("Tab", "9"), ("Caps_Lock", None),
                ("Caps_Lock", None), ("Return", "13"), ("Num_Lock", None), ("Num_Lock", None),
                ("shift+Tab", "0 15"), ("Scroll_Lock", None), ("Scroll_Lock", None),
                ("ctrl+a", "1"), ("Up", "0 72"), ("F1", "0 59"), ("x", "120")]
        for name, _ in keys:
            e2e.key(wid, name)
        rows = [text for _, text in keys if text is not None]
        e2e.wait_for_shot(wid, lambda s: all(s.text_matches(3 + i, 1, text + " ", GREY, BLACK)
                                             for i, text in enumerate(rows)),
                          what="the keys' bytes on rows 3 to %d" % (2 + len(rows)))
        self.assertIsNone(self.process.poll())

    def test_closing_the_window_ends_the_program(self):
        wid = self.start()
        e2e.wait_for_shot(wid, lambda s: s.text_matches(1, 1, "Hello", GREY, BLACK))
        e2e.close_box(wid)
        self.assertEqual(self.process.wait(timeout=5), 0)

    def test_standard_output_and_error_stay_put_when_their_files_cannot_be_made(self):
        # Folders in the way of both files: descriptors 1 and 2 go to
        # /dev/null, and the X connection opened later takes neither.
        os.mkdir(self.folder.file("stdout.txt"))
        os.mkdir(self.folder.file("stderr.txt"))
        wid = self.start()
        e2e.wait_for_shot(wid, lambda s: s.text_matches(1, 1, "Hello", GREY, BLACK))
        for fd in (1, 2):
            self.assertEqual(os.readlink("/proc/%d/fd/%d" % (self.process.pid, fd)), "/dev/null")
        e2e.close_box(wid)
        self.assertEqual(self.process.wait(timeout=5), 0)
        self.assertTrue(os.path.isdir(self.folder.file("stdout.txt")))

    def test_without_a_display_sdl_start_fails_with_exit_code_100(self):
        env = dict(os.environ)
        env.pop("DISPLAY", None)
        env["SDL_VIDEODRIVER"] = "x11"
        p = subprocess.run([self.folder.programs[self.name]], env=env, timeout=10)
        self.assertEqual(p.returncode, 100)
        with open(self.folder.file("stderr.txt")) as f:
            self.assertTrue(f.read().startswith("Unable to init SDL: "))


if __name__ == "__main__":
    unittest.main()
