// The operator's line on standard error: what failed, where, and why.
//
// diagnostic_line gives, for an error that the error stop has caught, one line of UTF-8
// beginning "veskar: ": the error's number and text; what the run was doing, in words, with
// the area number in the area loop; the name as the run gave it, as it was resolved when that
// differs, and the host path it reached; the host's reason for a failed call or the cause the
// host has no errno for; and, for the common mistakes of a new board, a hint. Names and paths
// are shown safely (text/display.h). warning_line gives the "veskar: warning: " line of a run
// that ended normally but very likely not as meant. Pure; never raises.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "run/steps.h"
#include "text/bytes.h"

namespace veskar {

// What the host showed at the stop for a hint, beyond the error's context (run/stop_hints.h).
struct HostHints {
  // The directory that the bulletin was to be made in, where the run's user may not create a
  // file: its owner and mode (st_mode), and the user, each by name where it has one.
  struct Directory {
    std::string path;
    std::uint32_t owner = 0;
    std::uint32_t mode = 0;
    std::optional<std::string> owner_name;
    std::optional<std::uint32_t> user;  // the run's effective user, where it is known
    std::optional<std::string> user_name;
  };
  std::optional<Directory> unwritable;
  // Host paths of VESKAR.CFG found just below or just above the directory that it was looked
  // for in.
  std::vector<std::string> configs_nearby;
};

// What the run knew when it stopped, besides the error itself.
struct StopFacts {
  Step step = Step::kStartUp;
  long area = 0;  // the area of the area loop; 0 outside it
  // Lines 3 and 4 of the configuration, once it has been read.
  std::optional<Bytes> data_dir_line;
  std::optional<Bytes> bulletin_line;
  // The lines of the configuration read before the error (a short file's count).
  int config_lines_read = 0;
  // In a listing's scan: its name, and the line whose size stopped it (0: not known).
  std::optional<Bytes> listing = std::nullopt;
  std::size_t listing_line = 0;
  HostHints host = {};
};

// What the run has published by a stop at `step` (run/steps.h), as its error stop tells it.
StopFacts stop_facts(Step step, const RunFacts& facts);

std::string diagnostic_line(const Error& error, const StopFacts& facts);

// Whether line 3 of the configuration names a directory, so that FAREA.DAT is a file in it:
// it ends in a backslash, a slash or a drive's colon, or is empty. Otherwise its last
// component and FAREA.DAT run together.
bool names_a_directory(const Bytes& data_dir_line);

// "veskar: warning: " and the text, which is UTF-8 already.
std::string warning_line(const std::string& text);

// The warning for a bulletin committed in a directory that could not be opened to be
// flushed: it is in place, but a crash soon after could still lose it.
std::string directory_not_flushed_warning();

// The warning for an area whose listing showed line feeds and no carriage return: it was read
// as one line, so the area counts one file at most.
std::string line_feeds_alone_warning(long area, const Bytes& description, const Bytes& listing);

// The command that converts the configuration, saved as UTF-8, to code page 437 in place, for
// the configuration as its name is spelt on the host (config_name: "veskar.cfg" on a board
// copied from DOS), so that it finds the file: into a new file, renamed over the old one only
// when iconv has converted every character.
std::string utf8_conversion_command(const std::string& config_name);

// The warning for configuration lines that read as UTF-8 (text/display.h), numbered from 1
// in `lines`, which is not empty: the bulletin shows each of their accented letters as two or
// three others; with the conversion command for config_name, the configuration's name on the
// host.
std::string utf8_configuration_warning(const std::vector<int>& lines,
                                       const std::string& config_name);

}  // namespace veskar
