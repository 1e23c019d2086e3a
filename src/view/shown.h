// A host name (a file's path, an argument) as veskar-view shows it, on standard error and in
// the page's title: its bytes as veskar's own lines show a host path, so that the operator
// reads one form from both. Well-formed UTF-8 is kept; every other byte is written as \xHH
// (two lower-case hexadecimal digits): the controls (below 32, and 127), the C1 controls
// (U+0080-U+009F), and each byte that is not part of a well-formed character (a stray
// continuation byte, an overlong form, a surrogate, past U+10FFFF, a sequence cut short).
// Nothing it gives can reach a terminal as a control sequence. Never raises.
#pragma once

#include <string>
#include <string_view>

namespace veskar::view {

std::string shown_bytes(std::string_view bytes);

}  // namespace veskar::view
