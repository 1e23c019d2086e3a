// The board's configuration: the 16 lines of VESKAR.CFG.
//
// read_config_lines reads 16 lines from an input channel that is already open, one read per
// line in file order, with the text-file line rules and nothing else: no trimming, no case
// change, no check of content. Whatever follows line 16 is never read. Errors: 62 "Input past
// end of file" when the file has fewer than 16 lines, and those of reading a line (5, 14,
// device failures). Lines 2 and 6 are read and never used. lines_read, when given, counts the
// lines read so far as they are read, so that the error stop of a short file can say how many
// lines it had.
#pragma once

#include <array>

#include "text/bytes.h"

namespace veskar {

class Files;  // files/files_state.h

// The name of the configuration file, in the current directory of the current drive.
inline const Bytes kConfigFileName = "VESKAR.CFG";
constexpr int kConfigLineCount = 16;

struct ConfigLines {
  std::array<Bytes, kConfigLineCount> line;  // line[0] is configuration line 1

  const Bytes& titleText() const { return line[0]; }
  const Bytes& areaDataDir() const { return line[2]; }   // put in front of "FAREA.DAT"
  const Bytes& bulletinBase() const { return line[3]; }  // put in front of ".BBS"
  const Bytes& leadText() const { return line[4]; }
  const Bytes& titlePrefix() const { return line[6]; }
  const Bytes& headingPrefix() const { return line[7]; }
  const Bytes& rulePrefix() const { return line[8]; }
  const Bytes& labelPrefix() const { return line[9]; }
  const Bytes& areaNumberPrefix() const { return line[10]; }
  const Bytes& descriptionPrefix() const { return line[11]; }
  const Bytes& countPrefix() const { return line[12]; }
  const Bytes& bytesPrefix() const { return line[13]; }
  const Bytes& totalCountPrefix() const { return line[14]; }
  const Bytes& totalBytesPrefix() const { return line[15]; }
};

ConfigLines read_config_lines(Files& files, int channel, int* lines_read = nullptr);

}  // namespace veskar
