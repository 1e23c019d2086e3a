#!/usr/bin/env python3
"""Writes a board for veskar to run on, and the bulletin that the run must give.

  make_board.py example DIR
      The example board of the repository. examples/board is made with
          python3 tools/make_board.py example examples/board
      and must be committed as this writes it (`check` tells whether it is).
  make_board.py synthetic --areas N --lines M [--seed S] [--lower-case-files] DIR
      A board of N areas whose listings have M lines each (a heading, entries and
      continuation lines), for the tests and the benchmark. --lower-case-files stores each
      listing under its name in lower case, so that a run finds every one of them only by
      the lookup that disregards case; the bulletin is the same.
  make_board.py check [DIR]
      Writes the example board into a temporary directory and compares it file by file with
      DIR (examples/board by default); exit status 1 when anything differs.

Both boards are written the same way into DIR (made when missing):
  VESKAR.CFG          the 16 configuration lines
  DATA/FAREA.DAT      the area database, one 1280-byte record per area
  LISTS/*.LST         one listing file per area
  EXPECTED.BBS        the bulletin, worked out here from the bytes written above
The configuration names DATA\\ as the database directory and BULLETIN as the bulletin, so a
run in DIR writes DIR/BULLETIN.BBS, which must equal EXPECTED.BBS byte for byte.

The output depends on nothing but the arguments: no clock, no environment, and a
pseudo-random generator of its own with a fixed seed, so two runs give identical bytes.
"""

import argparse
import filecmp
import os
import sys
import tempfile

CRLF = b"\r\n"
CTRL_Z = b"\x1a"  # old editors end a text file with it; the reader stops there

# ---------------------------------------------------------------------------------------
# The area database: records of 1280 bytes, two fields read by the program, the rest of
# the record belongs to the board software and is ignored.
#   offset   0, length   6: area flags (not read)
#   offset   6, length  41: description, 0 to 40 bytes ended by a NUL
#   offset  47, length 162: upload directory and access data (not read)
#   offset 209, length  81: listing path, 0 to 80 bytes ended by a NUL
#   offset 290, length 990: further settings (not read)
RECORD_LENGTH = 1280
DESCRIPTION_OFFSET, DESCRIPTION_FIELD = 6, 41
PATH_OFFSET, PATH_FIELD = 209, 81

# ---------------------------------------------------------------------------------------
# Listing lines: the name in columns 1-12 (left-aligned), a blank, the size right-aligned
# in columns 14-24, a blank, the date and the description. A continuation line starts
# with blanks up to the description column, so its name and size columns are blank.
NAME_WIDTH = 12
SIZE_WIDTH = 11
DESCRIPTION_COLUMN = NAME_WIDTH + 1 + SIZE_WIDTH + 1 + 8 + 1  # 34 bytes before it

# The bulletin's fixed texts and pictures.
RULE_LENGTH = 69
DOUBLE_RULE, SINGLE_RULE = b"\xcd", b"\xc4"  # code page 437 bytes 205 and 196
AREA_NUMBER_PICTURE = "####"
AREA_COUNT_PICTURE = "####,###"
GRAND_COUNT_PICTURE = "###,###,###"
BYTES_PICTURE = "###,###,###,###"
CLOSING_LINE = b"@X08" + b" " * 18 + b"Veskar v1.0 - Morvane Software " + b"(555)555-0142"
EXACT_LIMIT = 2**53  # the tallies are binary64: whole numbers are exact below this


