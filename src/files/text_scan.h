// Finding the bytes that a text file's lines are cut at, and the plain line.
//
// Of all the bytes of an input file, only four need a rule of their own while lines are
// read: CR and LF (line ends), NUL (dropped) and Ctrl-Z (the end of the data, except on a
// character device). The rest is plain text, most of what is read, and is passed over in
// bulk. Nothing here raises or calls the host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <string_view>
#include <type_traits>

namespace veskar {

// The four bytes of a text file that have rules of their own.
constexpr std::uint8_t kCarriageReturn = 13;
constexpr std::uint8_t kLineFeed = 10;
constexpr std::uint8_t kNul = 0;
constexpr std::uint8_t kEndOfData = 26;  // Ctrl-Z ends the data of a text file

// The longest line that an input channel reads; one byte more is error 5.
constexpr std::size_t kLongestLine = 32766;

inline bool fits_in_line(std::size_t length) {
  return length <= kLongestLine;
}

inline bool is_text_stop(std::uint8_t b, bool sub_ends_data) {
  return b == kCarriageReturn || b == kLineFeed || b == kNul || (sub_ends_data && b == kEndOfData);
}

// The first byte in [from, to) that is CR, LF or NUL, or Ctrl-Z when sub_ends_data; `to`
// when there is none.
//
// find_text_stop and find_plain_lines choose for themselves how they look at the bytes (sixteen
// at a time where the processor has SSE2); each has a twin that looks a byte at a time, which
// the tests compare it with and which a build with VESKAR_SCALAR uses in its place.
const std::uint8_t* find_text_stop(const std::uint8_t* from, const std::uint8_t* to,
                                   bool sub_ends_data);
const std::uint8_t* find_text_stop_bytewise(const std::uint8_t* from, const std::uint8_t* to,
                                            bool sub_ends_data);

// A plain line is plain text ended by a CR, an LF directly after the CR belonging to the line
// end: the line that most listings are made of, and the one the channel hands out where it
// stands in its block and the read-ahead tallies without the channel. scan_line says whether
// the bytes of a block begin with one, and find_plain_lines finds a run of them at once; they
// are the rule that both follow. A line holds at most kLongestLine bytes (fits_in_line).
//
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
inline LineScan scan_line(const std::uint8_t* from, const std::uint8_t* to, bool sub_ends_data) {
  const std::uint8_t* stop = find_text_stop(from, to, sub_ends_data);
  LineScan scan{LineScan::Kind::kNotPlain, static_cast<std::size_t>(stop - from), stop, nullptr};
  if (stop == to) {
    scan.kind = LineScan::Kind::kRunsOn;
  } else if (*stop == kCarriageReturn && to - stop < 2) {
    scan.kind = LineScan::Kind::kReturnAtEnd;
  } else if (*stop == kCarriageReturn) {
    scan.kind = LineScan::Kind::kPlain;
    scan.next = stop + 1 + (stop[1] == kLineFeed ? 1 : 0);
  }
  return scan;
}

// The plain lines that the bytes [from, to) begin with, as a loop of scan_line would find them,
// put into lines in turn: up to the first line that is not kPlain or does not fit in a line, or
// until lines is full. *rest is where the lines not found begin. Gives the number found.
std::size_t find_plain_lines(const std::uint8_t* from, const std::uint8_t* to, bool sub_ends_data,
                             std::span<std::string_view> lines, const std::uint8_t** rest);
std::size_t find_plain_lines_bytewise(const std::uint8_t* from, const std::uint8_t* to,
                                      bool sub_ends_data, std::span<std::string_view> lines,
                                      const std::uint8_t** rest);

// Room for N lines found, left unset (each is set before it is read): a list of views made
// anew, each set to empty, is a cost that a run of many small listings feels.
template <std::size_t N>
class LineRoom {
 public:
  std::span<std::string_view, N> lines() {
    return std::span<std::string_view, N>(std::launder(reinterpret_cast<std::string_view*>(bytes_)),
                                          N);
  }

 private:
  static_assert(std::is_trivially_copyable_v<std::string_view> &&
                std::is_trivially_destructible_v<std::string_view>);
  alignas(std::string_view) std::byte bytes_[N * sizeof(std::string_view)];
};

// The bytes that a read into `room` bytes asks for, of a regular file whose open gave its
// length (no value below 0: a file of no known length) and of which read_so_far bytes have
// come: a regular file is read to the length that its open gave, and no further.
inline std::size_t bytes_to_ask(std::size_t room, std::int64_t length_at_open,
                                std::int64_t read_so_far) {
  if (length_at_open < 0) return room;
  const std::int64_t left = length_at_open - read_so_far;
  if (left <= 0) return 0;
  return static_cast<std::uint64_t>(left) < room ? static_cast<std::size_t>(left) : room;
}

}  // namespace veskar
