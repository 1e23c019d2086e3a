/*
 * Draws, redraws and blanks one terminal line through the Host. All output passes through put,
 * whose first failure sets failed_ and silences every later call.
 */
#include "check/progress.h"

#include <cerrno>

namespace veskar {

bool ProgressLine::put(const std::string& text) {
  std::size_t done = 0;
  while (!failed_ && done < text.size()) {
    const long n = host_.write(fd_, text.data() + done, text.size() - done);
    if (n == -EINTR) continue;
    if (n <= 0) failed_ = true;
    if (n > 0) done += static_cast<std::size_t>(n);
  }
  return !failed_;
}

void ProgressLine::show(long area, long areas) {
  if (failed_) return;
  const std::int64_t now = host_.now_ms();
  // Until a drawing succeeds, drawn_ is false and the clock is not consulted.
  if (drawn_ && now - last_ms_ < kRedrawMilliseconds) return;
  const std::string line =
      "veskar-check: area " + std::to_string(area) + " of " + std::to_string(areas);
  // A shorter line than the last is padded, so nothing of the last stays at its end.
  std::string text(1, '\r');
  text += line;
  if (line.size() < width_) text += std::string(width_ - line.size(), ' ');
  if (put(text)) {
    drawn_ = true;
    last_ms_ = now;
    if (line.size() > width_) width_ = line.size();
  }
}

void ProgressLine::erase() {
  if (!drawn_ || failed_) return;
  // Both ends become carriage returns, leaving width_ blanks between them, enough for the widest
  // line drawn.
  std::string blank(width_ + 2, ' ');
  blank.front() = '\r';
  blank.back() = '\r';
  put(blank);
  drawn_ = false;
}

}  // namespace veskar
