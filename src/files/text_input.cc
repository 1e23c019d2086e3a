#include "files/text_input.h"

#include <cstdint>
#include <new>
#include <utility>

#include "files/host.h"
#include "files/outcomes.h"
#include "files/text_scan.h"

namespace veskar {

namespace {

constexpr int kNoByte = -1;

// The next byte of an input channel, or kNoByte at the end of the data.
int take_byte(FileChannel& c) {
  if (!c.data_remains) return kNoByte;
  if (c.index == c.fill && c.end_read) {
    c.data_remains = false;
    return kNoByte;
  }
  if (c.index == c.fill) {
    const std::size_t asked =
        bytes_to_ask(static_cast<std::size_t>(c.buffer_size), c.length_at_open, c.read_so_far);
    const long n = c.owner->host.read(c.handle, c.buffer.get(), asked);
    if (n < 0) {
      const int error = static_cast<int>(-n);
      fail(c.names, Operation::kRead, transfer_error(error, c.character_device), error);
    }
    if (n == 0) {
      c.data_remains = false;
      return kNoByte;
    }
    c.fill = static_cast<std::int32_t>(n);
    c.index = 0;
    c.read_so_far += n;
    if (c.length_at_open >= 0 && c.read_so_far >= c.length_at_open) c.end_read = true;
  }
  const std::uint8_t b = c.buffer[static_cast<std::size_t>(c.index)];
  if (b == kEndOfData && !c.character_device) {
    // The Ctrl-Z stays the next byte of the buffer; nothing after it is ever read.
    c.data_remains = false;
    return kNoByte;
  }
  ++c.index;
  return b;
}

// The byte just taken is taken again by the next read.
void put_back(FileChannel& c) {
  --c.index;
}

// A read that fails after the file has shown line feeds and no carriage return: the file was
// very likely saved with line feeds alone, and read as one line.
[[noreturn]] void fail_read(const FileChannel& c, ErrorCode code) {
  ErrorContext context = context_of(c.names, Operation::kRead);
  context.line_feeds_alone = c.ends.lone_line_feed && !c.ends.carriage_return;
  raise(code, std::move(context));
}

void store(const FileChannel& c, Bytes& line, int b) {
  if (!fits_in_line(line.size() + 1)) fail_read(c, ErrorCode::kIllegalFunctionCall);
  try {
    line.push_back(static_cast<char>(b));
  } catch (const std::bad_alloc&) {
    fail(c.names, Operation::kRead, ErrorCode::kOutOfStringSpace);
  }
}

// Takes the bytes that follow in the buffer up to the next one that needs a rule of its own,
// all at once: the plain text of a line is most of what is read.
void take_ordinary_run(FileChannel& c, Bytes& line) {
  if (!c.data_remains) return;
  const std::uint8_t* buffer = c.buffer.get();
  const std::uint8_t* stop = find_text_stop(buffer + c.index, buffer + c.fill, !c.character_device);
  const auto end = static_cast<int>(stop - buffer);
  const auto count = static_cast<std::size_t>(end - c.index);
  if (!fits_in_line(line.size() + count)) fail_read(c, ErrorCode::kIllegalFunctionCall);
  try {
    line.append(reinterpret_cast<const char*>(buffer + c.index), count);
  } catch (const std::bad_alloc&) {
    fail(c.names, Operation::kRead, ErrorCode::kOutOfStringSpace);
  }
  c.index = end;
}

}  // namespace

std::size_t next_lines(FileChannel& c, std::span<std::string_view> lines) {
  if (at_end_of_data(c)) return 0;
  // A block that begins with plain lines hands them all out at once, the first among them.
  if (c.mode == Mode::kInput && c.device == nullptr) {
    const std::uint8_t* buffer = c.buffer.get();
    const std::uint8_t* rest = nullptr;
    const std::size_t found =
        find_plain_lines(buffer + c.index, buffer + c.fill, !c.character_device, lines, &rest);
    if (found > 0) {
      c.index = static_cast<int>(rest - buffer);
      c.ends.carriage_return = true;
      return found;
    }
  }
  lines[0] = next_line_view(c);
  // The plain lines that follow in the block, handed out as next_line_view hands out its common
  // line; the line they stop at is the next read's, by the full rules. A device's lines are
  // never in a block of their own, and a channel at the end of its data has none.
  if (lines.size() == 1 || c.device != nullptr || !c.data_remains) return 1;
  const std::uint8_t* buffer = c.buffer.get();
  const std::uint8_t* rest = nullptr;
  const std::size_t more = find_plain_lines(buffer + c.index, buffer + c.fill, !c.character_device,
                                            lines.subspan(1), &rest);
  if (more > 0) {
    c.index = static_cast<int>(rest - buffer);
    c.ends.carriage_return = true;
  }
  return 1 + more;
}

bool at_end_of_data(FileChannel& c) {
  if (c.writes) fail(c.names, Operation::kRead, ErrorCode::kBadFileMode);
  if (c.mode == Mode::kRecords) return !c.data_remains;
  if (take_byte(c) == kNoByte) return true;
  put_back(c);
  return false;
}

std::string_view next_line_view(FileChannel& c) {
  if (c.mode != Mode::kInput) fail(c.names, Operation::kRead, ErrorCode::kInputPastEndOfFile);
  int b = take_byte(c);
  if (b == kNoByte) fail_read(c, ErrorCode::kInputPastEndOfFile);
  put_back(c);
  const bool device = c.device != nullptr;
  if (!device) {
    // The common line, plain text up to a CR with the byte after it in the same block, is
    // handed out where it stands. Anything else takes the byte-by-byte rules below.
    const std::uint8_t* buffer = c.buffer.get();
    std::string_view common;
    const std::uint8_t* rest = nullptr;
    if (find_plain_lines(buffer + c.index, buffer + c.fill, !c.character_device, {&common, 1},
                         &rest) == 1) {
      c.index = static_cast<int>(rest - buffer);
      c.ends.carriage_return = true;
      return common;
    }
  }
  b = take_byte(c);
  Bytes& line = c.line;
  line.clear();
  for (;;) {
    if (b == kNoByte) return line;
    if (b == kCarriageReturn) {
      c.ends.carriage_return = true;
      if (!device) {
        const int next = take_byte(c);
        if (next != kNoByte && next != kLineFeed) put_back(c);
      }
      return line;
    }
    if (b == kLineFeed) {
      // A lone line feed stays in the line, with the line feeds after it and one carriage
      // return that follows them directly.
      c.ends.lone_line_feed = true;
      store(c, line, b);
      b = take_byte(c);
      while (b == kLineFeed) {
        store(c, line, b);
        b = take_byte(c);
      }
      if (b == kCarriageReturn) {
        c.ends.carriage_return = true;
        store(c, line, b);
        b = take_byte(c);
      }
      continue;
    }
    if (b != kNul) store(c, line, b);
    take_ordinary_run(c, line);
    b = take_byte(c);
  }
}

}  // namespace veskar
