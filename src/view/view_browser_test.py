#!/usr/bin/env python3
"""veskar-view's page as a browser shows it: headless Chromium's screenshot, read with Pillow.

Usage: view_browser_test.py VESKAR_VIEW_BINARY SOURCE_DIR OUTPUT_DIR

Writes the pages of the fixtures and their screenshots into OUTPUT_DIR, then checks the pixels
in the middle of known cells, and at the edges between cells, for the palette's exact colours,
and that the marks of accented capitals show. Exits 77 (skipped) without Chromium or Pillow,
unless CI is set.
"""

import os
import subprocess
import sys
import unittest

BINARY = SOURCE_DIR = OUTPUT_DIR = None
BACKGROUNDS = "src/view/testdata/backgrounds.bbs"
# Row 2, white on black below an empty row: A Ä Å E É N Ñ O Ö U Ü in columns 1 to 11.
ACCENTS = "src/view/testdata/accents.bbs"

# What the page promises, in CSS pixels (one pixel each in the screenshot).
MARGIN, CELL_WIDTH, CELL_HEIGHT, COLUMNS = 16, 9, 16, 80
WINDOW = (MARGIN * 2 + COLUMNS * CELL_WIDTH, 240)

BLUE, LIGHT_RED, RED, DARK_GREY, LIGHT_BLUE, WHITE, BROWN, LIGHT_GREY, BLACK = (
    (0x00, 0x00, 0xAA), (0xFF, 0x55, 0x55), (0xAA, 0x00, 0x00), (0x55, 0x55, 0x55),
    (0x55, 0x55, 0xFF), (0xFF, 0xFF, 0xFF), (0xAA, 0x55, 0x00), (0xAA, 0xAA, 0xAA), (0, 0, 0))


