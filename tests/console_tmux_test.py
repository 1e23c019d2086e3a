#!/usr/bin/env python3
"""The console as a person sees it: the program in an 80x25 tmux pane.

Usage: console_tmux_test.py VESKAR_BINARY

Each test makes a board, starts a tmux server of its own (support/tmux_pane.py: a private
socket, no status line, so the pane is 80x25) whose pane runs this script as a wrapper around
the program, reads the screen with capture-pane and the cursor with display-message, and types
with send-keys. The wrapper writes the program's exit status and whether the terminal modes
came back unchanged, then waits quietly, so that the screen stays as the program left it. Every
wait has a deadline, every server is killed, whatever happens, and a wrapper that outlives its
test ends itself and the program. Exits 77 (skipped) without tmux.
"""

import os
import re
import shutil
import signal
import sys
import tempfile
import termios
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
import tmux_pane  # noqa: E402  (found beside this file, however the test is started)
from tmux_pane import DEADLINE, DEFAULT, silence_echo, wait_until  # noqa: E402

BINARY = None

CRLF = b"\r\n"
BANNER_TEXT = " Veskar v1.0  Morvane Software"
KEY_PROMPT = "Hit any key to return to system"
REPORT = re.compile(r"^File not found in module VESKAR10 at address [0-9A-F]{4}:[0-9A-F]{4}$")
OLD_BULLETIN = b"the old bulletin\r\n"
# The line on standard error that follows the report of a missing VESKAR.CFG.
DIAGNOSTIC = re.compile(r"^veskar: error 53 \(File not found\) opening VESKAR\.CFG: VESKAR\.CFG")


def diagnostic_rows(rows, first):
    """The diagnostic line from row `first` on, joined, and the rows it fills at 80 columns."""
    count = 0
    while first + count < len(rows) and rows[first + count] != "":
        count += 1
    return "".join(rows[first:first + count]), count


# ---------------------------------------------------------------------------------------------
# The pane's process.


def wrap(run_dir, binary, stdin_mode, stdout_mode, stderr_mode):
    """Runs the program in the board, then writes its status and whether the modes held."""
    before = termios.tcgetattr(0)

    def ended():
        modes = "same" if termios.tcgetattr(0) == before else "changed"
        # A key resent just as the program ended must not show on the screen the test reads.
        silence_echo()
        return [modes]

    stdin = open(os.devnull, "rb") if stdin_mode == "null" else None
    stdout = open(os.path.join(run_dir, "stdout"), "wb") if stdout_mode == "file" else None
    stderr = open(os.path.join(run_dir, "stderr"), "wb") if stderr_mode == "file" else None
    tmux_pane.wrap(run_dir, [binary], ended, cwd=os.path.join(run_dir, "board"), stdin=stdin,
                   stdout=stdout, stderr=stderr)


# ---------------------------------------------------------------------------------------------
# A board and a tmux server for one run.


class Board:
    def __init__(self):
        self.run_dir = tempfile.mkdtemp(prefix="veskar-console-")
        self.dir = os.path.join(self.run_dir, "board")
        os.mkdir(self.dir)

    def remove(self):
        shutil.rmtree(self.run_dir, ignore_errors=True)

    def write(self, relative, data):
        path = os.path.join(self.dir, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)

    def read(self, relative):
        with open(os.path.join(self.dir, relative), "rb") as f:
            return f.read()

    def plain_config(self):
        lines = [b"Example Board", b"unused", b"DATA\\", b"BULLETIN", b"", b"unused"] + \
            [b""] * 10
        self.write("VESKAR.CFG", b"".join(line + CRLF for line in lines))

    @staticmethod
    def record(description, path):
        r = bytearray(b"\x5a" * 1280)
        d = description + b"\0"
        p = path + b"\0"
        r[6:6 + len(d)] = d
        r[209:209 + len(p)] = p
        return bytes(r)

    def entries(self):
        return sorted(os.listdir(self.dir))


class Pane(tmux_pane.Pane):
    """status() gives (exit status, terminal modes "same" or "changed") once the program has
    ended."""

    def __init__(self, board):
        super().__init__(board.run_dir, __file__, "console")

    def start(self, stdin_mode="tty", stdout_mode="tty", stderr_mode="tty"):
        super().start(BINARY, stdin_mode, stdout_mode, stderr_mode)

    def press_until_ended(self, key):
        """Sends the key until the program ends: one sent before the pause and the discarding
        of typed-ahead keys is dropped, as it should be."""
        end = time.monotonic() + DEADLINE
        while time.monotonic() < end:
            self.keys(key)
            stop = time.monotonic() + 0.5
            while time.monotonic() < stop:
                status = self.status()
                if status:
                    return status
                time.sleep(0.02)
        raise AssertionError("the key did not end the wait")