class Random:
    """splitmix64: a small generator of our own, so that a seed gives the same board on
    every Python version."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFFFFFFFFFF

    def next(self):
        self.state = (self.state + 0x9E3779B97F4A7C15) & 0xFFFFFFFFFFFFFFFF
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & 0xFFFFFFFFFFFFFFFF
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & 0xFFFFFFFFFFFFFFFF
        return z ^ (z >> 31)

    def below(self, n):
        return self.next() % n

    def between(self, low, high):
        return low + self.below(high - low + 1)


# ---------------------------------------------------------------------------------------
# Writing the board's files.


def entry(name, size, date, description):
    """One entry line, without its line end."""
    assert len(name) <= NAME_WIDTH and len(str(size)) <= SIZE_WIDTH and len(date) == 8
    return b"%-12s %11d %s %s" % (name.encode(), size, date.encode(), description)


def continuation(text):
    return b" " * DESCRIPTION_COLUMN + text


def text_file(lines, end=b""):
    """Lines joined with CR LF after each, then `end` (a Ctrl-Z for some listings)."""
    return b"".join(line + CRLF for line in lines) + end


def field(text, width, leftover=b""):
    """A NUL-ended text field of `width` bytes. `leftover` is an older, longer text that
    the board's editor overwrote: its tail stays behind the NUL, as it does on real
    boards, and shows that nothing after the NUL is read."""
    assert len(text) < width and len(leftover) <= width
    old = leftover.ljust(width, b"\0")
    return text + b"\0" + old[len(text) + 1 :]


def record(number, description, path, old_description=b"", old_path=b""):
    """One area record with the board software's own settings in the unread parts."""
    rec = bytearray(RECORD_LENGTH)
    rec[0:6] = bytes([number & 0xFF, number >> 8 & 0xFF, 0x0A, 0x00, 0x03, 0x80])
    rec[DESCRIPTION_OFFSET : DESCRIPTION_OFFSET + DESCRIPTION_FIELD] = field(
        description, DESCRIPTION_FIELD, old_description
    )
    upload_dir = b"C:\\BBS\\FILES\\AREA%d\\" % number
    rec[47 : 47 + 80] = upload_dir.ljust(80, b"\0")
    rec[127:131] = b"\x14\x00\xff\xff"  # security level 20, all groups
    rec[PATH_OFFSET : PATH_OFFSET + PATH_FIELD] = field(path, PATH_FIELD, old_path)
    rec[290:296] = b"\x01\x00\xe8\x03\x00\x00"  # sort order, at most 1000 files
    rec[300:316] = b"FILES.BBS".ljust(16, b"\0")
    rec[RECORD_LENGTH - 16 :] = b"\xff" * 16  # reserved, set by the board's installer
    assert len(rec) == RECORD_LENGTH
    return bytes(rec)


def host_path(dos_path):
    """A relative DOS path (backslashes) as the path of the file under the board."""
    return os.path.join(*dos_path.decode().split("\\"))


def write_file(board_dir, relative, data):
    path = os.path.join(board_dir, relative)
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


# ---------------------------------------------------------------------------------------
# What the program makes of those files. Each rule is written out here again, from the
# description of the board's formats, without looking at the program.


def listing_lines(data):
    """The lines a run reads from a listing: the data ends at the first Ctrl-Z, each line
    at its CR LF, and a last line counts without a line end. The generator writes no NUL,
    no lone CR and no lone LF, so those rules never come into play."""
    data = data.split(CTRL_Z, 1)[0]
    assert b"\0" not in data
    assert data.count(b"\r") == data.count(b"\n") == data.count(CRLF)
    lines = data.split(CRLF)
    if lines[-1] == b"":  # the data ended right after a line end
        lines.pop()
    return lines


def size_value(columns):
    """The number in a line's size columns, for the forms the generator writes: blanks
    (or nothing), plain digits after blanks, or text that holds no number."""
    text = columns.lstrip(b" \t\n")
    if text == b"":
        return 0
    if text.isdigit():
        return int(text)
    # A heading's text: a letter that cannot start an exponent, or two minus signs (the
    # second ends the number before any digit), reads as no number.
    if text[:1].isalpha() and text[:1] not in b"DdEe" or text.startswith(b"--"):
        return 0
    raise ValueError("size columns the generator should not write: %r" % columns)


