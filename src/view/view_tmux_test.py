#!/usr/bin/env python3
"""veskar-view as a person sees it: the program in an 80x25 tmux pane that shows UTF-8.

Usage: view_tmux_test.py VESKAR_VIEW_BINARY SOURCE_DIR

Each test starts a tmux server of its own (tests/support/tmux_pane.py: a private socket, no
status line, so the pane is 80x25, LANG=C.UTF-8 and -u so that it shows UTF-8) whose pane runs
this script as a wrapper around the program. The wrapper writes the program's exit status, then
the word AFTER on the terminal, whose cells must be in the terminal's own colours, then waits
quietly so that the screen stays as it is. The screen is read with capture-pane -e. Every wait
has a deadline, every server is killed, whatever happens, and a wrapper that outlives its test
ends itself and the program. Exits 77 (skipped) without tmux, unless CI is set.
"""

import os
import re
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests",
                                "support"))
import tmux_pane  # noqa: E402  (found from this file's place, however the test is started)
from tmux_pane import DEFAULT, silence_echo, wait_until  # noqa: E402

BINARY = None
SOURCE_DIR = None
BACKGROUNDS = "src/view/testdata/backgrounds.bbs"  # coloured letters and blank cells
AFTER = "AFTER"


# ---------------------------------------------------------------------------------------------
# The pane's process.


def wrap(run_dir, binary, *args):
    """Runs the program on the pane's terminal, writes AFTER once it has ended, and its status."""
    silence_echo()  # the screen holds only what was written to it

    def ended():
        sys.stdout.write(AFTER)
        sys.stdout.flush()
        return []

    tmux_pane.wrap(run_dir, [binary, *args], ended)


def row_text(row):
    return "".join(c for c, _, _ in row).rstrip()


# ---------------------------------------------------------------------------------------------
# A tmux server for one run.


class Pane(tmux_pane.Pane):
    """status() gives the exit status once the program has ended."""

    def __init__(self, run_dir):
        super().__init__(run_dir, __file__, "view", utf8=True)

    def start(self, *args):
        super().start(BINARY, *args)

    def status(self):
        status = super().status()
        return None if status is None else status[0]


# ---------------------------------------------------------------------------------------------
# What the screen should show, worked out from the file with Python's own code page 437.

CODE = re.compile(rb"@X[0-9A-Fa-f]{2}")


def expected_rows(data):
    return [CODE.sub(b"", line).decode("cp437") for line in data.split(b"\r\n")[:-1]]


# ---------------------------------------------------------------------------------------------
# The tests.

# ECMA-48 colour parameters of the palette's numbers, foreground then background.
BLACK_BG = 40
YELLOW, LIGHT_CYAN, LIGHT_BLUE, WHITE, LIGHT_GREEN, LIGHT_GREY, DARK_GREY = 93, 96, 94, 97, 92, \
    37, 90


