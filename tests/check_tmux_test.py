#!/usr/bin/env python3
"""veskar-check's progress line as a person sees it: the check in an 80x25 tmux pane.

Usage: check_tmux_test.py VESKAR_CHECK_BINARY MAKE_BOARD_SCRIPT

A board of 20,000 areas (tools/make_board.py) is checked in a pane of a tmux server of the
test's own (support/tmux_pane.py), its report going to a file. While the check runs, the pane
shows "veskar-check: area k of 20000" on its first row; once it has ended, the row is blank
again and the cursor back at its start. With standard error not a terminal, or with --quiet,
there is no progress line at all, nor with the report coming to the terminal as it is made,
where its rows show how far the check is, or to a pipe, whose reader may show it there. Exits 77
(skipped) without tmux.
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
import tmux_pane  # noqa: E402  (found beside this file, however the test is started)
from tmux_pane import wait_until  # noqa: E402

BINARY = None
MAKE_BOARD = None
AREAS = 20000
PROGRESS = re.compile(r"^veskar-check: area ([0-9]+) of 20000$")


def wrap(run_dir, binary, stderr_mode, *args):
    """Runs the check in the board, its report to a file, standard error as asked; with "both",
    the report and standard error both to the terminal; with "pipe", the report through a pipe
    that cat copies to the file."""
    stdout = open(os.path.join(run_dir, "stdout"), "wb") if stderr_mode != "both" else None
    stderr = open(os.path.join(run_dir, "stderr"), "wb") if stderr_mode == "file" else None
    ended = None
    if stderr_mode == "pipe":
        copier = subprocess.Popen(["cat"], stdin=subprocess.PIPE, stdout=stdout)
        stdout = copier.stdin

        def ended():  # the status is written once cat has copied the whole report
            copier.stdin.close()
            copier.wait()
            return []
    tmux_pane.wrap(run_dir, [binary, *args], ended=ended, cwd=os.path.join(run_dir, "board"),
                   stdin=subprocess.DEVNULL, stdout=stdout, stderr=stderr)


class Pane(tmux_pane.Pane):
    def __init__(self, run_dir):
        super().__init__(run_dir, __file__, "check")


class ProgressLine(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.board_dir = tempfile.mkdtemp(prefix="veskar-check-tmux-board-")
        subprocess.run([sys.executable, MAKE_BOARD, "synthetic", "--areas", str(AREAS),
                        "--lines", "5", "--lower-case-files", os.path.join(cls.board_dir, "b")],
                       check=True, stdout=subprocess.DEVNULL)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.board_dir, ignore_errors=True)

    def start(self, stderr_mode, *args):
        run_dir = tempfile.mkdtemp(prefix="veskar-check-tmux-")
        self.addCleanup(shutil.rmtree, run_dir, True)
        os.symlink(os.path.join(self.board_dir, "b"), os.path.join(run_dir, "board"))
        pane = Pane(run_dir)
        self.addCleanup(pane.kill)
        pane.start(BINARY, stderr_mode, *args)
        return pane, run_dir

    def report(self, run_dir):
        with open(os.path.join(run_dir, "stdout"), "rb") as f:
            return f.read()

    def test_drawn_while_the_check_runs_and_erased_at_its_end(self):
        pane, run_dir = self.start("tty")

        def drawn():
            if pane.status() is not None:
                raise AssertionError("the check ended with no progress line seen")
            return PROGRESS.match(pane.text_rows()[0])

        wait_until(drawn, "the progress line")
        # Held still, so that the whole screen is read at one moment.
        try:
            os.kill(pane.pid(), signal.SIGSTOP)
            shown = pane.text_rows()
            os.kill(pane.pid(), signal.SIGCONT)
        except ProcessLookupError:  # it ended just now
            shown = None
        if shown is not None:
            match = PROGRESS.match(shown[0])
            self.assertIsNotNone(match, shown[0])
            self.assertTrue(1 <= int(match.group(1)) <= AREAS)
            self.assertEqual(shown[1:], [""] * 24)
        status = pane.wait_for_status()
        self.assertIn(status[0], (0, 1))
        self.assertEqual(pane.text_rows(), [""] * 25, "the line is erased")
        self.assertEqual(pane.cursor()[:2], (1, 1))
        self.assertIn(b"Result: the run would succeed", self.report(run_dir))

    def test_none_when_standard_error_is_not_a_terminal(self):
        pane, run_dir = self.start("file")
        pane.wait_for_status()
        with open(os.path.join(run_dir, "stderr"), "rb") as f:
            self.assertEqual(f.read(), b"")
        self.assertEqual(pane.text_rows(), [""] * 25)

    def test_none_with_quiet(self):
        pane, run_dir = self.start("tty", "--quiet")
        seen = []

        def ended():
            seen.append(pane.text_rows()[0])
            return pane.status() is not None

        wait_until(ended, "the check's end")
        self.assertFalse([row for row in seen if "veskar-check: area" in row], seen)
        self.assertIn(b"Result: the run would succeed", self.report(run_dir))

    def watch_to_the_end(self, pane):
        seen = []

        def ended():
            seen.extend(pane.text_rows())
            return pane.status() is not None

        wait_until(ended, "the check's end")
        self.assertFalse([row for row in seen if "veskar-check: area" in row], seen)

    def test_none_when_the_report_comes_to_the_terminal(self):
        pane, _ = self.start("both")
        self.watch_to_the_end(pane)
        shown = [row for row in pane.text_rows() if row]
        self.assertTrue(shown[-1].startswith("Result: the run would succeed"), shown)

    def test_none_when_the_report_goes_to_a_pipe(self):
        pane, run_dir = self.start("pipe")
        self.watch_to_the_end(pane)
        self.assertEqual(pane.text_rows(), [""] * 25)
        self.assertIn(b"Result: the run would succeed", self.report(run_dir))


def main():
    global BINARY, MAKE_BOARD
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
    MAKE_BOARD = os.path.abspath(sys.argv[2])
    result = unittest.main(argv=[sys.argv[0], "-v"], exit=False).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