def tally(data):
    """Count and bytes of one listing: every line counts unless its first 12 bytes are
    blanks, and every size column that is not 11 blanks is added."""
    count = total = 0
    for line in listing_lines(data):
        if line[:NAME_WIDTH] != b" " * NAME_WIDTH:
            count += 1
        size = line[NAME_WIDTH + 1 : NAME_WIDTH + 1 + SIZE_WIDTH]
        if size != b" " * SIZE_WIDTH:
            total += size_value(size)
    return count, total


def pictured(value, picture):
    """A whole number >= 0 through a picture of "#" and ",": right-aligned in the picture's
    width W, with thousands separators when the picture holds a comma; when the text needs
    more than W positions but no more than W + 4, it is written as "%" and the text. Wider
    numbers take an exponential form that the boards here must never need."""
    assert isinstance(value, int) and value >= 0
    width = len(picture)
    text = "{:,}".format(value) if "," in picture else str(value)
    if len(text) <= width:
        return text.rjust(width).encode()
    if len(text) <= width + 4:
        return b"%" + text.encode()
    raise ValueError("%d is too wide for %r even with the overflow marker" % (value, picture))


def centre_column(title):
    indent = 79 - len(title)
    indent = indent // 2 if indent >= 0 else -(-indent // 2)  # truncated toward zero
    if indent < 0:
        raise ValueError("a title of more than 80 bytes stops the run")
    return indent


def bulletin(cfg, areas):
    """The bulletin, byte for byte. `cfg` holds the 16 configuration lines (index 0 is
    line 1), `areas` one (description, count, bytes) per record."""
    title, lead = cfg[0], cfg[4]
    (title_p, heading_p, rule_p, label_p, number_p, description_p, count_p, bytes_p,
     grand_count_p, grand_bytes_p) = cfg[6:16]
    double_rule, single_rule = DOUBLE_RULE * RULE_LENGTH, SINGLE_RULE * RULE_LENGTH
    blanks = lambda n: b" " * n
    lines = [
        b"@X0F" + lead,
        blanks(centre_column(title)) + title_p + title,
        blanks(27) + heading_p + b"Files Database Statistics",
        blanks(5) + rule_p + double_rule,
        label_p + b"     File  Area" + blanks(40) + b"File          Total",
        b"     Area  Description" + blanks(32) + b"Count          Bytes",
        rule_p + blanks(5) + single_rule,  # this rule has its prefix in front of the blanks
    ]
    grand_count = grand_bytes = 0
    for number, (description, count, total) in enumerate(areas, start=1):
        assert len(description) <= 40
        lines.append(
            blanks(5) + number_p + pictured(number, AREA_NUMBER_PICTURE)
            + blanks(2) + description_p + description.ljust(40)
            + count_p + pictured(count, AREA_COUNT_PICTURE)
            + bytes_p + pictured(total, BYTES_PICTURE)
        )
        grand_count += count
        grand_bytes += total
    if grand_count >= EXACT_LIMIT or grand_bytes >= EXACT_LIMIT:
        raise ValueError("totals past 2^53 are not exact in binary64")
    lines += [
        blanks(5) + rule_p + single_rule,
        blanks(11) + label_p + b"GRAND TOTALS" + blanks(25)
        + grand_count_p + pictured(grand_count, GRAND_COUNT_PICTURE)
        + grand_bytes_p + pictured(grand_bytes, BYTES_PICTURE),
        blanks(5) + rule_p + double_rule,
        CLOSING_LINE,
    ]
    return text_file(lines)


def write_board(board_dir, cfg, areas, lower_case_files=False):
    """Writes a board: `areas` is a list of (description, DOS listing path, listing bytes,
    old description, old path). Returns nothing; EXPECTED.BBS holds the result.
    `lower_case_files` stores each listing's file name (not its directories) in lower case."""
    assert len(cfg) == 16
    write_file(board_dir, "VESKAR.CFG", text_file(cfg))
    records, rows = [], []
    for number, (description, path, listing, old_description, old_path) in enumerate(
        areas, start=1
    ):
        records.append(record(number, description, path, old_description, old_path))
        relative = host_path(path)
        if lower_case_files:
            head, name = os.path.split(relative)
            relative = os.path.join(head, name.lower())
        write_file(board_dir, relative, listing)
        rows.append((description,) + tally(listing))
    write_file(board_dir, host_path(cfg[2] + b"FAREA.DAT"), b"".join(records))
    write_file(board_dir, "EXPECTED.BBS", bulletin(cfg, rows))


