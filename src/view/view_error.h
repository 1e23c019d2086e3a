// How veskar-view stops: every failure is raised as a ViewError with its kind and message,
// and caught only in main, which prints the message and exits with the kind's status.
#pragma once

#include <string>
#include <utility>

namespace veskar::view {

enum class ViewErrorKind {
  kRead,   // the file is missing or unreadable, or code page 437 cannot be converted
  kWrite,  // the output cannot be written
  kUsage,  // the command line is wrong
};

inline int exit_status(ViewErrorKind kind) {
  return kind == ViewErrorKind::kUsage ? 2 : 1;
}

// Deliberately not a std::exception, so that no generic handler can swallow it.
struct ViewError {
  ViewErrorKind kind;
  std::string message;
};

[[noreturn]] inline void fail(ViewErrorKind kind, std::string message) {
  throw ViewError{kind, std::move(message)};
}

}  // namespace veskar::view
