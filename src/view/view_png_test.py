#!/usr/bin/env python3
"""veskar-view --png: the picture read back with Pillow, its glyphs against the font's own bitmaps.

Usage: view_png_test.py VESKAR_VIEW_BINARY SOURCE_DIR

The font is console-data's, read here from its gzip file with the PSF1 header parsed by this
test alone. Exits 77 (skipped) without Pillow or the font, unless CI is set.
"""

import gzip
import io
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

BINARY = SOURCE_DIR = None
FONT = "/usr/share/consolefonts/default8x16.psf.gz"
TIMEOUT = 10
CELL_WIDTH, CELL_HEIGHT, COLUMNS = 9, 16, 80
BACKGROUNDS = "src/view/testdata/backgrounds.bbs"

BLACK, BLUE, RED, BROWN, LIGHT_GREY, DARK_GREY, LIGHT_BLUE, LIGHT_RED, YELLOW, WHITE = (
    (0, 0, 0), (0x00, 0x00, 0xAA), (0xAA, 0x00, 0x00), (0xAA, 0x55, 0x00), (0xAA, 0xAA, 0xAA),
    (0x55, 0x55, 0x55), (0x55, 0x55, 0xFF), (0xFF, 0x55, 0x55), (0xFF, 0xFF, 0x55),
    (0xFF, 0xFF, 0xFF))


def run(*args, stdout=subprocess.PIPE):
    r = subprocess.run([BINARY, *args], stdin=subprocess.DEVNULL, stdout=stdout,
                       stderr=subprocess.PIPE, timeout=TIMEOUT)
    return r.returncode, r.stdout, r.stderr.decode("utf-8", "surrogateescape")


def font_glyphs():
    """The font's 256 glyphs, each 16 rows of 8 bits, from its PSF1 header and bitmaps."""
    with gzip.open(FONT) as f:
        data = f.read()
    assert data[:2] == b"\x36\x04" and data[3] == 16, "console-data's font is PSF1, 8x16"
    return [data[4 + 16 * g:4 + 16 * (g + 1)] for g in range(256)]


def picture(png):
    from PIL import Image
    with Image.open(io.BytesIO(png)) as image:
        return image.convert("RGB")