def board_config(title, lead, unused2, unused6):
    return [
        title,
        unused2,
        b"DATA\\",  # the database directory, joined to FAREA.DAT as it stands
        b"BULLETIN",  # the bulletin: BULLETIN.BBS in the board's directory
        lead,
        unused6,
        b"@X0E",  # title: yellow
        b"@X0B",  # heading: light cyan
        b"@X09",  # rules: light blue
        b"@X0F",  # column labels and GRAND TOTALS: white
        b"@X0E",  # area number
        b"@X0B",  # description
        b"@X0A",  # file count: light green
        b"@X07",  # bytes: light grey
        b"@X0E",  # grand file count
        b"@X0F",  # grand bytes
    ]


# ---------------------------------------------------------------------------------------
# The example board: eleven areas of a small board, as its sysop keeps them.

# (name, size, date, description, continuation lines...)
UPLOADS = [
    ("QWKREAD3.ZIP", 412877, "01-12-96",
     "QWK offline mail reader, v3.0", "Replies, taglines, and a built-in editor"),
    ("DISKCAT2.ZIP", 98304, "01-13-96", "Disk catalogue with fast search"),
    ("STARMAP.ZIP", 1234567, "01-14-96",
     "Planetarium for VGA, 9000 stars",
     "Needs a 386 and 2 MB of memory", "Catalogue data included"),
    ("TINYED11.ZIP", 20480, "01-15-96", "Small text editor, 20K"),
    ("ROUTE66.ARJ", 733012, "01-15-96", "Road atlas of the USA"),
    ("FONTPAK.ZIP", 256000, "01-16-96", "Thirty TrueType fonts"),
    ("HDSCAN.ZIP", 55123, "01-17-96", "Hard disk surface scanner"),
    ("CALC.COM", 4096, "01-18-96", "Pop-up calculator (TSR)"),
]
COMMS = [
    ("TERMX40.ZIP", 702314, "11-02-95", "TermX 4.0 terminal with ZMODEM and scripts"),
    ("ZMODEM.DOC", 31744, "11-02-95", "The ZMODEM protocol explained"),
    ("FOSSIL5.ZIP", 44032, "11-20-95", "FOSSIL driver for 16550 UARTs"),
    ("MODEMINI.TXT", 8122, "12-01-95", "Init strings for 60 modems"),
    ("HSLINK.ZIP", 120311, "12-03-95",
     "Bidirectional file transfer protocol", "Send and receive at the same time"),
    ("QWKNET.ZIP", 288450, "12-09-95", "Mail network kit"),
]
GRAPHICS = [
    ("PICVIEW2.ZIP", 388221, "10-05-95", "GIF, PCX and JPEG viewer"),
    ("PAINTPRO.ZIP", 1048576, "10-07-95", "256-colour paint program"),
    ("GIFTOPCX.ZIP", 27311, "10-10-95", "Converts GIF to PCX and back"),
    ("RAYTRC21.ZIP", 2411502, "10-21-95",
     "Ray tracer with scene language",
     "Example scenes and a tutorial", "Math coprocessor recommended"),
    ("ICONED.ZIP", 61440, "11-01-95", "Icon editor for Windows 3.1"),
]
GAMES = [
    ("SPACEWAR.ZIP", 3145728, "09-01-95", "Space combat, shareware episode"),
    ("DUNGEON5.ZIP", 5902331, "09-04-95",
     "Role-playing game, 40 levels", "Save anywhere; Sound Blaster support"),
    ("CHESS3D.ZIP", 822004, "09-11-95", "Chess with a 3-D board"),
    ("SOLITR.ZIP", 141312, "09-12-95", "Twelve solitaire games"),
    ("FLIGHT.ARJ", 2883584, "09-30-95", "Flight simulator demo"),
    ("TETRIX.ZIP", 65536, "10-02-95", "Falling blocks"),
    ("PINBALL.ZIP", 1700001, "10-08-95", "Pinball, four tables"),
]
UTILITIES = [
    ("PKARC.ZIP", 188416, "08-10-95", "Archive manager for ZIP, ARJ and LZH"),
    ("UNDEL.ZIP", 33280, "08-11-95", "Undelete with directory recovery"),
    ("MEMMAP.ZIP", 14848, "08-14-95", "Shows what is in conventional memory"),
    ("BACKUP4.ZIP", 511488, "08-20-95", "Floppy backup with compression"),
    ("DIRSORT.COM", 1911, "08-21-95", "Sorts directories on disk"),
    ("VIRSCAN.ZIP", 620544, "08-29-95",
     "Virus scanner, monthly update", "Sysops: scan every upload"),
]
DOORS = [
    ("TRADEWAR.ZIP", 901120, "07-01-95", "Space trading door game"),
    ("DOORKIT.ZIP", 240640, "07-03-95", "Door kit for C and Pascal"),
    ("LORDIV.ZIP", 655360, "07-09-95", "Fantasy adventure door"),
    ("BLTNMGR.ZIP", 73728, "07-15-95", "Bulletin manager"),
]
PROGRAMMING = [
    ("TCHELP.ZIP", 301056, "06-01-95", "Help files for C run-time functions"),
    ("ASMTUT.ZIP", 122880, "06-03-95", "Assembler tutorial in 30 lessons", "Covers 8086 to 486"),
    ("PASLIB.ZIP", 409600, "06-10-95", "Units for Pascal: windows, mouse, serial"),
    ("SORTALGO.TXT", 45056, "06-17-95", "Sorting algorithms compared"),
    ("GFXLIB.ZIP", 266240, "06-22-95", "VGA graphics library with source"),
]
GERMAN = [
    ("GRIMM.ZIP", 389120, "05-02-95", "Kinder- und Hausm\x84rchen, alle B\x84nde"),
    ("LIEDER.ZIP", 102400, "05-05-95", "Volkslieder mit Noten"),
    ("GEDICHT.TXT", 20992, "05-09-95", "Gedichte von Goethe und Schiller"),
]
MISC = [
    ("RECIPES.ZIP", 81920, "04-01-95", "Four hundred recipes"),
    ("BBSLIST.TXT", 35840, "04-02-95", "Boards in the 555 area"),
]


