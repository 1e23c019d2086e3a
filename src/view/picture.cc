#include "view/picture.h"

#include <limits>
#include <vector>

#include "view/view_error.h"

namespace veskar::view {
namespace {

constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

// Reads file through the display file's reader to its end, or to its first limit bytes,
// passing each row to each_row once the piece that completes it is read; gives the bytes read.
template <typename EachRow>
std::uint64_t read_rows(DisplaySource& file, std::uint64_t limit, EachRow each_row) {
  ScreenReader reader;
  std::vector<Row> rows;
  std::uint64_t read = 0;
  for (;;) {
    std::string_view piece = read == limit ? std::string_view() : file.read_piece();
    if (piece.size() > limit - read) piece = piece.substr(0, limit - read);
    read += piece.size();
    if (piece.empty()) {
      reader.finish(rows);
    } else {
      reader.feed(piece, rows);
    }
    for (const Row& row : rows) each_row(row);
    rows.clear();
    if (piece.empty()) return read;
  }
}

}  // namespace

FirstReading count_rows(DisplaySource& file) {
  FirstReading first;
  first.bytes = read_rows(file, kNoLimit, [&](const Row&) { ++first.rows; });
  return first;
}

void draw_rows(DisplaySource& file, const FirstReading& first, const std::string& name,
               PictureRows& picture) {
  auto changed = [&] {
    fail(ViewErrorKind::kRead, name + ": changed while it was drawn: its second reading does " +
                                   "not give the " + std::to_string(first.rows) +
                                   " rows of its first, which the picture's height was " +
                                   "taken from");
  };
  file.rewind();
  picture.begin(first.rows);
  std::uint64_t drawn = 0;
  const std::uint64_t read = read_rows(file, first.bytes, [&](const Row& row) {
    if (drawn == first.rows) changed();
    picture.write_row(row);
    ++drawn;
  });
  if (read != first.bytes || drawn != first.rows) changed();
  picture.finish();
}

}  // namespace veskar::view
