// The line reader over arbitrary bytes and block boundaries, against a model of the line rules
// written here, and the end-of-file test beside it.
//
// Input: a byte of flags, a count k and k read sizes, then the file's bytes. Each read of the
// file system gives at most the next of those sizes (through the fake host), so a line end,
// a CR LF pair or a Ctrl-Z falls across a block boundary wherever the fuzzer likes. With the
// flag 0x80 the file's first byte is repeated to a line around the longest one, 32,766 bytes.
//
// The rules, as the model applies them to the whole file at once: Ctrl-Z ends the data; CR
// ends a line and an LF right after it is dropped; an LF is kept, with the LFs right after it
// and one CR that follows them directly (that CR does not end the line); NUL is dropped; the
// end of the data ends the last line; storing a 32,767th byte is error 5. The end-of-file
// test is true exactly when no byte of the data is left. The lines are read one at a time, or
// with the flag 0x02 many a call (check_line_views); the same bytes go to a PlainLines as well
// (check_plain_lines).
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "files/channels.h"
#include "files/fake_host.h"
#include "files/files_state.h"
#include "files/host.h"
#include "files/plain_lines.h"
#include "fuzz/check.h"

namespace {

constexpr std::size_t kLongestLine = 32766;
constexpr char kCr = '\r', kLf = '\n', kNul = '\0', kCtrlZ = '\x1a';

struct ModelLine {
  std::string bytes;
  bool too_long = false;  // reading it is error 5
};

struct Model {
  std::vector<ModelLine> lines;
  std::vector<bool> at_end_before;  // the end-of-file test in front of each line, and after
};

Model model_lines(const std::string& file) {
  const std::string data = file.substr(0, file.find(kCtrlZ));
  Model m;
  std::size_t at = 0;
  while (at < data.size()) {
    m.at_end_before.push_back(false);
    ModelLine line;
    auto store = [&](char c) {
      if (line.bytes.size() == kLongestLine) line.too_long = true;
      if (!line.too_long) line.bytes += c;
    };
    while (at < data.size() && !line.too_long) {
      const char c = data[at++];
      if (c == kCr) {
        if (at < data.size() && data[at] == kLf) ++at;
        break;
      }
      if (c == kLf) {
        store(c);
        while (at < data.size() && data[at] == kLf) store(data[at++]);
        if (at < data.size() && data[at] == kCr) store(data[at++]);
      } else if (c != kNul) {
        store(c);
      }
    }
    m.lines.push_back(line);
    if (line.too_long) return m;
  }
  m.at_end_before.push_back(true);
  return m;
}

// Whether the file is of plain lines: each ends with a CR, a CR LF or the end of the data,
// holds no NUL, LF or Ctrl-Z and is no longer than the longest line.
bool plain_file(const std::string& file) {
  std::size_t length = 0;
  for (std::size_t at = 0; at < file.size(); ++at) {
    const char c = file[at];
    if (c == kNul || c == kCtrlZ || c == kLf) return false;
    if (c != kCr) {
      ++length;
      continue;
    }
    if (length > kLongestLine) return false;
    length = 0;
    if (at + 1 < file.size() && file[at + 1] == kLf) ++at;
  }
  return length <= kLongestLine;
}

// What the PlainLines' tally was asked: a tally is a bare function, so this is kept here.
struct Tallied {
  std::vector<std::string> lines;  // the lines it took
  std::size_t calls = 0;
  std::size_t refuse_at = SIZE_MAX;  // the line, from 0, that it refuses
};
Tallied tallied;

bool record_lines(std::span<const std::string_view> lines, veskar::ListingTotals& totals) {
  for (const std::string_view line : lines) {
    if (tallied.calls++ == tallied.refuse_at) return false;
    tallied.lines.emplace_back(line);
    totals[0] += 1;
    totals[1] += static_cast<double>(line.size());
  }
  return true;
}

// Feeds the file to a PlainLines in blocks of the read sizes taken in turn (the whole file at
// once when there are none), with an empty block after each size byte that is odd, and checks
// what it gives against the model. It must say true exactly for a file of plain lines (no NUL,
// no Ctrl-Z, no LF but the one right after a CR, no line longer than the longest one), and then
// have given the model's lines, in order, and seen a CR exactly when the file holds one, as the
// channel says too. Where it says false, the lines it gave before are the model's first ones,
// and it gives none and says true to nothing afterwards. With refuse_at (line 0 to 15, bits
// 0x3c, under the flag 0x40) the tally refuses that line: it is the last the tally is asked
// for, and the PlainLines says false. The CR it has seen when it said true.
std::optional<bool> check_plain_lines(const std::string& file, const Model& model,
                                      const std::uint8_t* sizes, std::size_t reads,
                                      std::size_t refuse_at) {
  tallied = Tallied{};
  tallied.refuse_at = refuse_at;
  veskar::PlainLines plain(record_lines);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(file.data());
  bool said_true = true;  // by every call so far
  std::size_t calls_at_false = 0;
  auto answer = [&](bool got) {
    FUZZ_CHECK(said_true || !got, "true after a false, %zu lines given", tallied.lines.size());
    if (said_true && !got) calls_at_false = tallied.calls;
    said_true = said_true && got;
  };
  if (reads == 0) answer(plain.feed(bytes, file.size()));
  for (std::size_t i = 0, at = 0; reads != 0 && at < file.size(); i = (i + 1) % reads) {
    const std::size_t n = std::min<std::size_t>(1 + 2 * sizes[i], file.size() - at);
    answer(plain.feed(bytes + at, n));
    at += n;
    if (sizes[i] % 2 == 1) answer(plain.feed(bytes + at, 0));
  }
  answer(plain.finish());
  if (!said_true)
    FUZZ_CHECK(tallied.calls == calls_at_false, "the tally asked %zu times after a false",
               tallied.calls - calls_at_false);

  for (std::size_t n = 0; n < tallied.lines.size(); ++n)
    FUZZ_CHECK(n < model.lines.size() && !model.lines[n].too_long &&
                   tallied.lines[n] == model.lines[n].bytes,
               "line %zu given to the tally: %zu bytes, the model's %zu", n,
               tallied.lines[n].size(), n < model.lines.size() ? model.lines[n].bytes.size() : 0);
  const bool refused = tallied.calls > tallied.lines.size();
  FUZZ_CHECK(!refused || (tallied.calls == refuse_at + 1 && !said_true),
             "the tally refused line %zu, then was asked %zu times in all, and the answer was %d",
             refuse_at, tallied.calls, said_true);
  const bool plain_lines = plain_file(file);
  if (!said_true) {
    FUZZ_CHECK(refused || !plain_lines, "false for a file of plain lines, after %zu lines",
               tallied.lines.size());
    return std::nullopt;
  }
  FUZZ_CHECK(plain_lines, "true for a file that is not of plain lines, %zu lines given",
             tallied.lines.size());
  FUZZ_CHECK(tallied.lines.size() == model.lines.size(), "%zu lines given, the model's %zu",
             tallied.lines.size(), model.lines.size());
  double bytes_given = 0;
  for (const std::string& line : tallied.lines) bytes_given += static_cast<double>(line.size());
  FUZZ_CHECK(plain.totals()[0] == static_cast<double>(tallied.lines.size()) &&
                 plain.totals()[1] == bytes_given,
             "the totals are not the ones the tally kept");
  const bool has_cr = file.find(kCr) != std::string::npos;
  FUZZ_CHECK(plain.carriage_return_seen() == has_cr, "a CR seen: %d, in the file: %d",
             plain.carriage_return_seen(), has_cr);
  return plain.carriage_return_seen();
}

std::string scratch_dir() {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/veskar-fuzz-lines-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) std::abort();
    return std::string(tmpl);
  }();
  // Registered after dir is made, so it runs before dir is destroyed.
  static const bool removed_at_exit =
      std::atexit([] { std::filesystem::remove_all(scratch_dir()); }) == 0;
  (void)removed_at_exit;
  return dir;
}

