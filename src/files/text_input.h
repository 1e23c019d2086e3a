// Reading text from an input channel, by the DOS text-file rules; for the channel table
// (channels.cc), not part of channels.h. The errors are those that channels.h gives for
// end_of_file, read_line_view and read_lines.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "files/channel.h"
#include "files/channels.h"

namespace veskar {

// The bytes come from the channel's block, read from the host when it is used up: CR or CR LF
// ends a line, a lone LF stays in it with the line feeds after it and one CR that follows them,
// NUL is dropped, Ctrl-Z ends the data (except on a character device, where it is a byte). The
// common line, a plain line with the byte after its CR in the same block (files/text_scan.h),
// is handed out where it stands; any other is put together in the channel's line, byte by byte
// where a rule applies and a run of plain text at a time elsewhere.

// end_of_file of an open channel.
bool at_end_of_data(FileChannel& c);

// read_line_view of an open channel.
std::string_view next_line_view(FileChannel& c);

// read_lines of an open channel.
std::size_t next_lines(FileChannel& c, std::span<std::string_view> lines);

}  // namespace veskar