def cell_centre(row, column):
    """The middle pixel of a cell, numbered from 1."""
    return (MARGIN + (column - 1) * CELL_WIDTH + CELL_WIDTH // 2,
            MARGIN + (row - 1) * CELL_HEIGHT + CELL_HEIGHT // 2)


def screenshot_of(fixture):
    """The page of a fixture as Chromium shows it, in RGB; the page and the PNG are kept."""
    from PIL import Image
    sys.path.insert(0, os.path.join(SOURCE_DIR, "tools"))
    import html_screenshot
    name = os.path.splitext(os.path.basename(fixture))[0]
    page = os.path.join(OUTPUT_DIR, name + ".html")
    png = os.path.join(OUTPUT_DIR, name + ".png")
    subprocess.run([BINARY, "--html", "-o", page, os.path.join(SOURCE_DIR, fixture)],
                   check=True, timeout=10)
    html_screenshot.screenshot(page, png, *WINDOW)
    with Image.open(png) as image:
        return image.convert("RGB")


class PageInABrowser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.image = screenshot_of(BACKGROUNDS)

    def pixel(self, x, y):
        return self.image.getpixel((x, y))

    def test_the_screenshot_is_the_window(self):
        self.assertEqual(self.image.size, WINDOW)

    def test_blank_cells_show_their_background(self):
        # Row 3 is seven pairs of blank cells, one background each.
        for pair, colour in enumerate([BLUE, LIGHT_RED, RED, DARK_GREY, LIGHT_BLUE, WHITE,
                                       BROWN]):
            for column in (2 * pair + 1, 2 * pair + 2):
                self.assertEqual(self.pixel(*cell_centre(3, column)), colour, column)

    def test_cells_are_nine_pixels_wide_and_sixteen_high(self):
        x, y = cell_centre(3, 2)
        right_edge = MARGIN + 2 * CELL_WIDTH - 1  # the last pixel column of cell 2
        self.assertEqual(self.pixel(right_edge, y), BLUE)
        self.assertEqual(self.pixel(right_edge + 1, y), LIGHT_RED)
        # Cell 13 of row 3 is brown; row 4 ends before its column 13.
        x = cell_centre(3, 13)[0]
        top = MARGIN + 2 * CELL_HEIGHT  # the first pixel row of row 3
        self.assertEqual(self.pixel(x, top - 1), BLACK, "row 2 ends before column 13")
        self.assertEqual(self.pixel(x, top), BROWN)
        self.assertEqual(self.pixel(x, top + CELL_HEIGHT - 1), BROWN)
        self.assertEqual(self.pixel(x, top + CELL_HEIGHT), BLACK)
        # Past the row's end, and around the screen: black.
        self.assertEqual(self.pixel(*cell_centre(3, 15)), BLACK)
        self.assertEqual(self.pixel(MARGIN // 2, MARGIN // 2), BLACK)

    def test_letters_in_their_colours(self):
        # The middle of a full block (byte 219) is its foreground, light grey; the cells of
        # coloured letters show their background at their top edge.
        self.assertEqual(self.pixel(*cell_centre(4, 7)), LIGHT_GREY)
        for row, column, colour in [(1, 1, BLUE), (1, 3, LIGHT_RED), (1, 5, RED),
                                    (2, 1, DARK_GREY), (2, 3, LIGHT_BLUE), (2, 5, WHITE),
                                    (4, 1, BROWN)]:
            x, y = cell_centre(row, column)
            self.assertEqual(self.pixel(x, y - CELL_HEIGHT // 2), colour, (row, column))


class AccentedCapitals(unittest.TestCase):
    """The font's accented capitals are taller than the 16-pixel cell: their marks must still
    show, above the height of the capital without them."""

    ROW = 2
    LETTERS = "AÄÅEÉNÑOÖUÜ"
    MARKED = {"Ä": "A", "Å": "A", "É": "E", "Ñ": "N", "Ö": "O", "Ü": "U"}
    LIT = 128  # a pixel of the white glyph, not of its faint edge

    @classmethod
    def setUpClass(cls):
        cls.image = screenshot_of(ACCENTS)

    def lit_rows(self, letter):
        """The pixel rows where the letter's cell columns show the glyph, from half a row above
        the cell to its bottom."""
        column = self.LETTERS.index(letter) + 1
        left = MARGIN + (column - 1) * CELL_WIDTH
        top = MARGIN + (self.ROW - 1) * CELL_HEIGHT
        return [y for y in range(top - CELL_HEIGHT // 2, top + CELL_HEIGHT)
                if any(max(self.image.getpixel((x, y))) >= self.LIT
                       for x in range(left, left + CELL_WIDTH))]

    def test_the_marks_show_above_the_capitals(self):
        for marked, plain in self.MARKED.items():
            with self.subTest(marked):
                capital_top = self.lit_rows(plain)[0]
                # Rows at least two above the capital's top: the mark, not the capital's edge.
                mark = [y for y in self.lit_rows(marked) if y < capital_top - 1]
                self.assertGreaterEqual(len(mark), 1, f"{marked}: no mark above {plain}'s height")

    def test_the_capitals_stay_in_their_row(self):
        top = MARGIN + (self.ROW - 1) * CELL_HEIGHT
        for letter in self.MARKED.values():
            rows = self.lit_rows(letter)
            self.assertGreaterEqual(rows[0], top, letter)
            self.assertLess(rows[-1], top + CELL_HEIGHT, letter)


def main():
    global BINARY, SOURCE_DIR, OUTPUT_DIR
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    BINARY, SOURCE_DIR, OUTPUT_DIR = (os.path.abspath(a) for a in sys.argv[1:])
    sys.path.insert(0, os.path.join(SOURCE_DIR, "tools"))
    import html_screenshot
    missing = []
    if html_screenshot.chromium() is None:
        missing.append("chromium")
    try:
        import PIL  # noqa: F401
    except ImportError:
        missing.append(f"Pillow for {sys.executable}")
    if missing:
        print(f"not installed: {', '.join(missing)}", file=sys.stderr)
        return 1 if os.environ.get("CI") else 77
    os.makedirs(OUTPUT_DIR, exist_ok=True)
    result = unittest.main(argv=[sys.argv[0], "-v"], exit=False).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