def listing(heading, entries, blank_after_heading=False, end=b""):
    lines = [heading.encode()] if heading else []
    if blank_after_heading:
        lines.append(b"")  # an empty line counts like a file: its name columns are not blanks
    for name, size, date, description, *more in entries:
        lines.append(entry(name, size, date, description.encode("latin-1")))
        lines += [continuation(text.encode("latin-1")) for text in more]
    return text_file(lines, end)


def cd_rom_entries():
    """Forty archives of a shareware CD, each several hundred kilobytes to a few megabytes:
    the area alone passes 16,777,216 bytes."""
    rng = Random(1996)
    return [
        ("SWCD%04d.ZIP" % n, rng.between(400_000, 2_900_000), "03-%02d-96" % (1 + n % 28),
         "Shareware CD volume 2, archive %d" % n)
        for n in range(1, 41)
    ]


def example_board(board_dir):
    cfg = board_config(
        title=b"Lighthouse Point BBS",
        lead=b"Lighthouse Point BBS - file libraries, updated every night",
        unused2=b"Sysop: Dana Whitlock",
        unused6=b"(555)555-0199 28800 8N1",
    )
    # Every heading below has columns 14-24 that read as no number (a letter that starts
    # no exponent, or nothing at all), and each heading counts as one line of the area.
    areas = [
        (b"General Uploads", b"LISTS\\UPLOADS.LST",
         listing("--- Recent Uploads ---", UPLOADS), b"General Uploads (unchecked)", b""),
        (b"Communications: Terminals & Protocols", b"LISTS\\COMMS.LST",
         listing("--- Communications ---", COMMS), b"", b"LISTS\\COMMUNIC.LST"),
        (b"Graphics Viewers, Editors and Converters", b"LISTS\\GRAPHICS.LST",
         listing("--- Graphics ---", GRAPHICS), b"", b""),
        (b"Games - Shareware & Demos", b"LISTS\\GAMES.LST",
         listing("--- Games ---", GAMES, blank_after_heading=True), b"", b""),
        (b"Utilities", b"LISTS\\UTIL.LST",
         listing("--- Utilities ---", UTILITIES), b"Utilities & Disk Tools", b""),
        (b"BBS Doors & Door Kits", b"LISTS\\DOORS.LST",
         listing("--- Doors ---", DOORS), b"", b""),
        (b"Programming: C, Pascal & Assembler", b"LISTS\\PROG.LST",
         listing("--- Programming ---", PROGRAMMING), b"", b""),
        (b"Deutsche Texte & M\x84rchen", b"LISTS\\GERMAN.LST",
         listing("--- Texte ---", GERMAN, end=CTRL_Z), b"", b""),
        (b"CD-ROM: Shareware Overflow", b"LISTS\\CDROM.LST",
         listing("--- Shareware CD volume 2 ---", cd_rom_entries()), b"", b""),
        (b"New Files Awaiting Approval", b"LISTS\\PENDING.LST", b"", b"", b""),
        (b"", b"LISTS\\MISC.LST", listing("", MISC), b"Miscellaneous", b""),
    ]
    write_board(board_dir, cfg, areas)


