// The message table: the text of every numbered error that the program can raise.
//
// message_text(n) gives the text exactly as the error report shows it, without a final
// period. A number without a text of its own (none is raised today) gives "Error " and the
// number, so that a report is never empty.
#pragma once

#include "text/bytes.h"

namespace veskar {

Bytes message_text(int number);

}  // namespace veskar
