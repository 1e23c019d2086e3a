// The progress line of a check on a terminal: "veskar-check: area k of N" on one line of
// standard error, drawn over itself. A write that fails ends the drawing: the line is only a
// courtesy. The Host must be one that writes (the real one, not the check's read-only one); the
// caller decides whether the descriptor is a terminal. Never raises.
#pragma once

#include <cstdint>
#include <string>

#include "files/host.h"

namespace veskar {

class ProgressLine {
 public:
  static constexpr std::int64_t kRedrawMilliseconds = 100;  // at most ten drawings a second

  ProgressLine(Host& host, int fd) : host_(host), fd_(fd) {}

  // Draws the line for the first area it is given, then again only once kRedrawMilliseconds
  // have passed on the Host's monotonic clock (now_ms) since the last drawing, so a big board
  // costs a few writes a second, not one an area.
  void show(long area, long areas);
  // Blanks what was drawn and puts the cursor back at the start of the line, so the report that
  // follows begins there; with nothing drawn it writes nothing.
  void erase();

 private:
  bool put(const std::string& text);

  Host& host_;
  int fd_;
  bool drawn_ = false;
  bool failed_ = false;
  std::int64_t last_ms_ = 0;
  std::size_t width_ = 0;  // of the line on the screen
};

}  // namespace veskar
