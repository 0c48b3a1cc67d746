"""The whole tool as a user runs it: the menu in a fresh program folder, the
splash picture, the preferences dialog, then the map window and the entry
window started by the menu, a pair typed into the entry window and the
crosshair on the map."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

import vrk_e2e as e2e

PROGRAM_DIR = sys.argv.pop(1) if len(sys.argv) > 1 else None
# Set to a folder to keep the screenshots taken on the way (PPM files).
SHOTS_DIR = os.environ.get("VRK_E2E_SHOTS")

MENU = "VORKASTelmidrune"
MAP = "VORKASTelmidrunemap"
INPUT = "VORKASTelmidruneinput"
MENU_TITLE = "Throvnicapelbrisk: VORKASTelmidrune - MENU"
MAP_TITLE = "MAP - Throvnicapelbrisk: VORKASTelmidrune"
INPUT_TITLE = "Throvnicapelbrisk: VORKASTelmidrune - INPUT"

WHITE, BLACK = (255, 255, 255), (0, 0, 0)
BOX_TITLE_BAR = (30, 60, 130)
LABEL_BORDER = (236, 214, 150)
# Files a use of the tool leaves behind; a fresh folder has none of them.
LEFT_BEHIND = ("preferences.txt", "coordtemp.txt", "DOS-DATA.INF", "stdout.txt", "stderr.txt")


def picture(path):
    """A picture file's pixels as a Shot (the pictures here are opaque)."""
    r = e2e.run("convert", path, "-depth", "8", "ppm:-")
    return e2e.parse_ppm(r.stdout)


def crosshair_arms(marked_x, marked_y):
    """The map pixels of the crosshair's arms that lie at least one pixel
    away from an arm's end, for a crosshair whose centre marks the pixel."""
    spots = []
    for d in (2, 3, 4, 5, 11, 12, 13, 14):
        spots.append((marked_x - 8 + d, marked_y))
        spots.append((marked_x, marked_y - 8 + d))
    return spots


