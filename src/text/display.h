// Text for the operator's terminal: the board's names and the host's paths, shown safely.
//
// shown_name takes bytes of code page 437 (a name from VESKAR.CFG or FAREA.DAT) and gives
// UTF-8. shown_host_path takes a host path as the host spells it and keeps its UTF-8. Both
// write every control byte (below 32, and 127) as \xHH, and shown_host_path also every byte
// that is not part of a well-formed UTF-8 character and every C1 control (U+0080-U+009F), so
// nothing that either gives can reach a terminal as a control sequence. Never raises.
#pragma once

#include <string>
#include <string_view>

namespace veskar {

std::string shown_name(std::string_view cp437);
std::string shown_host_path(std::string_view path);

}  // namespace veskar
