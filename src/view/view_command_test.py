#!/usr/bin/env python3
"""veskar-view's command line: exit statuses, messages, output to pipes and files.

Usage: view_command_test.py VESKAR_VIEW_BINARY SOURCE_DIR
"""

import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

BINARY = SOURCE_DIR = None
TIMEOUT = 10


def run(*args, stdout=subprocess.PIPE):
    r = subprocess.run([BINARY, *args], stdin=subprocess.DEVNULL, stdout=stdout,
                       stderr=subprocess.PIPE, timeout=TIMEOUT)
    return r.returncode, r.stdout, r.stderr.decode()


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
                ((), 2, "veskar-view: no FILE given\n"),
                (("--color=sometimes", self.bulletin), 2, "veskar-view: invalid argument "
                 "'sometimes' for --color: use never, auto or always\n"),
                (("-q", self.bulletin), 2, "veskar-view: unknown option '-q'\n")]:
            got_status, out, err = run(*args)
            self.assertEqual((got_status, out), (status, b""), args)
            self.assertTrue(err.startswith(message), (args, err))
            if status == 2:
                self.assertIn("Try 'veskar-view --help'", err)

    def test_a_failing_write(self):
        for args in [(self.bulletin,), ("--html", self.bulletin), ("--help",)]:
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
        _, page, _ = run("--html", self.bulletin)
        self.assertEqual(run("--html", "-o", out, self.bulletin), (0, b"", ""))
        with open(out, "rb") as f:
            self.assertEqual(f.read(), page)
        self.assertEqual(stat.S_IMODE(os.stat(out).st_mode), 0o640)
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
