"""A program in an 80x25 tmux pane, for the tests of what a person sees in a terminal.

A test starts a tmux server of its own (private socket, no status line, so the pane is 80x25)
whose pane runs the test's own script with --wrap: the script calls wrap() there, which runs
the program on the pane's terminal, writes its exit status (and what the script adds) to the
run directory's file "status", then waits quietly, so that the screen stays as the program
left it. The screen is read with capture-pane, the cursor with display-message, and keys are
typed with send-keys. Every wait has a deadline, a server is killed with its Pane, and a
wrapper that outlives its test ends itself and the program.

Imported by tests/console_tmux_test.py and src/view/view_tmux_test.py, which find it from
their own location.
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

DEADLINE = 10.0  # seconds for anything the program should do at once
# The longest a pane's wrapper lives, so that a runner killed at its timeout, before it could
# kill its servers, leaves no program waiting for a key for long.
WRAPPER_LIFETIME = 120
_servers = itertools.count()


# ---------------------------------------------------------------------------------------------
# The pane's process.


def tmux_missing():
    """None where tmux is installed; else the exit status of a test that cannot run without it:
    a skip (77) on a developer's machine, a failure under CI, whose set-up installs tmux."""
    if shutil.which("tmux") is not None:
        return None
    print("tmux is not installed", file=sys.stderr)
    return 1 if os.environ.get("CI") else 77


def silence_echo():
    """Keys sent to the pane are no longer echoed: the screen holds only what was written."""
    quiet = termios.tcgetattr(0)
    quiet[3] &= ~termios.ECHO
    termios.tcsetattr(0, termios.TCSANOW, quiet)


def wrap(run_dir, argv, ended=None, **popen):
    """Runs argv on the pane's terminal, then reports on it in run_dir/status and waits.

    popen goes to subprocess.Popen (cwd, stdin, stdout, stderr). ended, when given, is called
    once the program has ended, and the words it gives follow the exit status in the file.
    """
    # Ctrl-C is for the program: the wrapper stays to write down how it ended. The program
    # itself gets the default action back at exec.
    signal.signal(signal.SIGINT, lambda *_: None)
    signal.alarm(WRAPPER_LIFETIME)  # its end hangs the pane up, and so ends the program too
    child = subprocess.Popen(argv, **popen)
    with open(os.path.join(run_dir, "pid"), "w") as f:
        f.write(str(child.pid))
    code = child.wait()
    words = [str(code if code >= 0 else 128 - code)]
    if ended is not None:
        words += ended()
    with open(os.path.join(run_dir, "status.new"), "w") as f:
        f.write(" ".join(words) + "\n")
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


def wait_until(condition, what):
    end = time.monotonic() + DEADLINE
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.02)
    raise AssertionError(f"timed out waiting for {what}")


# ---------------------------------------------------------------------------------------------
# A tmux server for one run.


class Pane:
    """One tmux server whose pane runs `script --wrap run_dir ...`.

    name tells the servers of one test apart from another's; utf8 makes the pane show UTF-8
    (tmux -u and a UTF-8 locale). status() gives the words of run_dir/status, the exit status
    as a number first, or None while the program runs; a test may override it.
    """

    def __init__(self, run_dir, script, name, utf8=False):
        self.run_dir = run_dir
        self.script = os.path.abspath(script)
        self.socket = f"veskar-{name}-{os.getpid()}-{next(_servers)}"
        self.conf = os.path.join(run_dir, "tmux.conf")
        # The pane's command is run by /bin/sh, whatever shell the user's SHELL names.
        with open(self.conf, "w") as f:
            f.write("set -g status off\nset -g escape-time 0\nset -g default-shell /bin/sh\n")
        # The server's socket lies in a directory of its own under /tmp, and goes with the
        # run: a socket's path is limited to 107 bytes, which a long TMPDIR would pass. A TMUX
        # of the terminal that runs the tests must not make this server a nested one.
        self.socket_dir = tempfile.mkdtemp(prefix="veskar-tmux-", dir="/tmp")
        self.env = {k: v for k, v in os.environ.items() if k != "TMUX"}
        self.env["TMUX_TMPDIR"] = self.socket_dir
        self.client = ["tmux"]
        if utf8:
            self.client.append("-u")
            self.env.update(LANG="C.UTF-8", LC_ALL="C.UTF-8")

    def start(self, *wrap_args):
        """Starts the server, its pane running the script with --wrap, run_dir, wrap_args."""
        command = shlex.join([sys.executable, self.script, "--wrap", self.run_dir, *wrap_args])
        self.tmux("new-session", "-d", "-x", "80", "-y", "25", "-s", "run", command)

    def tmux(self, *args):
        r = subprocess.run([*self.client, "-L", self.socket, "-f", self.conf, *args],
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

    def text_rows(self):
        """The 25 rows as text, trailing blanks dropped."""
        out = self.tmux("capture-pane", "-p", "-t", "run")
        rows = out.split("\n")[:25]
        return [r.rstrip() for r in rows] + [""] * (25 - len(rows))

    def cells(self):
        return parse_screen(self.tmux("capture-pane", "-p", "-e", "-N", "-t", "run"))[:25]

    def cursor(self):
        """(column, row, visible), numbered from 1 as the console numbers them."""
        x, y, flag = self.tmux("display-message", "-p", "-t", "run",
                               "#{cursor_x} #{cursor_y} #{cursor_flag}").split()
        return int(x) + 1, int(y) + 1, flag == "1"

    def keys(self, *keys):
        self.tmux("send-keys", "-t", "run", *keys)

    def status(self):
        try:
            with open(os.path.join(self.run_dir, "status")) as f:
                first, *rest = f.read().split()
            return (int(first), *rest)
        except FileNotFoundError:
            return None

    def wait_for_status(self):
        wait_until(lambda: self.status() is not None, "the program's end")
        return self.status()

    def pid(self):
        wait_until(lambda: os.path.exists(os.path.join(self.run_dir, "pid")), "pid")
        with open(os.path.join(self.run_dir, "pid")) as f:
            return int(f.read())

    def wait_for_text(self, text):
        return wait_until(lambda: text in "\n".join(self.text_rows()), repr(text))