class ViewInATerminal(unittest.TestCase):
    def setUp(self):
        self.run_dir = tempfile.mkdtemp(prefix="veskar-view-")
        self.addCleanup(shutil.rmtree, self.run_dir, ignore_errors=True)

    def start(self, *args):
        pane = Pane(self.run_dir)
        self.addCleanup(pane.kill)  # also when the start itself fails half-way
        pane.start(*args)
        self.assertEqual(pane.size().split(), ["80", "25"])
        return pane

    def fixture(self, data):
        path = os.path.join(self.run_dir, "FIXTURE.BBS")
        with open(path, "wb") as f:
            f.write(data)
        return path

    def assert_after_in_own_colours(self, rows, row_number, column):
        """AFTER, written once the program has ended, starts at (row, column), from 1."""
        cells = rows[row_number - 1][column - 1:column - 1 + len(AFTER)]
        self.assertEqual(cells, [(c, DEFAULT, DEFAULT) for c in AFTER])

    def test_the_example_bulletin(self):
        bulletin = os.path.join(SOURCE_DIR, "examples", "board", "EXPECTED.BBS")
        with open(bulletin, "rb") as f:
            expected = expected_rows(f.read())
        pane = self.start(bulletin)
        self.assertEqual(pane.wait_for_status(), 0)
        rows = pane.cells()
        self.assertEqual([row_text(r) for r in rows[:len(expected)]], expected)
        self.assertEqual(rows[3][5][0], "\u2550", "the double rule, byte 205")
        self.assertEqual(rows[6][5][0], "\u2500", "the single rule, byte 196")
        self.assertIn("M\u00e4rchen", row_text(rows[14]))
        # The configuration's colours at known cells (row, column from 1): its title, heading,
        # rules, labels, area number, description, count and bytes prefixes; the closing line.
        for row, column, char, fg in [
                (1, 1, "L", WHITE), (2, 30, "L", YELLOW), (3, 28, "F", LIGHT_CYAN),
                (4, 6, "\u2550", LIGHT_BLUE), (4, 74, "\u2550", LIGHT_BLUE),
                (5, 6, "F", WHITE), (7, 6, "\u2500", LIGHT_BLUE), (8, 9, "1", YELLOW),
                (8, 12, "G", LIGHT_CYAN), (8, 59, "9", LIGHT_GREEN), (8, 66, "2", LIGHT_GREY),
                (20, 12, "G", WHITE), (20, 58, "9", YELLOW), (20, 65, "9", WHITE),
                (22, 19, "V", DARK_GREY)]:
            self.assertEqual(rows[row - 1][column - 1], (char, fg, BLACK_BG), (row, column))
        # Past each line's end, the terminal's own colours: no row fills with the board's.
        for number, row in enumerate(rows[:len(expected)], start=1):
            for column, cell in enumerate(row[len(expected[number - 1]):], start=1):
                self.assertEqual(cell[1:], (DEFAULT, DEFAULT), (number, column))
        self.assert_after_in_own_colours(rows, len(expected) + 1, 1)

    def test_coloured_backgrounds(self):
        pane = self.start("--color=auto", os.path.join(SOURCE_DIR, BACKGROUNDS))
        self.assertEqual(pane.wait_for_status(), 0)
        rows = pane.cells()
        self.assertEqual([row_text(r) for r in rows[:4]],
                         ["ybkRwr", "kacbkw", "", "\u2190[2J\u263a\u2302\u2588"])
        self.assertEqual([cell[1:] for cell in rows[0][:6]],
                         [(93, 44)] * 2 + [(30, 101)] * 2 + [(97, 41)] * 2)
        self.assertEqual([cell[1:] for cell in rows[1][:6]],
                         [(30, 100)] * 2 + [(91, 104)] * 2 + [(30, 107)] * 2)
        self.assertEqual([cell[2] for cell in rows[2][:14]],
                         [bg for bg in (44, 101, 41, 100, 104, 107, 43) for _ in "  "])
        self.assertEqual(rows[3][0][1:], (30, 43), "the colour holds across line ends")
        self.assertEqual(rows[3][6][1:], (37, 40))
        self.assert_after_in_own_colours(rows, 5, 1)

    def test_never_means_no_colour(self):
        path = self.fixture(b"@X1Eyb\r\n")
        pane = self.start("--color=never", path)
        self.assertEqual(pane.wait_for_status(), 0)
        rows = pane.cells()
        self.assertEqual(rows[0][:2], [("y", DEFAULT, DEFAULT), ("b", DEFAULT, DEFAULT)])

    def test_interrupted_in_the_middle_of_a_row(self):
        # A FIFO holds the program still, its colour set, half-way through a row.
        path = os.path.join(self.run_dir, "HOLD.BBS")
        os.mkfifo(path)
        fifo = os.open(path, os.O_RDWR)  # opens at once, and keeps the program reading
        self.addCleanup(os.close, fifo)
        pane = self.start(path)
        os.write(fifo, b"@X1Ehalf")
        wait_until(lambda: row_text(pane.cells()[0]) == "half", "the half row")
        self.assertEqual(pane.cells()[0][0][1:], (93, 44))
        pane.keys("C-c")
        self.assertEqual(pane.wait_for_status(), 130)
        rows = pane.cells()
        self.assertEqual(row_text(rows[0]), "half" + AFTER)
        self.assert_after_in_own_colours(rows, 1, 5)


def main():
    global BINARY, SOURCE_DIR
    if len(sys.argv) >= 2 and sys.argv[1] == "--wrap":
        wrap(*sys.argv[2:])
        return 0
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    missing = tmux_pane.tmux_missing()
    if missing is not None:
        return missing
    BINARY = os.path.abspath(sys.argv[1])
    SOURCE_DIR = os.path.abspath(sys.argv[2])
    result = unittest.main(argv=[sys.argv[0], "-v"], exit=False).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
