#include "view/picture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "view/view_error.h"

namespace veskar::view {
namespace {

std::string text_of(const Row& row) {
  std::string text;
  for (Cell cell : row) text += static_cast<char>(cell.byte);
  return text;
}

// A file given in pieces of a fixed size: its bytes, and other bytes after the rewind when it
// is to change between the readings. Each read is noted in log.
class FakeSource final : public DisplaySource {
 public:
  FakeSource(std::string bytes, std::size_t piece_size, std::vector<std::string>* log = nullptr)
      : bytes_(std::move(bytes)), piece_size_(piece_size), log_(log) {}
  void change_to(std::string bytes) { changed_ = std::move(bytes); }
  std::string_view read_piece() override {
    std::string_view piece = std::string_view(bytes_).substr(at_, piece_size_);
    at_ += piece.size();
    if (log_ != nullptr) log_->push_back("read \"" + std::string(piece) + "\"");
    return piece;
  }
  void rewind() override {
    if (!changed_.empty()) bytes_ = changed_;
    at_ = 0;
    if (log_ != nullptr) log_->push_back("rewind");
  }

 private:
  std::string bytes_;
  std::string changed_;
  std::size_t piece_size_;
  std::size_t at_ = 0;
  std::vector<std::string>* log_;
};

// Notes each call in log, a row as its text.
class LoggedRows final : public PictureRows {
 public:
  explicit LoggedRows(std::vector<std::string>& log) : log_(log) {}
  void begin(std::uint64_t rows) override { log_.push_back("begin " + std::to_string(rows)); }
  void write_row(const Row& row) override { log_.push_back("row " + text_of(row)); }
  void finish() override { log_.push_back("finish"); }

 private:
  std::vector<std::string>& log_;
};

TEST(Picture, EachRowIsDrawnBeforeTheNextPieceIsRead) {
  std::vector<std::string> log;
  FakeSource file("AB\r\nCD\r\nEF", 4, &log);
  const FirstReading first = count_rows(file);
  EXPECT_EQ(first, (FirstReading{3, 10}));
  log.clear();
  LoggedRows picture(log);
  draw_rows(file, first, "f.bbs", picture);
  // The last row ends with the file, which the second reading knows from the first's length.
  EXPECT_EQ(log, (std::vector<std::string>{"rewind", "begin 3", "read \"AB\r\n\"", "row AB",
                                           "read \"CD\r\n\"", "row CD", "read \"EF\"", "row EF",
                                           "finish"}));
}

// The first reading's count is the rows that the second reading draws, whatever the pieces.
// Nothing in a display file moves the cursor or clears the screen: ANSI's sequences are bytes
// that take a column each, as the board shows them.
TEST(Picture, TheCountIsTheRowsDrawn) {
  const std::string eighty(80, 'x');
  struct Case {
    std::string file;
    std::uint64_t rows;
  } cases[] = {
      {"", 0},
      {"no line end at the end", 1},
      {"A\r\n", 1},
      {"A\r", 1},  // a CR at the file's end ends its line
      {"\r\n\r\n", 2},
      {"A\n\rB", 3},  // LF then CR is two line ends
      {eighty + "\r\n", 1},
      {eighty + "x", 2},  // 81 columns wrap
      {eighty + eighty, 2},
      {eighty + eighty + "\r\n", 2},
      {"@X1F", 0},  // a colour code takes no column
      {"@X1FA@X", 1},
      {"A\r\n\x1a"
       "B\r\nC\r\n",
       1},                              // nothing after Ctrl-Z
      {"\x1b[2J\x1b[H", 1},             // clear screen, cursor home: seven cells
      {"A\r\n\x1b[1AB\r\n\x1b[2B", 3},  // cursor up, cursor down
  };
  for (const Case& c : cases) {
    for (std::size_t piece_size : {std::size_t{1}, std::size_t{3}, c.file.size() + 1}) {
      FakeSource file(c.file, piece_size);
      const FirstReading first = count_rows(file);
      EXPECT_EQ(first, (FirstReading{c.rows, c.file.size()})) << c.file << " / " << piece_size;
      std::vector<std::string> log;
      LoggedRows picture(log);
      draw_rows(file, first, "f.bbs", picture);
      std::vector<std::string> expected = {"begin " + std::to_string(c.rows)};
      for (const Row& row : read_screen(c.file)) expected.push_back("row " + text_of(row));
      expected.push_back("finish");
      EXPECT_EQ(log, expected) << c.file << " / " << piece_size;
    }
  }
}

TEST(Picture, AFileThatChangesBetweenTheReadings) {
  const std::string refused =
      "f.bbs: changed while it was drawn: its second reading does not give the 2 rows of its "
      "first, which the picture's height was taken from";
  struct Case {
    std::string first, second;
    std::vector<std::string> rows;  // drawn, when the picture is whole
  } cases[] = {
      // Appended to: drawn as it stood, the second reading stopping at the first's length.
      {"AB\r\nCD", "AB\r\nCD\r\nEF\r\n", {"AB", "CD"}},
      {"AB\r\nCD\r", "AB\r\nCD\r\nEF", {"AB", "CD"}},
      // Rewritten to the same rows: the second reading's bytes.
      {"AB\r\nCD", "XY\r\nZW", {"XY", "ZW"}},
      // Shorter, or more or fewer rows from as many bytes.
      {"AB\r\nCD", "AB\r\n", {}},
      {"AB\r\nCD", "A\nB\nCD", {}},
      {"AB\r\nCD", "ABCDEF", {}},
  };
  for (const Case& c : cases) {
    FakeSource file(c.first, 3);
    file.change_to(c.second);
    const FirstReading first = count_rows(file);
    std::vector<std::string> log;
    LoggedRows picture(log);
    try {
      draw_rows(file, first, "f.bbs", picture);
      std::vector<std::string> expected = {"begin 2"};
      for (const std::string& row : c.rows) expected.push_back("row " + row);
      expected.push_back("finish");
      EXPECT_EQ(log, expected) << c.second;
    } catch (const ViewError& error) {
      EXPECT_TRUE(c.rows.empty()) << c.second << ": " << error.message;
      EXPECT_EQ(error.kind, ViewErrorKind::kRead);
      EXPECT_EQ(error.message, refused);
      EXPECT_NE(log.back(), "finish") << c.second;
    }
  }
}

}  // namespace
}  // namespace veskar::view
