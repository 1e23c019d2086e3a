// A host name (a file's path, an argument) as veskar-view shows it, on standard error and in
// the page's title: its bytes as veskar's own lines show a host path, so that the operator
// reads one form from both. Well-formed UTF-8 is kept; every other byte is written as \xHH
// (two lower-case hexadecimal digits): the controls (below 32, and 127), each byte of the
// characters that a terminal obeys or that turn the text round (base/shown_characters.h: the
// C1 controls, the bidirectional controls, the line and paragraph separators), and each byte
// that is not part of a well-formed character (a stray continuation byte, an overlong form, a
// surrogate, past U+10FFFF, a sequence cut short).
// Nothing it gives can reach a terminal as a control sequence. Nothing here raises.
#pragma once

#include <string>
#include <string_view>

namespace veskar::view {

std::string shown_bytes(std::string_view bytes);

// The length of the well-formed UTF-8 character that s starts with; 0 for none (s empty, or
// a byte that starts no well-formed character).
std::size_t character_length(std::string_view s);

// The last component of a path, as a title gives a file's name: trailing slashes ignored,
// "/" itself kept.
std::string_view base_name(std::string_view path);

}  // namespace veskar::view