# ---------------------------------------------------------------------------------------------
# The tests.


class ConsoleInATerminal(unittest.TestCase):
    def setUp(self):
        self.board = Board()
        self.addCleanup(self.board.remove)

    def start(self, **modes):
        pane = Pane(self.board)
        self.addCleanup(pane.kill)  # also when the start itself fails half-way
        pane.start(**modes)
        self.assertEqual(pane.size().split(), ["80", "25"])
        return pane

    def good_board(self, listing_path=b"LISTS\\UPLOADS.LST"):
        self.board.plain_config()
        self.board.write("DATA/FAREA.DAT", Board.record(b"Uploads", listing_path))
        self.board.write("LISTS/UPLOADS.LST", b"FILE1.ZIP     1000 01-15-26 A file\r\n")
        self.board.write("BULLETIN.BBS", OLD_BULLETIN)

    def assert_banner_row(self, pane):
        row = pane.cells()[0]
        text = "".join(c for c, _, _ in row)
        self.assertEqual(text.rstrip(), BANNER_TEXT)
        for column, (char, fg, bg) in enumerate(row, start=1):
            if column <= 13:
                self.assertEqual((fg, bg), (30, 46), f"column {column}: black on cyan")
            elif column <= 31:
                self.assertEqual((fg, bg), (30, 47), f"column {column}: black on light grey")
            else:
                self.assertEqual((char, fg, bg), (" ", DEFAULT, DEFAULT), f"column {column}")

    def assert_default_colours_below_banner(self, pane):
        for number, row in enumerate(pane.cells()[1:], start=2):
            for column, (_, fg, bg) in enumerate(row, start=1):
                self.assertEqual((fg, bg), (DEFAULT, DEFAULT), f"row {number}, column {column}")

    def test_normal_run(self):
        self.good_board()
        pane = self.start()
        self.assertEqual(pane.wait_for_status(), (0, "same"))
        self.assert_banner_row(pane)
        self.assert_default_colours_below_banner(pane)
        self.assertEqual(pane.text_rows()[1:], [""] * 24)
        self.assertEqual(pane.cursor(), (1, 2, True))
        self.assertNotEqual(self.board.read("BULLETIN.BBS"), OLD_BULLETIN)

    def test_missing_configuration_waits_for_a_key(self):
        pane = self.start()
        pane.wait_for_text(KEY_PROMPT)
        rows = pane.text_rows()
        self.assertEqual(rows[0], BANNER_TEXT)
        self.assertEqual(rows[1], "")
        self.assertRegex(rows[2], REPORT)
        # Standard error is this terminal: its line sits between the report and the prompt.
        line, n = diagnostic_rows(rows, 3)
        self.assertRegex(line, DIAGNOSTIC)
        self.assertEqual(rows[3 + n:5 + n], ["", KEY_PROMPT])
        self.assertEqual(rows[5 + n:], [""] * (20 - n))
        self.assert_banner_row(pane)
        self.assert_default_colours_below_banner(pane)
        time.sleep(0.5)
        self.assertIsNone(pane.status(), "the program should wait for a key")
        # Ctrl-C at the key wait is a key like any other.
        self.assertEqual(pane.press_until_ended("C-c"), (53, "same"))
        self.assertEqual(pane.text_rows()[5 + n:], [""] * (20 - n), "the key is not echoed")
        self.assertEqual(pane.cursor(), (1, 6 + n, True))

    def test_missing_configuration_with_standard_error_elsewhere(self):
        pane = self.start(stderr_mode="file")
        pane.wait_for_text(KEY_PROMPT)
        rows = pane.text_rows()
        self.assertRegex(rows[2], REPORT)
        self.assertEqual(rows[3:5], ["", KEY_PROMPT])
        self.assertEqual(pane.press_until_ended("x"), (53, "same"))
        self.assertEqual(pane.cursor(), (1, 6, True))
        with open(os.path.join(self.board.run_dir, "stderr"), "rb") as f:
            lines = f.read().decode().split("\n")
        self.assertEqual(len(lines), 2)
        self.assertRegex(lines[0], DIAGNOSTIC)

    def test_flow_control_keys_end_the_key_wait_too(self):
        # Ctrl-S is a key here, not a stop of the output that would hold the program's last
        # line end (and so the program) until a Ctrl-Q.
        pane = self.start()
        pane.wait_for_text(KEY_PROMPT)
        _, n = diagnostic_rows(pane.text_rows(), 3)
        self.assertEqual(pane.press_until_ended("C-s"), (53, "same"))
        self.assertEqual(pane.cursor(), (1, 6 + n, True))

    def test_missing_configuration_with_output_to_a_file(self):
        pane = self.start(stdout_mode="file")
        self.assertEqual(pane.wait_for_status(), (53, "same"))
        with open(os.path.join(self.board.run_dir, "stdout"), "rb") as f:
            output = f.read()
        lines = output.split(CRLF)
        self.assertEqual(lines[0:2], [BANNER_TEXT.encode() + b" ", b""], output)
        self.assertRegex(lines[2].decode(), REPORT)
        self.assertEqual(lines[3:], [b""], output)
        self.assertNotIn(b"\x1b", output)
        # The screen was cleared and has only the line of standard error; the cursor is back
        # below where the banner, the report and that line went.
        rows = pane.text_rows()
        line, n = diagnostic_rows(rows, 0)
        self.assertRegex(line, DIAGNOSTIC)
        self.assertEqual(rows[n:], [""] * (25 - n))
        self.assertEqual(pane.cursor(), (1, 4 + n, True))

    def test_missing_configuration_with_input_from_null(self):
        pane = self.start(stdin_mode="null")
        self.assertEqual(pane.wait_for_status(), (53, "same"))
        rows = pane.text_rows()
        self.assertEqual(rows[0], BANNER_TEXT)
        self.assertRegex(rows[2], REPORT)
        line, n = diagnostic_rows(rows, 3)
        self.assertRegex(line, DIAGNOSTIC)
        self.assertEqual(rows[3 + n:], [""] * (22 - n))
        self.assertEqual(pane.cursor(), (1, 4 + n, True))

    def test_interrupt_during_the_run_cleans_up(self):
        # A listing that is a FIFO holds the run still in its listing scan, with the bulletin
        # open for replacement. The FIFO takes a writer once the run has opened it.
        self.good_board(listing_path=b"LISTS\\HOLD.LST")
        fifo = os.path.join(self.board.dir, "LISTS", "HOLD.LST")
        os.mkfifo(fifo)
        before = self.board.entries()
        pane = self.start()
        pane.wait_for_text(BANNER_TEXT)
        writer = []

        def listing_opened():
            try:
                writer.append(os.open(fifo, os.O_WRONLY | os.O_NONBLOCK))
                return True
            except OSError:
                return False

        wait_until(listing_opened, "the run's open of the listing")
        time.sleep(0.2)
        pane.keys("C-c")
        self.assertEqual(pane.wait_for_status(), (130, "same"))
        os.close(writer[0])
        self.assertEqual(self.board.entries(), before)
        self.assertEqual(self.board.read("BULLETIN.BBS"), OLD_BULLETIN)
        self.assertTrue(pane.cursor()[2], "the cursor is visible again")

    def test_terminate_during_the_key_wait_restores_the_modes(self):
        pane = self.start()
        pane.wait_for_text(KEY_PROMPT)
        time.sleep(0.3)  # into the wait itself, with the key modes set
        os.kill(pane.pid(), signal.SIGTERM)
        self.assertEqual(pane.wait_for_status(), (143, "same"))
        self.assertTrue(pane.cursor()[2], "the cursor is visible again")

    def test_quit_during_the_key_wait_restores_the_modes(self):
        # SIGQUIT ends the program by its default action, a core dump, after the same clean-up.
        pane = self.start()
        pane.wait_for_text(KEY_PROMPT)
        time.sleep(0.3)
        os.kill(pane.pid(), signal.SIGQUIT)
        self.assertEqual(pane.wait_for_status(), (131, "same"))
        self.assertTrue(pane.cursor()[2], "the cursor is visible again")


def main():
    global BINARY
    if len(sys.argv) >= 2 and sys.argv[1] == "--wrap":
        wrap(*sys.argv[2:7])
        return 0
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    missing = tmux_pane.tmux_missing()
    if missing is not None:
        return missing
    BINARY = os.path.abspath(sys.argv[1])
    result = unittest.main(argv=[sys.argv[0], "-v"], exit=False).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