def box_open(shot):
    """Whether the report box stands over the window (its blue title bar)."""
    return shot.pixel(shot.width // 2, shot.height // 2 - 40) == BOX_TITLE_BAR


def programs_in(folder):
    """The processes running a program from the folder."""
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            exe = os.path.realpath(os.readlink("/proc/%s/exe" % entry))
        except OSError:
            continue
        if exe.startswith(os.path.realpath(folder) + os.sep):
            pids.append(int(entry))
    return pids


class WholeTool(unittest.TestCase):
    def setUp(self):
        self.folder = e2e.ProgramFolder(
            [os.path.join(PROGRAM_DIR, name) for name in (MENU, MAP, INPUT)], assets=PROGRAM_DIR)
        for name in LEFT_BEHIND:
            if os.path.exists(self.folder.file(name)):
                os.remove(self.folder.file(name))

    def tearDown(self):
        # The two windows belong to no one once the menu has ended.
        for pid in programs_in(self.folder.path):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        self.folder.close()

    def keep(self, shot, name):
        if SHOTS_DIR and shot is not None:
            shot.save(os.path.join(SHOTS_DIR, "%s-%s.ppm" % (self.id().split(".")[-1], name)))

    def menu_text(self, wid, row, text, what):
        return e2e.wait_for_shot(wid, lambda s: (s.width, s.height) == (640, 150)
                                 and s.text_matches(row, 1, text, WHITE, BLACK), what=what)

    def start_menu_past_the_splash(self, env=None):
        """Starts the menu, checks the splash picture and ends it with a key."""
        menu = self.folder.start(MENU, env=env)
        wid = e2e.find_window(MENU_TITLE)
        splash = picture(self.folder.file("VRKSplash.png"))
        shot = e2e.wait_for_shot(wid, lambda s: (s.width, s.height) == (640, 400)
                                 and s.data == splash.data, what="the splash picture")
        self.keep(shot, "splash")
        e2e.key(wid, "space")
        shot = self.menu_text(wid, 7, "Do you want to change your preferences? Enter yes or no",
                              "the yes/no question")
        self.keep(shot, "menu")
        self.assertTrue(shot.text_matches(1, 1, "@" * 42, WHITE, BLACK))
        self.assertTrue(shot.text_matches(2, 1, "|| Throvnicapelbrisk:Vorkastelmidrunery ||",
                                          WHITE, BLACK))
        self.assertTrue(shot.text_matches(6, 1, "The filepath of this program is", WHITE, BLACK))
        self.assertTrue(shot.text_matches(6, 43, self.folder.path + "\\", WHITE, BLACK))
        return menu, wid

    def answer(self, wid, text):
        if text:
            e2e.type_text(wid, text)
        e2e.key(wid, "Return")

    def both_windows(self, menu):
        """After the menu has ended: the two windows it started."""
        self.assertEqual(menu.wait(timeout=10), 0)
        map_id = e2e.find_window(MAP_TITLE)
        input_id = e2e.find_window(INPUT_TITLE)
        # Without a window manager both open at (0, 0): the entry window
        # goes beside the map.
        e2e.run("xdotool", "windowmove", "--sync", input_id, "700", "0", check=False)
        return map_id, input_id

    def test_yes_road_sets_the_preferences_and_the_pair_shows_on_the_map(self):
        menu, wid = self.start_menu_past_the_splash()
        self.answer(wid, "yes")
        self.menu_text(wid, 6, "Enter filename of the picture, with extension (i.e. picture.bmp)",
                       "the map picture question")
        self.answer(wid, "sample-map.png")
        self.menu_text(wid, 7, "Enter nothing if you have no name label", "the label question")
        self.answer(wid, "")
        self.menu_text(wid, 7, "Enter crosshair colour. Enter white or black. ",
                       "the colour question")
        self.answer(wid, "white")
        self.menu_text(wid, 6, "Enter scale factor of the picture (i.e. if 2 px = 1 tile, SF of 2)",
                       "the scale factor question")
        self.answer(wid, "16")

        map_id, input_id = self.both_windows(menu)
        with open(self.folder.file("preferences.txt"), "rb") as f:
            self.assertEqual(f.read(), b"sample-map.png\r\nWHITE\r\n 16 \r\n\r\n")
        self.assertTrue(e2e.window_gone(MENU_TITLE))

        shot = e2e.wait_for_shot(input_id, lambda s: s.text_matches(
            5, 1, "Input coordinates, seperated by a comma", WHITE, BLACK), what="the entry prompt")
        self.keep(shot, "entry")
        e2e.type_text(input_id, "10,15")
        e2e.key(input_id, "Return")
        shot = e2e.wait_for_shot(input_id, lambda s: s.text_matches(9, 1, "<DATA SENT>", WHITE, BLACK),
                                 what="<DATA SENT>")
        self.keep(shot, "sent")
        with open(self.folder.file("coordtemp.txt"), "rb") as f:
            self.assertEqual(f.read(), b" 10 \r\n 15 \r\n")

        # Tile (10, 15) at 16 pixels a tile is the map pixel (160, 240).
        arms = crosshair_arms(160, 240)
        ground = picture(self.folder.file("Maps", "sample-map.png"))
        self.assertTrue(all(ground.pixel(x, y) != WHITE for x, y in arms))
        # Until the first pair was written, each cycle of the map window
        # reported the missing coordinates file: the user answers Yes.
        answered = []

        def crosshair_shown(shot):
            if box_open(shot):
                e2e.key(map_id, "y")
                answered.append(True)
                return False
            return (shot.width, shot.height) == (640, 480) and all(
                shot.pixel(x, y) == WHITE for x, y in arms)

        shot = e2e.wait_for_shot(map_id, crosshair_shown, timeout=15,
                                 what="the white crosshair at (160, 240)")
        self.keep(shot, "map")
        # The centre gap keeps the map's own pixel.
        self.assertEqual(shot.pixel(160, 240), ground.pixel(160, 240))

    def test_windows_that_cannot_open_leave_their_reports_in_stderr(self):
        # The menu connects to the X server with a copy of the authority
        # file, which is emptied before the menu starts the two windows:
        # neither can open its window, and each writes "Unable to init SDL: "
        # into the folder's stderr.txt, which the menu, ending at once, must
        # leave to them.
        if not os.environ.get("XAUTHORITY"):
            self.skipTest("the X server has no authority file")
        auth_dir = tempfile.mkdtemp(prefix="vrk-e2e-auth-")
        try:
            auth = os.path.join(auth_dir, "Xauthority")
            shutil.copyfile(os.environ["XAUTHORITY"], auth)
            menu, wid = self.start_menu_past_the_splash(env={"XAUTHORITY": auth})
            open(auth, "wb").close()
            self.answer(wid, "no")
            self.assertEqual(menu.wait(timeout=10), 0)
            e2e.wait_for(lambda: not programs_in(self.folder.path), timeout=10,
                         what="the two programs to end")
        finally:
            shutil.rmtree(auth_dir, ignore_errors=True)
        with open(self.folder.file("stderr.txt"), "rb") as f:
            lines = f.read().splitlines()
        reports = [line for line in lines if line.startswith(b"Unable to init SDL: ")]
        self.assertEqual(len(reports), 2, lines)
        # Nothing went to standard output: the last to end removed it.
        self.assertFalse(os.path.exists(self.folder.file("stdout.txt")))

    def test_modifier_and_lock_keys_alone_do_not_end_the_splash(self):
        menu = self.folder.start(MENU)
        wid = e2e.find_window(MENU_TITLE)
        splash = picture(self.folder.file("VRKSplash.png"))
        e2e.wait_for_shot(wid, lambda s: s.data == splash.data, what="the splash picture")
        # Each lock key twice, to leave its state as it was.
        e2e.key(wid, "Shift_L", "Shift_R", "Control_L", "Control_R", "Alt_L", "Caps_Lock",
                "Caps_Lock", "Num_Lock", "Num_Lock", "Scroll_Lock", "Scroll_Lock")
        self.assertEqual(e2e.screenshot(wid).data, splash.data)
        # The first real key ends the wait and is dropped; had any key above
        # ended it, this x would be typed into the answer, making "xyes".
        e2e.key(wid, "x")
        self.answer(wid, "yes")
        self.menu_text(wid, 6, "Enter filename of the picture, with extension (i.e. picture.bmp)",
                       "the map picture question after yes")
        e2e.close_box(wid)
        self.assertEqual(menu.wait(timeout=10), 0)

    def test_no_road_keeps_the_preferences_file_and_starts_both_windows(self):
        preferences = b"sample-map.png\r\nBLACK\r\n 16 \r\nsample-label.png\r\n"
        with open(self.folder.file("preferences.txt"), "wb") as f:
            f.write(preferences)
        # The pair of an earlier use: the map shows it from its first cycle.
        with open(self.folder.file("coordtemp.txt"), "wb") as f:
            f.write(b" 20 \r\n 10 \r\n")

        menu, wid = self.start_menu_past_the_splash()
        self.answer(wid, "no")
        map_id, _ = self.both_windows(menu)
        with open(self.folder.file("preferences.txt"), "rb") as f:
            self.assertEqual(f.read(), preferences)

        # Tile (20, 10) is the map pixel (320, 160): a black crosshair there
        # with its top-left corner at (312, 152), and the label 18 pixels to
        # the right of that corner (its border pixel (36, 0) at (366, 152)).
        arms = crosshair_arms(320, 160)
        shot = e2e.wait_for_shot(map_id, lambda s: (s.width, s.height) == (640, 480)
                                 and all(s.pixel(x, y) == BLACK for x, y in arms)
                                 and s.pixel(312 + 18 + 36, 152) == LABEL_BORDER,
                                 timeout=10, what="the black crosshair and the label")
        self.keep(shot, "map")


if __name__ == "__main__":
    unittest.main()