void write_file(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  FUZZ_CHECK(f != nullptr, "cannot create %s", path.c_str());
  FUZZ_CHECK(std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() && std::fclose(f) == 0,
             "cannot write %s", path.c_str());
}

int error_of(const veskar::Error& e) {
  return veskar::error_number(e.code);
}

// The lines of the channel open on 1, taken with read_lines with room for 1 to 16 lines a call
// (bits 0x3c), against the model: the same lines, a call of none exactly at the end, and error 5
// only ever as the first line of a call. The line ends it saw, when it read them all.
std::optional<veskar::LineEnds> check_line_views(veskar::Files& files, const Model& model,
                                                 std::size_t room) {
  std::optional<veskar::LineEnds> ends;
  std::vector<std::string_view> lines(room);
  std::size_t n = 0;  // the model's next line
  try {
    veskar::open_channel(files, "INPUT.TXT", 1, veskar::Mode::kInput);
    for (;;) {
      std::size_t count = 0;
      int error = 0;
      try {
        count = veskar::read_lines(files, 1, lines);
      } catch (const veskar::Error& e) {
        error = error_of(e);
      }
      if (n < model.lines.size() && model.lines[n].too_long) {
        FUZZ_CHECK(error == 5, "line %zu, longer than %zu bytes, gives error %d as a call's first",
                   n, kLongestLine, error);
        break;
      }
      FUZZ_CHECK(error == 0, "the call at line %zu gives error %d", n, error);
      if (count == 0) {
        FUZZ_CHECK(n == model.lines.size(), "no line at line %zu of %zu", n, model.lines.size());
        ends = veskar::line_ends_seen(files, 1);
        break;
      }
      FUZZ_CHECK(count <= room, "%zu lines in room for %zu", count, room);
      for (std::size_t i = 0; i < count; ++i, ++n) {
        FUZZ_CHECK(
            n < model.lines.size() && !model.lines[n].too_long && lines[i] == model.lines[n].bytes,
            "line %zu (the %zu'th of a call): %zu bytes read", n, i, lines[i].size());
      }
    }
    veskar::close_channels(files, {1});
  } catch (const veskar::Error& e) {
    FUZZ_CHECK(false, "error %d outside the reading", error_of(e));
  }
  return ends;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t flags = data[0];
  const std::size_t reads = data[1] % 16;
  if (size < 2 + reads) return 0;
  std::string file(reinterpret_cast<const char*>(data + 2 + reads), size - 2 - reads);
  if ((flags & 0x80) != 0 && !file.empty())
    file.insert(0, kLongestLine - 64 + (flags & 0x7f), file[0]);

  const std::string dir = scratch_dir();
  write_file(dir + "/INPUT.TXT", file);
  veskar::FakeHost board;
  board.cwd = dir;
  for (std::size_t i = 0; i < reads; ++i)
    board.shorten(veskar::HostCall::kRead, 1 + 2 * data[2 + i], "INPUT.TXT");
  veskar::Files files(board);
  // Whatever a check leaves open is let go with the input.
  struct Release {
    veskar::Files& files;
    ~Release() {
      try {
        veskar::abandon_all(files);
      } catch (const veskar::Error&) {
      }
    }
  } release{files};

  const Model model = model_lines(file);
  const std::uint8_t* sizes = data + 2;
  const std::optional<bool> plain_return = check_plain_lines(file, model, sizes, reads, SIZE_MAX);
  if ((flags & 0x40) != 0) check_plain_lines(file, model, sizes, reads, (flags >> 2) & 15);
  // The CR that PlainLines saw is the one the channel's reads saw.
  auto check_ends = [&](const std::optional<veskar::LineEnds>& ends) {
    if (!plain_return) return;
    FUZZ_CHECK(ends && ends->carriage_return == *plain_return && !ends->lone_line_feed,
               "PlainLines saw a CR: %d; the channel, having read all the lines: %d", *plain_return,
               ends ? ends->carriage_return : -1);
  };
  if ((flags & 2) != 0) {
    check_ends(check_line_views(files, model, 1 + ((flags >> 2) & 15)));
    return 0;
  }
  // Flag 1: the end-of-file test in front of every line; otherwise only in front of odd ones
  // and at the end, so that lines are also read with no look-ahead before them.
  const bool test_every_line = (flags & 1) != 0;
  try {
    veskar::open_channel(files, "INPUT.TXT", 1, veskar::Mode::kInput);
    for (std::size_t n = 0;; ++n) {
      const bool at_end = n >= model.lines.size();
      if (at_end || test_every_line || n % 2 == 1) {
        const bool eof = veskar::end_of_file(files, 1);
        FUZZ_CHECK(eof == model.at_end_before[n], "end-of-file test before line %zu gives %d", n,
                   eof);
      }
      if (at_end) {
        int error = 0;
        try {
          veskar::read_line(files, 1);
        } catch (const veskar::Error& e) {
          error = error_of(e);
        }
        FUZZ_CHECK(error == 62, "a read past the end gives error %d, not 62", error);
        check_ends(veskar::line_ends_seen(files, 1));
        break;
      }
      const ModelLine& expected = model.lines[n];
      int error = 0;
      std::string line;
      try {
        line = veskar::read_line(files, 1);
      } catch (const veskar::Error& e) {
        error = error_of(e);
      }
      if (expected.too_long) {
        FUZZ_CHECK(error == 5, "line %zu, longer than %zu bytes, gives error %d", n, kLongestLine,
                   error);
        break;
      }
      FUZZ_CHECK(error == 0 && line == expected.bytes,
                 "line %zu: error %d, %zu bytes read, the model %zu bytes", n, error, line.size(),
                 expected.bytes.size());
    }
    veskar::close_channels(files, {1});
  } catch (const veskar::Error& e) {
    FUZZ_CHECK(false, "error %d outside the reading", error_of(e));
  }
  return 0;
}
