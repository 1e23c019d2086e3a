// The message table: the text of every numbered error that the program can raise.
//
// message_text gives the text exactly as the error report shows it, without a final period.
// A number without a text of its own (every ErrorCode has one) gives "Error " and the number, so
// that a report is never empty.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace veskar {

std::string_view message_text(ErrorCode code);
std::string message_text(int number);

// Every code of ErrorCode, in number order.
std::span<const ErrorCode> all_error_codes();

}  // namespace veskar
