# The file count and byte total of each listing file named on the command line, in the order
# given, and the grand totals: what veskar's bulletin shows, formed in the plainest way, as the
# yardstick for a whole run (bench/board-bench). Run it with LC_ALL=C so that bytes are bytes.
#
# It is right for the listings that tools/make_board.py writes: lines ended by CR LF, at most a
# Ctrl-Z at the end, sizes as blanks and digits. It does not drop NUL bytes, split at a lone CR
# or parse the odd size columns (a sign, &H, a D exponent) the way the program does.
#
# Output: "count bytes" for each file, then "total count bytes". Sums are printed with %.0f:
# mawk's %d stops at 2^31 - 1, and awk numbers are doubles, exact for whole numbers below 2^53.

BEGIN {
  RS = "\r\n"
  next_arg = 1
}

# A file that gives no line (an empty file) is passed over by the main loop: give it
# its row of zeros when the next file starts or at the end.
function rows_up_to(name) {
  while (next_arg < ARGC && ARGV[next_arg] != name) {
    print_row(0, 0)
    next_arg++
  }
}
function print_row(c, b) {
  printf "%.0f %.0f\n", c, b
  grand_count += c
  grand_bytes += b
}

FNR == 1 {
  if (NR > 1) print_row(count, bytes)
  rows_up_to(FILENAME)
  next_arg++
  count = bytes = 0
  ended = 0
}

ended { next }

/\032/ {  # Ctrl-Z ends the data; a text before it on its line is a last line
  ended = 1
  sub(/\032.*/, "")
  if ($0 == "") next
}

!/^            / { count++ }  # columns 1-12 not all blanks: a file

{ bytes += substr($0, 14, 11) }  # columns 14-24; blanks and a heading's letters read as 0

END {
  if (NR > 0) print_row(count, bytes)
  rows_up_to("")
  printf "total %.0f %.0f\n", grand_count, grand_bytes
}
