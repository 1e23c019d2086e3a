// A picture of a display file drawn without keeping its rows. A picture states its height
// first (a PNG's header does), so the file is read twice, both times through the one reader
// of display files (ScreenReader, view/display_file.h): the first reading counts the rows
// (count_rows), the second draws each row as the piece that completes it is read
// (draw_rows). The count and the drawing cannot disagree about what a row is: they are the
// same reader's rows. The memory is a piece of the file and the rows it completes.
//
// The second reading reads as many bytes as the first did: a file appended to in between is
// drawn as it stood at the first. A file that gives fewer bytes at the second reading, or
// whose bytes give another number of rows, raises ViewError with ViewErrorKind::kRead
// (view/view_error.h); so does an error of the file. An error that the picture raises goes
// through unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "view/display_file.h"

namespace veskar::view {

// A display file that can be read again from its start.
class DisplaySource {
 public:
  virtual ~DisplaySource() = default;
  // The next piece of the file; empty at its end.
  virtual std::string_view read_piece() = 0;
  // Back to the file's start, for the second reading.
  virtual void rewind() = 0;
};

// What the rows are drawn on: their number first, then each row in turn, then the end.
class PictureRows {
 public:
  virtual ~PictureRows() = default;
  virtual void begin(std::uint64_t rows) = 0;
  virtual void write_row(const Row& row) = 0;
  virtual void finish() = 0;
};

// What the first reading found: the rows, and the bytes that gave them.
struct FirstReading {
  std::uint64_t rows = 0;
  std::uint64_t bytes = 0;
  bool operator==(const FirstReading&) const = default;
};

// Reads file from where it stands to its end, keeping no row.
FirstReading count_rows(DisplaySource& file);

// Reads file again from its start, as far as the first reading went, and passes picture the
// row count and then each row as it is read. name is the file's, for the message of a file
// that changed between the two readings.
void draw_rows(DisplaySource& file, const FirstReading& first, const std::string& name,
               PictureRows& picture);

}  // namespace veskar::view