# ---------------------------------------------------------------------------------------
# Synthetic boards: many areas, long listings, the same shapes.

WORDS = [b"Archive", b"Viewer", b"Utility", b"Game", b"Demo", b"Editor", b"Driver", b"Shareware",
         b"for DOS", b"with source", b"Text", b"M\x84rchen", b"Update", b"Fonts", b"Tools"]
EXTENSIONS = [b"ZIP", b"ARJ", b"LZH", b"TXT", b"EXE", b"COM"]


def synthetic_description(rng):
    """0 to 40 bytes of words: some areas get no description, some a full field."""
    words = [WORDS[rng.below(len(WORDS))] for _ in range(rng.below(7))]
    return b" ".join(words)[:40]


def synthetic_listing(rng, area, lines):
    """`lines` lines: a heading, then entries with now and then a continuation line, so
    that about 15 lines in 16 count as files."""
    out = [b"--- Files of area %d ---" % area][:lines]
    more = b" " * DESCRIPTION_COLUMN + b"continued from the line above"
    for n in range(1, lines):
        r = rng.next()
        if r % 16 == 0 and n > 1:  # one line in 16 continues the one above
            out.append(more)
            continue
        name = b"F%07d.%s" % (r >> 8 & 0xFFFFF, EXTENSIONS[(r >> 3) % len(EXTENSIONS)])
        size = (r >> 32) % 2_000_000 + 1
        date = b"%02d-%02d-%02d" % (1 + (r >> 28) % 12, 1 + (r >> 4) % 28, (r >> 36) % 100)
        out.append(b"%-12s %11d %s %s" % (name, size, date, WORDS[(r >> 40) % len(WORDS)]))
    return text_file(out)


def synthetic_board(board_dir, areas, lines, seed, lower_case_files=False):
    rng = Random(seed)
    cfg = board_config(
        title=b"Synthetic Board",
        lead=b"A board of %d areas with %d listing lines each" % (areas, lines),
        unused2=b"seed %d" % seed,
        unused6=b"",
    )
    records = []
    for n in range(1, areas + 1):
        path = b"LISTS\\A%07d.LST" % n  # eight name bytes: room for 9,999,999 areas
        records.append((synthetic_description(rng), path, synthetic_listing(rng, n, lines),
                        b"", b""))
    write_board(board_dir, cfg, records, lower_case_files)


