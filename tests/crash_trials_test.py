#!/usr/bin/env python3
"""Crash trials: runs of veskar on a large board killed with SIGKILL at delays spread over the
whole run, the commit included. After every kill the bulletin is the old one byte for byte or
the complete new one, and nothing else is left in the board's directory or in $TMPDIR.

One leftover cannot be helped: the unnamed temporary file gets its name right before the
rename, and a kill between those two calls leaves it, complete, under the killed run's own
temporary name (a later run removes it once it is stale). Such a trial is counted apart; any
other leftover, or that one incomplete, fails.

  crash_trials_test.py VESKAR MAKE_BOARD_PY WORK_DIR [TRIALS]
"""

import os
import shutil
import signal
import statistics
import subprocess
import sys
import time

OLD_BULLETIN = b"the old bulletin\r\n"
BOARD_ENTRIES = ["BULLETIN.BBS", "DATA", "EXPECTED.BBS", "LISTS", "VESKAR.CFG"]


def run_once(veskar, board, env):
    start = time.monotonic()
    status = subprocess.run([veskar], cwd=board, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, timeout=60).returncode
    return status, time.monotonic() - start


def temporary_open(pid, board, tmpdir):
    """Whether the process holds the bulletin's temporary file, named or not."""
    try:
        names = os.listdir(f"/proc/{pid}/fd")
    except OSError:
        return False
    for name in names:
        try:
            target = os.readlink(f"/proc/{pid}/fd/{name}")
        except OSError:
            continue
        if target.startswith((board + "/", tmpdir + "/")) and (
                ".tmp" in target or "(deleted)" in target or "/#" in target):
            return True
    return False


def main():
    veskar, make_board, work = (os.path.abspath(a) for a in sys.argv[1:4])
    trials = int(sys.argv[4]) if len(sys.argv) > 4 else 200
    board = os.path.join(work, "crash-board")
    tmpdir = os.path.join(work, "crash-tmp")
    # About 40 MB of listings: long enough for the kills to land all over the run.
    if not os.path.exists(os.path.join(board, "EXPECTED.BBS")):
        shutil.rmtree(board, ignore_errors=True)
        subprocess.run([sys.executable, make_board, "synthetic", "--areas", "400", "--lines",
                        "1500", "--seed", "3", board], check=True, stdout=subprocess.DEVNULL)
    shutil.rmtree(tmpdir, ignore_errors=True)
    os.makedirs(tmpdir)
    env = dict(os.environ, TMPDIR=tmpdir)
    with open(os.path.join(board, "EXPECTED.BBS"), "rb") as f:
        expected = f.read()
    bulletin = os.path.join(board, "BULLETIN.BBS")

    durations = []
    for _ in range(3):
        status, seconds = run_once(veskar, board, env)
        with open(bulletin, "rb") as f:
            if status != 0 or f.read() != expected:
                print(f"crash trials: the full run failed (status {status})")
                return 1
        durations.append(seconds)
    whole = statistics.median(durations)

    failures = 0
    after_temporary = 0
    between_link_and_rename = 0
    outcomes = {"old": 0, "new": 0}
    for trial in range(trials):
        with open(bulletin, "wb") as f:
            f.write(OLD_BULLETIN)
        delay = whole * 1.1 * (trial + 0.5) / trials
        process = subprocess.Popen([veskar], cwd=board, env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL)
        time.sleep(delay)
        if temporary_open(process.pid, board, tmpdir):
            after_temporary += 1
        process.send_signal(signal.SIGKILL)
        process.wait()
        with open(bulletin, "rb") as f:
            left = f.read()
        entries = sorted(os.listdir(board))
        stray = sorted(os.listdir(tmpdir))
        if left == OLD_BULLETIN:
            outcomes["old"] += 1
        elif left == expected:
            outcomes["new"] += 1
        else:
            failures += 1
            print(f"trial {trial} (kill at {delay:.3f} s): the bulletin is neither old nor new "
                  f"({len(left)} bytes)")
        leftovers = sorted(set(entries) - set(BOARD_ENTRIES))
        own = f".BULLETIN.BBS.{process.pid}."
        if (left == OLD_BULLETIN and not stray and len(leftovers) == 1
                and leftovers[0].startswith(own) and leftovers[0].endswith(".tmp")):
            with open(os.path.join(board, leftovers[0]), "rb") as f:
                if f.read() == expected:
                    between_link_and_rename += 1
                    os.unlink(os.path.join(board, leftovers[0]))
                    continue
        if entries != BOARD_ENTRIES or stray:
            failures += 1
            print(f"trial {trial} (kill at {delay:.3f} s): left behind: "
                  f"{sorted(set(entries) - set(BOARD_ENTRIES)) + stray}")
            for name in set(entries) - set(BOARD_ENTRIES):
                os.unlink(os.path.join(board, name))
            for name in stray:
                os.unlink(os.path.join(tmpdir, name))
    print(f"crash trials: {trials} kills over a run of {whole:.3f} s; {after_temporary} landed "
          f"after the temporary file existed; old bulletin {outcomes['old']}, new "
          f"{outcomes['new']}, between the link and the rename {between_link_and_rename}, "
          f"failures {failures}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
