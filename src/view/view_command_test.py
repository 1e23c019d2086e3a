#!/usr/bin/env python3
"""veskar-view's command line: exit statuses, messages, output to pipes and files.

Usage: view_command_test.py VESKAR_VIEW_BINARY SOURCE_DIR
"""

import calendar
import os
import pty
import re
import resource
import select
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest

BINARY = SOURCE_DIR = None
TIMEOUT = 10


def read_until(stream, wanted, deadline):
    """What stream gives until it holds wanted; fails at the deadline or at its end."""
    got = b""
    while wanted not in got:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([stream], [], [], left)[0]:
            raise AssertionError(f"no {wanted!r} in time; got {got[-200:]!r}")
        piece = os.read(stream.fileno(), 65536)
        if not piece:
            raise AssertionError(f"the output ended without {wanted!r}; got {got[-200:]!r}")
        got += piece
    return got


def run(*args, stdout=subprocess.PIPE):
    r = subprocess.run([BINARY, *args], stdin=subprocess.DEVNULL, stdout=stdout,
                       stderr=subprocess.PIPE, timeout=TIMEOUT)
    return r.returncode, r.stdout, r.stderr.decode("utf-8", "surrogateescape")


def open_writer(fifo):
    """The FIFO's writing end, opened read-write so that the open never waits for a reader:
    a program that fails before it opens the FIFO fails the test rather than hanging it."""
    return os.fdopen(os.open(fifo, os.O_RDWR), "wb")