def cell_centre(row, column):
    """The middle pixel of a cell, numbered from 1."""
    return ((column - 1) * CELL_WIDTH + CELL_WIDTH // 2, (row - 1) * CELL_HEIGHT + CELL_HEIGHT // 2)


class Picture(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="veskar-png-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def png_of(self, file_bytes):
        bbs = self.path("test.bbs")
        with open(bbs, "wb") as f:
            f.write(file_bytes)
        status, png, err = run("--png", bbs)
        self.assertEqual((status, err), (0, ""))
        return png

    def test_the_example_bulletin_is_80_columns_by_its_rows(self):
        bulletin = os.path.join(SOURCE_DIR, "examples", "board", "EXPECTED.BBS")
        status, png, err = run("--png", bulletin)
        self.assertEqual((status, err), (0, ""))
        self.assertTrue(png.startswith(b"\x89PNG\r\n\x1a\n"))
        image = picture(png)
        self.assertEqual(image.size, (COLUMNS * CELL_WIDTH, 22 * CELL_HEIGHT))
        # Its first row starts with a white "L" on black; past its last row's end, black.
        first_cell = image.crop((0, 0, CELL_WIDTH, CELL_HEIGHT))
        self.assertEqual(sorted(colour for _, colour in first_cell.getcolors()), [BLACK, WHITE])
        self.assertEqual(image.getpixel((COLUMNS * CELL_WIDTH - 1, 22 * CELL_HEIGHT - 1)), BLACK)

    def test_cells_carry_the_palette_colours(self):
        with open(os.path.join(SOURCE_DIR, BACKGROUNDS), "rb") as f:
            image = picture(self.png_of(f.read()))
        self.assertEqual(image.size, (COLUMNS * CELL_WIDTH, 4 * CELL_HEIGHT))
        # Row 3 is seven pairs of blank cells, one background each, bright ones bright.
        for pair, colour in enumerate([BLUE, LIGHT_RED, RED, DARK_GREY, LIGHT_BLUE, WHITE,
                                       BROWN]):
            for column in (2 * pair + 1, 2 * pair + 2):
                self.assertEqual(image.getpixel(cell_centre(3, column)), colour, column)
        # The full block of row 4, light grey; past the rows' ends, black.
        self.assertEqual(image.getpixel(cell_centre(4, 7)), LIGHT_GREY)
        self.assertEqual(image.getpixel(cell_centre(3, 15)), BLACK)
        self.assertEqual(image.getpixel(cell_centre(4, 8)), BLACK)
        # The top edge of coloured letters is their background.
        for row, column, colour in [(1, 1, BLUE), (1, 3, LIGHT_RED), (1, 5, RED),
                                    (2, 1, DARK_GREY), (2, 3, LIGHT_BLUE), (2, 5, WHITE)]:
            x, y = cell_centre(row, column)
            self.assertEqual(image.getpixel((x, y - CELL_HEIGHT // 2)), colour, (row, column))

    def test_glyphs_are_the_fonts_bitmaps(self):
        # Yellow on blue: a letter, a box corner (its eighth column goes on into the ninth), a
        # shade and a full block (their ninth column blank, and not), a smiley from a control.
        glyphs = font_glyphs()
        drawn = [ord("A"), 0xC9, 0xB1, 0xDB, 0xB0, 0x01]
        image = picture(self.png_of(b"@X1E" + bytes(drawn)))
        for column, byte in enumerate(drawn):
            with self.subTest(hex(byte)):
                for y in range(CELL_HEIGHT):
                    bits = glyphs[byte][y]
                    ninth = bits & 1 if 0xC0 <= byte <= 0xDF else 0
                    expected = [YELLOW if bits & (0x80 >> x) else BLUE for x in range(8)]
                    expected.append(YELLOW if ninth else BLUE)
                    got = [image.getpixel((column * CELL_WIDTH + x, y)) for x in range(9)]
                    self.assertEqual(got, expected, f"pixel row {y}")
        # The corner's ninth column is lit where its horizontal line is, the shade's never.
        self.assertIn(YELLOW, [image.getpixel((1 * CELL_WIDTH + 8, y)) for y in range(16)])
        self.assertNotIn(YELLOW, [image.getpixel((2 * CELL_WIDTH + 8, y)) for y in range(16)])

    def test_an_empty_file_is_one_black_row(self):
        image = picture(self.png_of(b""))
        self.assertEqual(image.size, (COLUMNS * CELL_WIDTH, CELL_HEIGHT))
        self.assertEqual(image.getcolors(), [(COLUMNS * CELL_WIDTH * CELL_HEIGHT, BLACK)])

    def test_out_replaces_its_file_as_the_page_does(self):
        bbs = os.path.join(SOURCE_DIR, BACKGROUNDS)
        out = self.path("bulletin.png")
        with open(out, "w") as f:
            f.write("old picture")
        _, png, _ = run("--png", bbs)
        self.assertEqual(run("--png", "-o", out, bbs), (0, b"", ""))
        with open(out, "rb") as f:
            self.assertEqual(f.read(), png)
        self.assertEqual(os.listdir(self.dir), ["bulletin.png"])
        with open("/dev/full", "wb") as full:
            status, _, err = run("--png", bbs, stdout=full)
        self.assertEqual((status, err),
                         (1, "veskar-view: standard output: No space left on device\n"))

    def test_a_stream_gives_the_picture_of_the_file(self):
        # A pipe cannot be read twice, as a regular file is for the picture's height: its
        # bytes are held, and drawn the same.
        bulletin = os.path.join(SOURCE_DIR, "examples", "board", "EXPECTED.BBS")
        _, from_file, _ = run("--png", bulletin)
        with open(bulletin, "rb") as f:
            r = subprocess.run([BINARY, "--png", "/dev/stdin"], input=f.read(),
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT)
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        self.assertEqual(r.stdout, from_file)

    def test_fonts_that_cannot_be_used(self):
        bbs = os.path.join(SOURCE_DIR, BACKGROUNDS)
        with open(FONT, "rb") as f:
            font = f.read()
        with gzip.open(FONT) as f:
            unpacked = f.read()
        files = {
            "cut.psf.gz": font[:len(font) // 2],           # the gzip stream cut short
            "short.psf": unpacked[:4 + 255 * 16],          # one glyph short, uncompressed
            "text.psf.gz": gzip.compress(b"not a font\n"),
            "8x14.psf": b"\x36\x04\x00\x0e" + bytes(256 * 14),
        }
        for name, data in files.items():
            with open(self.path(name), "wb") as f:
                f.write(data)
        # An uncompressed font is read as it stands.
        with open(self.path("plain.psf"), "wb") as f:
            f.write(unpacked)
        _, png, _ = run("--png", bbs)
        self.assertEqual(run("--png", "--font", self.path("plain.psf"), bbs), (0, png, ""))
        out = self.path("old.png")
        with open(out, "w") as f:
            f.write("old picture")
        for font_name, message in [
                ("missing.psf.gz", "No such file or directory"),
                ("cut.psf.gz", "unexpected end of file"),
                ("short.psf", "cut short: its header counts 256 glyphs, it holds 255"),
                ("text.psf.gz", "not a PSF font (no PSF1 or PSF2 magic number)"),
                ("8x14.psf", "a font of 8x14 pixels: the VGA's is 8x16"),
                ("", "a directory, not a regular file: --font reads only a regular file")]:
            with self.subTest(font_name):
                font_path = self.path(font_name) if font_name else self.dir
                for args in [(), ("-o", out)]:
                    status, got, err = run("--png", "--font", font_path, *args, bbs)
                    self.assertEqual((status, got), (1, b""), args)
                    self.assertEqual(err, f"veskar-view: {font_path}: {message}\n", args)
                with open(out) as f:
                    self.assertEqual(f.read(), "old picture")

    def test_refused_on_a_terminal(self):
        bbs = os.path.join(SOURCE_DIR, BACKGROUNDS)
        leader, follower = os.openpty()
        try:
            status, _, err = run("--png", bbs, stdout=follower)
            os.set_blocking(leader, False)
            try:
                written = os.read(leader, 4096)
            except BlockingIOError:
                written = b""
        finally:
            os.close(leader)
            os.close(follower)
        self.assertEqual((status, written), (2, b""))
        self.assertTrue(err.startswith("veskar-view: a PNG picture is not for a terminal: "
                                       "give -o OUT"), err)
        self.assertEqual(run("--font", FONT, bbs)[:2], (2, b""))  # a font only for a picture


def main():
    global BINARY, SOURCE_DIR
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    BINARY, SOURCE_DIR = (os.path.abspath(a) for a in sys.argv[1:])
    missing = []
    if not os.path.exists(FONT):
        missing.append(f"{FONT} (Debian's console-data)")
    try:
        import PIL  # noqa: F401
    except ImportError:
        missing.append(f"Pillow for {sys.executable}")
    if missing:
        print(f"not installed: {', '.join(missing)}", file=sys.stderr)
        return 1 if os.environ.get("CI") else 77
    result = unittest.main(argv=[sys.argv[0], "-v"], exit=False).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
