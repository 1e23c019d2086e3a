// Finding the bytes that a text file's lines are cut at, and the plain line.
//
// Of all the bytes of an input file, only four need a rule of their own while lines are
// read: CR and LF (line ends), NUL (dropped) and Ctrl-Z (the end of the data, except on a
// character device). The rest is plain text, most of what is read, and is passed over in
// bulk: sixteen bytes at a time where the processor has SSE2, a byte at a time elsewhere.
//
// A plain line is plain text ended by a CR, an LF directly after the CR belonging to the line
// end: the line that most listings are made of, and the one the channel hands out where it
// stands in its block and the read-ahead tallies without the channel. scan_line says whether
// the bytes of a block begin with one; it is the rule both of them follow. Neither limit on a
// line's length is its business: each caller sets its own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace veskar {

// The four bytes of a text file that have rules of their own.
constexpr std::uint8_t kCarriageReturn = 13;
constexpr std::uint8_t kLineFeed = 10;
constexpr std::uint8_t kNul = 0;
constexpr std::uint8_t kEndOfData = 26;  // Ctrl-Z ends the data of a text file

// The first byte in [from, to) that is CR, LF or NUL, or Ctrl-Z when sub_ends_data; `to`
// when there is none.
const std::uint8_t* find_text_stop(const std::uint8_t* from, const std::uint8_t* to,
                                   bool sub_ends_data);

// What the bytes [from, to) of a block begin with.
struct LineScan {
  enum class Kind : std::uint8_t {
    kPlain,        // a plain line, and the byte after its CR is in the block too
    kReturnAtEnd,  // a plain line whose CR is the block's last byte: an LF may follow
    kRunsOn,       // plain text up to `to`: the line goes on past the block
    kNotPlain,     // plain text up to a NUL, a lone LF or (when sub_ends_data) a Ctrl-Z
  };
  Kind kind;
  std::size_t length;        // the plain text's bytes, before the stop
  const std::uint8_t* stop;  // the first stop (find_text_stop), `to` when there is none
  const std::uint8_t* next;  // kPlain: where the next line starts, past the CR and its LF
};
LineScan scan_line(const std::uint8_t* from, const std::uint8_t* to, bool sub_ends_data);

}  // namespace veskar