# ---------------------------------------------------------------------------------------


# Field texts worked out by hand from the picture rules, the edges in pairs.
PICTURE_CASES = [
    (0, "####", b"   0"),
    (9999, "####", b"9999"),
    (10000, "####", b"%10000"),  # one digit too many: the overflow marker, no blanks
    (16777216, "####", b"%16777216"),  # W + 4 positions: still the short form
    (999999, "####,###", b" 999,999"),
    (1000000, "####,###", b"%1,000,000"),
    (123456792, "####,###", b"%123,456,792"),
    (1036, "###,###,###", b"      1,036"),
    (999999995904, "###,###,###", b"%999,999,995,904"),
    (3456789, "###,###,###,###", b"      3,456,789"),
    (999999999999, "###,###,###,###", b"999,999,999,999"),
    (999999986991104, "###,###,###,###", b"%999,999,986,991,104"),
]
TOO_WIDE = [(1234567936, "####,###"), (100000000, "####"), (10000000272564224, "###,###,###,###")]


def files_under(top):
    """The board's files; .gitattributes, which keeps git from changing them, is no part of
    the board."""
    return {
        os.path.relpath(os.path.join(root, name), top)
        for root, _, names in os.walk(top)
        for name in names
        if name != ".gitattributes"
    }


def check(board_dir):
    """Checks the pictures against the hand-made table, then regenerates the example
    board and compares it with `board_dir`, file by file."""
    faults = []
    for value, picture, text in PICTURE_CASES:
        if pictured(value, picture) != text:
            faults.append("%d in %r gives %r" % (value, picture, pictured(value, picture)))
    for value, picture in TOO_WIDE:
        try:
            faults.append("%d in %r gives %r" % (value, picture, pictured(value, picture)))
        except ValueError:
            pass
    with tempfile.TemporaryDirectory() as fresh:
        example_board(fresh)
        ours, theirs = files_under(fresh), files_under(board_dir)
        for relative in sorted(ours | theirs):
            if relative not in theirs:
                faults.append("missing: %s" % relative)
            elif relative not in ours:
                faults.append("not written by the generator: %s" % relative)
            elif not filecmp.cmp(os.path.join(fresh, relative),
                                 os.path.join(board_dir, relative), shallow=False):
                faults.append("differs: %s" % relative)
    for fault in faults:
        print(fault)
    if faults:
        print("regenerate with: python3 tools/make_board.py example %s" % board_dir)
    return 1 if faults else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    commands = parser.add_subparsers(dest="command", required=True)
    example = commands.add_parser("example", help="write the example board")
    example.add_argument("dir")
    synthetic = commands.add_parser("synthetic", help="write a synthetic board")
    synthetic.add_argument("--areas", type=int, required=True)
    synthetic.add_argument("--lines", type=int, required=True)
    synthetic.add_argument("--seed", type=int, default=1)
    synthetic.add_argument("--lower-case-files", action="store_true",
                           help="store the listing files under lower-case names")
    synthetic.add_argument("dir")
    checker = commands.add_parser("check", help="compare a board with the example")
    checker.add_argument("dir", nargs="?", default=os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "examples", "board"))
    args = parser.parse_args()
    if args.command == "example":
        example_board(args.dir)
    elif args.command == "synthetic":
        if args.areas < 0 or args.lines < 0:
            parser.error("--areas and --lines take numbers from 0 up")
        if args.areas > 9_999_999:
            parser.error("--areas: listing names have room for 9,999,999 areas")
        synthetic_board(args.dir, args.areas, args.lines, args.seed, args.lower_case_files)
    else:
        return check(args.dir)
    return 0


if __name__ == "__main__":
    sys.exit(main())
