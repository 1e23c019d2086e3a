#!/usr/bin/env python3
"""Takes a screenshot of a local HTML page with headless Chromium (Debian's chromium).

Usage: html_screenshot.py PAGE PNG WIDTH HEIGHT

The window is WIDTH x HEIGHT CSS pixels at one device pixel each, so that a pixel of the PNG
is a CSS pixel of the page. HEIGHT is at least 200: Chromium draws a much lower headless
window only in part (at 110 pixels, only the top of its first rows). Each run has a fresh, empty profile, and Chromium's own network
traffic (updates, sync, first-run fetches) is turned off: the page needs none and a closed
network would refuse it. The sandbox is turned off only when running as root, where Chromium
refuses to start with it. Exits 0 with the PNG written, 1 otherwise.
"""

import os
import shutil
import subprocess
import sys
import tempfile

TIMEOUT = 60  # seconds: a start of Chromium takes a few
MIN_HEIGHT = 200


def chromium():
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    return None


def screenshot(page, png, width, height):
    """Writes png from page; raises RuntimeError with Chromium's output when it fails."""
    if height < MIN_HEIGHT:
        raise RuntimeError(f"a window {height} pixels high is drawn only in part: use "
                           f"{MIN_HEIGHT} or more")
    browser = chromium()
    if browser is None:
        raise RuntimeError("chromium is not installed")
    profile = tempfile.mkdtemp(prefix="veskar-chromium-")
    try:
        args = [browser, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update",
                "--disable-sync", "--hide-scrollbars", "--force-device-scale-factor=1",
                f"--user-data-dir={profile}", f"--window-size={width},{height}",
                f"--screenshot={os.path.abspath(png)}"]
        if os.geteuid() == 0:
            args.append("--no-sandbox")
        args.append("file://" + os.path.abspath(page))
        if os.path.exists(png):
            os.remove(png)
        r = subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                           timeout=TIMEOUT)
        if r.returncode != 0 or not os.path.exists(png):
            raise RuntimeError(f"chromium failed ({r.returncode}): {r.stderr[-2000:]}")
    finally:
        shutil.rmtree(profile, ignore_errors=True)


def main():
    if len(sys.argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        screenshot(sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    except (RuntimeError, ValueError, subprocess.TimeoutExpired) as e:
        print(f"html_screenshot: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
