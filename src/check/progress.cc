/*
 * Draws one line over itself by starting each drawing with a carriage return, with the state
 * shared by show and erase: whether a line is up, its width, and whether a write has failed.
 */
#include "check/progress.h"

#include "base/write_all.h"

namespace veskar {

bool ProgressLine::put(const std::string& text) {
  if (failed_) return false;
  const auto write = [&](const char* bytes, std::size_t count) {
    return host_.write(fd_, bytes, count);
  };
  failed_ = write_all(write, text) < 0;
  return !failed_;
}

void ProgressLine::show(long area, long areas) {
  if (failed_) return;
  const std::int64_t now = host_.now_ms();
  // The first drawing skips the clock test, as last_ms_ holds no drawing's time yet.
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
  // A width of 26 gives 28 bytes: a return, 26 spaces, a return.
  std::string blank(width_ + 2, ' ');
  blank.front() = '\r';
  blank.back() = '\r';
  put(blank);
  drawn_ = false;
}

}  // namespace veskar
