// The two command lines that veskar answers instead of running.
//
// The run ignores its arguments, so that a caller that passes a node number or a switch keeps
// working. Only a command line that is exactly "--help" or exactly "--version" is answered:
// a user who types either means it, and no caller passes one alone. answer_for gives the text
// for those two, and nothing for every other command line, which then runs.
// print_answer writes the text to standard output through the host and gives the exit status:
// 0, or kAnswerNotWritten, with a line on standard error, when standard output does not take
// it, a pipe whose reader has gone and a file at its size limit included: SIGPIPE and SIGXFSZ
// are ignored first, through the process seam, so that neither ends the process. Nothing is
// read and nothing else is written: no banner, no bulletin, no key wait.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace veskar {

class Host;
class ProcessHost;  // run/process_host.h

// Not an error number of the run: no error of the run is numbered 1.
inline constexpr int kAnswerNotWritten = 1;

std::optional<std::string_view> answer_for(std::span<const std::string_view> args);

int print_answer(Host& host, ProcessHost& process, std::string_view text);

}  // namespace veskar
