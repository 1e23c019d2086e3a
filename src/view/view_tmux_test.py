#!/usr/bin/env python3
"""veskar-view as a person sees it: the program in an 80x25 tmux pane that shows UTF-8.

Usage: view_tmux_test.py VESKAR_VIEW_BINARY SOURCE_DIR

Each test starts a tmux server of its own (private socket, no status line, so the pane is
80x25, LANG=C.UTF-8 and -u so that it shows UTF-8) whose pane runs this script as a wrapper
around the program. The wrapper writes the program's exit status, then the word AFTER on the
terminal, whose cells must be in the terminal's own colours, then waits quietly so that the
screen stays as it is. The screen is read with capture-pane -e. Every wait has a deadline,
every server is killed, whatever happens, and a wrapper that outlives its test ends itself and
the program. Exits 77 (skipped) without tmux, unless CI is set.
"""

import itertools
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time
import unittest

BINARY = None
SOURCE_DIR = None
BACKGROUNDS = "src/view/testdata/backgrounds.bbs"  # coloured letters and blank cells
DEADLINE = 10.0  # seconds for anything the program should do at once
WRAPPER_LIFETIME = 120  # the longest a pane's wrapper lives, whatever becomes of its test
AFTER = "AFTER"
_servers = itertools.count()


# ---------------------------------------------------------------------------------------------
# The pane's process.


def wrap(run_dir, binary, *args):
    """Runs the program on the pane's terminal, then reports on it in run_dir/status."""
    signal.signal(signal.SIGINT, lambda *_: None)  # Ctrl-C is for the program
    signal.alarm(WRAPPER_LIFETIME)  # its end hangs the pane up, and so ends the program too
    # Keys sent to the pane are not echoed: the screen holds only what was written to it.
    quiet = termios.tcgetattr(0)
    quiet[3] &= ~termios.ECHO
    termios.tcsetattr(0, termios.TCSANOW, quiet)
    child = subprocess.Popen([binary, *args])
    with open(os.path.join(run_dir, "pid"), "w") as f:
        f.write(str(child.pid))
    code = child.wait()
    status = code if code >= 0 else 128 - code
    sys.stdout.write(AFTER)
    sys.stdout.flush()
    with open(os.path.join(run_dir, "status.new"), "w") as f:
        f.write(f"{status}\n")
    os.rename(os.path.join(run_dir, "status.new"), os.path.join(run_dir, "status"))
    while True:
        signal.pause()


# ---------------------------------------------------------------------------------------------
# Screen cells from capture-pane -e.

DEFAULT = "default"
SGR = re.compile(r"\x1b\[([0-9;]*)m")


def parse_screen(text):
    """Rows of (character, foreground, background); colours by SGR number or DEFAULT."""
    rows = []
    fg, bg = DEFAULT, DEFAULT
    for line in text.split("\n"):
        row = []
        at = 0
        while at < len(line):
            m = SGR.match(line, at)
            if m:
                for c in [int(c) if c else 0 for c in m.group(1).split(";")]:
                    if c == 0:
                        fg, bg = DEFAULT, DEFAULT
                    elif 30 <= c <= 37 or 90 <= c <= 97:
                        fg = c
                    elif c == 39:
                        fg = DEFAULT
                    elif 40 <= c <= 47 or 100 <= c <= 107:
                        bg = c
                    elif c == 49:
                        bg = DEFAULT
                at = m.end()
                continue
            row.append((line[at], fg, bg))
            at += 1
        rows.append(row)
    return rows


def row_text(row):
    return "".join(c for c, _, _ in row).rstrip()


# ---------------------------------------------------------------------------------------------
# A tmux server for one run.


class Pane:
    def __init__(self, run_dir):
        self.run_dir = run_dir
        self.socket = f"veskar-view-{os.getpid()}-{next(_servers)}"
        self.conf = os.path.join(run_dir, "tmux.conf")
        with open(self.conf, "w") as f:
            f.write("set -g status off\nset -g escape-time 0\nset -g default-shell /bin/sh\n")
        # The socket lies in a short directory of its own (a socket's path is limited to 107
        # bytes), and a TMUX of the terminal that runs the tests must not nest this server.
        self.socket_dir = tempfile.mkdtemp(prefix="veskar-tmux-", dir="/tmp")
        self.env = {k: v for k, v in os.environ.items() if k != "TMUX"}
        self.env.update(TMUX_TMPDIR=self.socket_dir, LANG="C.UTF-8", LC_ALL="C.UTF-8")

    def start(self, *args):
        command = shlex.join([sys.executable, os.path.abspath(__file__), "--wrap", self.run_dir,
                              BINARY, *args])
        self.tmux("new-session", "-d", "-x", "80", "-y", "25", "-s", "run", command)

    def tmux(self, *args):
        r = subprocess.run(["tmux", "-u", "-L", self.socket, "-f", self.conf, *args],
                           capture_output=True, text=True, timeout=DEADLINE, env=self.env)
        if r.returncode != 0:
            raise AssertionError(f"tmux {args[0]} failed: {r.stderr}")
        return r.stdout

    def kill(self):
        try:
            subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True,
                           timeout=DEADLINE, env=self.env)
        finally:
            shutil.rmtree(self.socket_dir, ignore_errors=True)

    def size(self):
        return self.tmux("display-message", "-p", "-t", "run", "#{pane_width} #{pane_height}")

    def cells(self):
        return parse_screen(self.tmux("capture-pane", "-p", "-e", "-N", "-t", "run"))[:25]

    def keys(self, *keys):
        self.tmux("send-keys", "-t", "run", *keys)

    def status(self):
        try:
            with open(os.path.join(self.run_dir, "status")) as f:
                return int(f.read())
        except FileNotFoundError:
            return None

    def wait_for_status(self):
        return wait_until(lambda: self.status() is not None, "the program's end") and \
            self.status()


def wait_until(condition, what):
    end = time.monotonic() + DEADLINE
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.02)
    raise AssertionError(f"timed out waiting for {what}")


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
    if shutil.which("tmux") is None:
        print("tmux is not installed", file=sys.stderr)
        return 1 if os.environ.get("CI") else 77
    BINARY = os.path.abspath(sys.argv[1])
    SOURCE_DIR = os.path.abspath(sys.argv[2])
    result = unittest.main(argv=[sys.argv[0], "-v"], exit=False).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