class Command(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="veskar-view-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        self.bulletin = os.path.join(SOURCE_DIR, "examples", "board", "EXPECTED.BBS")

    def path(self, name):
        return os.path.join(self.dir, name)

    def test_help_and_version(self):
        status, out, err = run("--help")
        self.assertEqual((status, err), (0, ""))
        self.assertIn(b"Usage: veskar-view [--color=WHEN] FILE", out)
        self.assertIn(b"A background of 8 to F\nis shown bright", out)
        self.assertEqual(run("--version"), (0, b"veskar-view 1.0\n", ""))

    def test_failures_and_their_statuses(self):
        missing = self.path("MISSING.BBS")
        for args, status, message in [
                ((missing,), 1, f"veskar-view: {missing}: No such file or directory\n"),
                ((self.dir,), 1, f"veskar-view: {self.dir}: Is a directory\n"),
                (("--html", missing), 1, f"veskar-view: {missing}: No such file or directory\n"),
                # Read before anything is written: a file that fails at once leaves no page.
                (("--html", self.dir), 1, f"veskar-view: {self.dir}: Is a directory\n"),
                ((), 2, "veskar-view: no FILE given\n"),
                (("--color=sometimes", self.bulletin), 2, "veskar-view: invalid argument "
                 "'sometimes' for --color: use never, auto or always\n"),
                (("-q", self.bulletin), 2, "veskar-view: unknown option '-q'\n"),
                (("--html", "--ansi", self.bulletin), 2,
                 "veskar-view: --html and --ansi cannot be used together\n"),
                (("--no-sauce", self.bulletin), 2, "veskar-view: --no-sauce is for --ansi\n"),
                (("--png", "--8-pixel", self.bulletin), 2,
                 "veskar-view: --8-pixel is for --ansi\n"),
                (("--ansi", "--no-sauce", "--8-pixel", self.bulletin), 2,
                 "veskar-view: --8-pixel and --no-sauce exclude each other\n")]:
            got_status, out, err = run(*args)
            self.assertEqual((got_status, out), (status, b""), args)
            self.assertTrue(err.startswith(message), (args, err))
            if status == 2:
                self.assertIn("Try 'veskar-view --help'", err)

    def test_a_failing_write(self):
        for args in [(self.bulletin,), ("--html", self.bulletin), ("--ansi", self.bulletin),
                     ("--help",)]:
            with open("/dev/full", "wb") as full:
                status, _, err = run(*args, stdout=full)
            self.assertEqual(status, 1, args)
            self.assertEqual(err, "veskar-view: standard output: No space left on device\n")

    def test_colour_on_a_pipe(self):
        _, auto, _ = run(self.bulletin)
        _, never, _ = run("--color=never", self.bulletin)
        _, always, _ = run("--color=always", self.bulletin)
        self.assertNotIn(b"\x1b", auto)
        self.assertEqual(auto, never)
        self.assertTrue(auto.startswith("Lighthouse Point BBS - file".encode()))
        self.assertEqual(auto.count(b"\n"), 22)
        self.assertTrue(always.startswith(b"\x1b[97;40mLighthouse Point BBS"))
        self.assertTrue(always.endswith(b"\x1b[0m\n"))

    def test_page_replaces_its_file(self):
        out = self.path("bulletin.html")
        with open(out, "w") as f:
            f.write("old page")
        os.chmod(out, 0o640)
        owner = (os.getuid(), os.getgid())
        if os.getuid() == 0:  # only the superuser may give a file away
            owner = (12345, 23456)
            os.chown(out, *owner)
        _, page, _ = run("--html", self.bulletin)
        self.assertEqual(run("--html", "-o", out, self.bulletin), (0, b"", ""))
        with open(out, "rb") as f:
            self.assertEqual(f.read(), page)
        kept = os.stat(out)
        self.assertEqual((stat.S_IMODE(kept.st_mode), kept.st_uid, kept.st_gid), (0o640, *owner))
        self.assertEqual(os.listdir(self.dir), ["bulletin.html"])
        self.assertTrue(page.startswith(b"<!DOCTYPE html>"))
        self.assertIn(b"<title>EXPECTED.BBS</title>", page)

    def test_a_failed_page_leaves_the_old_one(self):
        out = self.path("bulletin.html")
        with open(out, "w") as f:
            f.write("old page")
        status, _, _ = run("--html", "-o", out, self.path("MISSING.BBS"))
        self.assertEqual(status, 1)
        self.assertEqual(os.listdir(self.dir), ["bulletin.html"])
        with open(out) as f:
            self.assertEqual(f.read(), "old page")
        status, _, err = run("--html", "-o", self.path("no/such/dir.html"), self.bulletin)
        self.assertEqual(status, 1)
        self.assertIn("No such file or directory", err)
        status, _, err = run("--html", "-o", self.dir, self.bulletin)  # a directory
        self.assertEqual(status, 1)
        self.assertEqual(os.listdir(self.dir), ["bulletin.html"])

    def test_only_a_regular_file_is_replaced(self):
        # A node that is not a page is refused and left as it was: a device made here (never
        # the machine's own), a FIFO, a symbolic link (its target keeps its bytes), a directory.
        target = self.path("target.html")
        with open(target, "w") as f:
            f.write("old page")
        makers = [
            ("null", "a character device", lambda p: os.mknod(p, 0o666 | stat.S_IFCHR,
                                                               os.makedev(1, 3))),
            ("full", "a character device", lambda p: os.mknod(p, 0o666 | stat.S_IFCHR,
                                                               os.makedev(1, 7))),
            ("loop", "a block device", lambda p: os.mknod(p, 0o600 | stat.S_IFBLK,
                                                          os.makedev(7, 0))),
            ("fifo", "a FIFO", os.mkfifo),
            ("link", "a symbolic link", lambda p: os.symlink(target, p)),
            ("dangling", "a symbolic link", lambda p: os.symlink(self.path("none"), p)),
            ("dir", "a directory", os.mkdir),
        ]
        # The machine's own null device is only looked at: refusing it needs no right to it.
        before = os.lstat("/dev/null")
        self.assertEqual(run("--html", "-o", "/dev/null", self.bulletin),
                         (1, b"", "veskar-view: /dev/null: a character device, not a regular "
                                  "file: -o replaces only a regular file\n"))
        after = os.lstat("/dev/null")
        self.assertEqual((after.st_mode, after.st_ino, after.st_rdev),
                         (before.st_mode, before.st_ino, before.st_rdev))
        for name, kind, make in makers:
            with self.subTest(name):
                out = self.path(name)
                try:
                    make(out)
                except PermissionError:
                    self.skipTest(f"{name}: mknod is refused here")
                before = os.lstat(out)
                status, page, err = run("--html", "-o", out, self.bulletin)
                self.assertEqual((status, page), (1, b""))
                self.assertEqual(err, f"veskar-view: {out}: {kind}, not a regular file: "
                                      "-o replaces only a regular file\n")
                after = os.lstat(out)
                self.assertEqual((after.st_mode, after.st_ino, after.st_rdev),
                                 (before.st_mode, before.st_ino, before.st_rdev))
                with open(target) as f:
                    self.assertEqual(f.read(), "old page")
                self.assertFalse([n for n in os.listdir(self.dir) if n.endswith(".tmp")])

    def test_a_font_that_is_not_a_regular_file_is_refused(self):
        # Refused before it is opened for reading: a FIFO with no writer would hold the
        # program for ever (run's timeout fails the test), and a device gives no font. A
        # symbolic link is followed: to a FIFO it is refused, to a regular file that is no font
        # it is read and found wanting.
        fifo, link, text = self.path("font.fifo"), self.path("font.link"), self.path("font.txt")
        os.mkfifo(fifo)
        os.symlink(fifo, link)
        with open(text, "w") as f:
            f.write("not a font\n")
        os.symlink(text, self.path("text.link"))
        out = self.path("old.png")
        with open(out, "w") as f:
            f.write("old picture")
        refusal = "not a regular file: --font reads only a regular file"
        for font, message in [
                (fifo, f"a FIFO, {refusal}"),
                (link, f"a FIFO, {refusal}"),
                ("/dev/null", f"a character device, {refusal}"),
                (self.dir, f"a directory, {refusal}"),
                (self.path("text.link"), "not a PSF font (no PSF1 or PSF2 magic number)")]:
            for args in [(), ("-o", out)]:
                with self.subTest(font=font, args=args):
                    self.assertEqual(run("--png", "--font", font, *args, self.bulletin),
                                     (1, b"", f"veskar-view: {font}: {message}\n"))
            with open(out) as f:
                self.assertEqual(f.read(), "old picture")

    def test_a_page_is_created_and_dash_is_standard_output(self):
        _, page, _ = run("--html", self.bulletin)
        out = self.path("new.html")
        self.assertEqual(run("--html", "-o", out, self.bulletin), (0, b"", ""))
        with open(out, "rb") as f:
            self.assertEqual(f.read(), page)
        self.assertEqual(run("--html", "-o", "-", self.bulletin), (0, page, ""))
        self.assertEqual(sorted(os.listdir(self.dir)), ["new.html"])

    def test_the_page_comes_as_the_file_does(self):
        # Written as it is read, so that its memory stays the same whatever the file's size:
        # the first row is on standard output while the file is still open.
        fifo = self.path("growing.bbs")
        os.mkfifo(fifo)
        view = subprocess.Popen([BINARY, "--html", fifo], stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(view.kill)
        with open_writer(fifo) as writer:
            writer.write(b"@X1Efirst\r\n")
            writer.flush()
            got = read_until(view.stdout, b"<i>t</i></span></div>\n", time.monotonic() + TIMEOUT)
            writer.write(b"second")
        out, err = view.communicate(timeout=TIMEOUT)
        self.assertEqual((view.returncode, err), (0, b""))
        plain = self.path("plain.bbs")
        with open(plain, "wb") as f:
            f.write(b"@X1Efirst\r\nsecond")
        _, page, _ = run("--html", plain)
        self.assertEqual(got + out, page.replace(b"<title>plain.bbs", b"<title>growing.bbs"))

    def page_under_way(self, pid):
        # The new page holds bytes: a file with no name yet (O_TMPFILE), which the program's
        # descriptors show as "#inode (deleted)" in the directory, or, where the file system has
        # none, its hidden temporary file.
        for fd in os.listdir(f"/proc/{pid}/fd"):
            try:
                seen = os.readlink(f"/proc/{pid}/fd/{fd}")
                if (seen.startswith(os.path.realpath(self.dir) + "/") and
                        os.stat(f"/proc/{pid}/fd/{fd}").st_size > 0):
                    return True
            except OSError:
                continue  # closed meanwhile
        return False

    def test_a_page_ended_by_a_signal_leaves_the_old_one(self):
        # Every signal whose default ends the program, each while the page is half-written.
        out = self.path("bulletin.html")
        fifo = self.path("growing.bbs")
        os.mkfifo(fifo)
        for number in [signal.SIGHUP, signal.SIGINT, signal.SIGQUIT, signal.SIGTERM,
                       signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM, signal.SIGVTALRM,
                       signal.SIGPROF, signal.SIGXCPU, signal.SIGPOLL, signal.SIGPWR]:
            with self.subTest(signal.Signals(number).name):
                with open(out, "w") as f:
                    f.write("old page")
                view = subprocess.Popen(
                    [BINARY, "--html", "-o", out, fifo], stdin=subprocess.DEVNULL,
                    stderr=subprocess.PIPE,
                    preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_CORE, (0, 0)))
                self.addCleanup(view.kill)
                with open_writer(fifo) as writer:
                    writer.write(b"@X1Ehalf a bulletin\r\n")
                    writer.flush()
                    deadline = time.monotonic() + TIMEOUT
                    while not self.page_under_way(view.pid):
                        self.assertLess(time.monotonic(), deadline, "no page under way")
                        time.sleep(0.01)
                    view.send_signal(number)
                    view.wait(timeout=TIMEOUT)
                left = [n for n in os.listdir(self.dir) if n.endswith(".tmp")]
                for name in left:  # not to be counted again by the next signal
                    os.unlink(self.path(name))
                self.assertEqual((view.returncode, left), (-number, []))
                self.assertEqual(sorted(os.listdir(self.dir)), ["bulletin.html", "growing.bbs"])
                with open(out) as f:
                    self.assertEqual(f.read(), "old page")

    def test_a_file_size_limit_fails_the_write(self):
        # Under ulimit -f the write fails and is reported, rather than the program ending by
        # SIGXFSZ with its temporary file left behind. The page is some 16 KB.
        out = self.path("bulletin.html")
        with open(out, "w") as f:
            f.write("old page")
        limit = lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))
        view = subprocess.run([BINARY, "--html", "-o", out, self.bulletin],
                              stdin=subprocess.DEVNULL, capture_output=True, preexec_fn=limit,
                              timeout=TIMEOUT)
        self.assertEqual((view.returncode, view.stdout, view.stderr),
                         (1, b"", f"veskar-view: {out}: File too large\n".encode()))
        self.assertEqual(os.listdir(self.dir), ["bulletin.html"])
        with open(out) as f:
            self.assertEqual(f.read(), "old page")
        # On standard output, what fitted stays: a stream cannot be taken back.
        with open(self.path("stdout.html"), "wb") as stdout:
            view = subprocess.run([BINARY, "--html", self.bulletin], stdin=subprocess.DEVNULL,
                                  stdout=stdout, stderr=subprocess.PIPE, preexec_fn=limit,
                                  timeout=TIMEOUT)
        self.assertEqual((view.returncode, view.stderr),
                         (1, b"veskar-view: standard output: File too large\n"))

    def test_ansi_file(self):
        # The bulletin under the name a board gives it, last changed at a known time.
        bulletin = self.path("BULLETIN.BBS")
        shutil.copy(self.bulletin, bulletin)
        changed = calendar.timegm((2026, 12, 24, 23, 59, 59))
        os.utime(bulletin, (changed, changed))
        status, ansi, err = run("--ansi", bulletin)
        self.assertEqual((status, err), (0, ""))
        # The first cell is white: bold from a reset, as the terminal's state is not known.
        self.assertTrue(ansi.startswith(b"\x1b[0;1mLighthouse Point BBS - file libraries"))
        body, sauce = ansi[:-129], ansi[-128:]
        self.assertTrue(body.endswith(b"\r\n\x1b[0m"))
        self.assertEqual(ansi[-129], 0x1A)
        self.assertEqual(sauce[:42], b"SAUCE00" + b"BULLETIN.BBS".ljust(35))
        self.assertEqual(sauce[82:90], b"20261224")  # the day in UTC, whatever the zone
        self.assertEqual(int.from_bytes(sauce[90:94], "little"), len(body))
        self.assertEqual(int.from_bytes(sauce[98:100], "little"), 22)
        # Non-blink mode and 9-pixel letter spacing, in the VGA's font: 720 pixels a row.
        self.assertEqual(sauce[105:], b"\x05IBM VGA" + bytes(15))
        self.assertEqual(len(body.split(b"\r\n")), 23)
        # The same bytes again, in any time zone; without the record, and through -o.
        zoned = subprocess.run([BINARY, "--ansi", bulletin], capture_output=True,
                               env={**os.environ, "TZ": "Pacific/Kiritimati"}, timeout=TIMEOUT)
        self.assertEqual(zoned.stdout, ansi)
        self.assertEqual(run("--ansi", "--no-sauce", bulletin), (0, ansi[:-128], ""))
        # Cells 8 pixels wide: the letter spacing alone differs.
        self.assertEqual(run("--ansi", "--8-pixel", bulletin),
                         (0, ansi[:-23] + b"\x03" + ansi[-22:], ""))
        out = self.path("BULLETIN.ANS")
        self.assertEqual(run("--ansi", "-o", out, bulletin), (0, b"", ""))
        with open(out, "rb") as f:
            self.assertEqual(f.read(), ansi)
        self.assertEqual(run("--ansi", "-o", "-", bulletin), (0, ansi, ""))

    def test_ansi_stand_ins_are_the_manual_pages(self):
        # Each control byte as a cell, through the table that veskar-view(1) lists.
        with open(os.path.join(SOURCE_DIR, "src", "view", "veskar-view.1")) as f:
            table = dict((int(b, 16), int(w, 16)) for b, w in re.findall(
                r"^\.It ([0-9A-F]{2}) Ta .* Ta ([0-9A-F]{2}) Ta ", f.read(), re.M))
        self.assertEqual(sorted(table), [*range(32), 127])
        cells = [b for b in table if b not in (0x0A, 0x0D, 0x1A)]
        controls = self.path("controls.bbs")
        with open(controls, "wb") as f:
            f.write(bytes(cells))
        status, ansi, _ = run("--ansi", "--no-sauce", controls)
        self.assertEqual(status, 0)
        self.assertEqual(ansi, b"\x1b[0m" + bytes(table[b] for b in cells) + b"\r\n\x1b[0m\x1a")

    def test_ansi_refuses_a_terminal(self):
        # Its bytes would change the state of the terminal that runs veskar-view.
        controller, terminal = pty.openpty()
        self.addCleanup(os.close, controller)
        with os.fdopen(terminal, "wb") as stdout:
            for args in [("--ansi", self.bulletin), ("--ansi", "-o", "-", self.bulletin)]:
                status, _, err = run(*args, stdout=stdout)
                self.assertEqual(status, 2, args)
                self.assertTrue(err.startswith("veskar-view: an ANSI display file is not for a "
                                               "terminal: give -o OUT"), err)
            out = self.path("BULLETIN.ANS")
            self.assertEqual(run("--ansi", "-o", out, self.bulletin, stdout=stdout)[0], 0)
            # Read while the terminal is open: once it is closed, its end reads as a hang-up.
            self.assertFalse(select.select([controller], [], [], 0)[0], "written to the terminal")
        self.assertTrue(os.path.getsize(out) > 128)

    def test_names_reach_standard_error_escaped(self):
        # An OSC 52 sequence in a name would set the terminal's clipboard; a name is shown as
        # veskar shows a host path, UTF-8 kept and every other byte as \\xHH.
        osc = "\x1b]52;c;aGk=\x07"
        shown = "\\x1b]52;c;aGk=\\x07"
        missing = self.path(osc + "caf\u00e9.bbs")
        for args, message in [
                ((missing,), f"{self.dir}/{shown}caf\u00e9.bbs: No such file or directory"),
                (("-" + osc, self.bulletin), f"unknown option '-{shown}'"),
                (("--color=" + osc, self.bulletin), f"invalid argument '{shown}' for --color"),
                ((os.fsencode(self.path("\udce9\udc9b.bbs")),),
                 f"{self.dir}/\\xe9\\x9b.bbs: No such file or directory")]:
            _, _, err = run(*args)
            self.assertTrue(err.startswith(f"veskar-view: {message}"), (args, err))
            self.assertNotIn("\x1b", err)


def main():
    global BINARY, SOURCE_DIR
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    BINARY, SOURCE_DIR = (os.path.abspath(a) for a in sys.argv[1:])
    result = unittest.main(argv=[sys.argv[0], "-v"], exit=False).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
