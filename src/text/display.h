// Text for the operator's terminal: the board's names and the host's paths, shown safely as
// UTF-8, so that nothing given can reach a terminal as a control sequence; and reads_as_utf8,
// which tells bytes saved by an editor that writes UTF-8 from code page 437. Never raises.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace veskar {

// shown_name takes bytes of code page 437 (a name from VESKAR.CFG or FAREA.DAT) and gives
// UTF-8. shown_host_path takes a host path as the host spells it and keeps its UTF-8. Both
// write every control byte (below 32, and 127) as \xHH, and shown_host_path also every byte
// that is not part of a well-formed UTF-8 character and each byte of the characters that a
// terminal obeys or that turn the text round (base/shown_characters.h): the C1 controls
// (U+0080-U+009F), the bidirectional controls (U+061C, U+200E, U+200F, U+202A-U+202E,
// U+2066-U+2069) and the line and paragraph separators (U+2028, U+2029). Code page 437 has
// none of those, so shown_name never meets them.
std::string shown_name(std::string_view cp437);
std::string shown_host_path(std::string_view path);

// Whether bytes hold at least one well-formed UTF-8 character of two bytes or more, and no byte
// above 127 outside one. Such bytes show on the board as two or three characters each (Café as
// Caf├⌐). *not_in_cp437 gets the characters among them that code page 437 has no byte for, each
// once, in order.
bool reads_as_utf8(std::string_view bytes, std::vector<std::string>* not_in_cp437 = nullptr);

}  // namespace veskar
