// Reading text from an input channel, by the DOS text-file rules; for the channel table
// (channels.cc), not part of channels.h.
//
// The bytes come from the channel's block, read from the host when it is used up: CR or CR LF
// ends a line, a lone LF stays in it with the line feeds after it and one CR that follows them,
// NUL is dropped, Ctrl-Z ends the data (except on a character device, where it is a byte). The
// common line, a plain line with the byte after its CR in the same block (files/text_scan.h),
// is handed out where it stands; any other is put together in the channel's line, byte by byte
// where a rule applies and a run of plain text at a time elsewhere. The errors are those that
// channels.h gives for end_of_file, read_line_view and read_line_views.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "files/channel.h"
#include "files/channels.h"

namespace veskar {

// end_of_file of an open channel.
bool at_end_of_data(FileChannel& c);

// read_line_view of an open channel.
std::string_view next_line_view(FileChannel& c);

// The plain lines that follow in the block, as read_line_view hands out its common line: plain
// text up to a CR, with the byte after the CR in the block too. Stops at the first line that
// is not one, which the next read takes by the full rules, and never reads from the host.
std::size_t take_plain_lines(FileChannel& c, std::span<std::string_view> lines);

// text_after_read and plain_lines_taken of an open channel.
TextAfterRead text_after_last_read(const FileChannel& c);
void take_plain_text(FileChannel& c, const std::uint8_t* next);

}  // namespace veskar
