#include "text/line_columns.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace veskar {
namespace {

using Kind = SizeColumn::Kind;

// What a listing line gives, read by the columns: a row for each form the size column can take,
// and the lines that end inside or before a column.
TEST(ClassifyLine, Table) {
  const struct {
    std::string line;
    LineColumns columns;
  } cases[] = {
      {"F0934601.ARJ      508305 11-13-69 Editor", {true, {Kind::kValue, 508305}}},
      {"                                  more", {false, {Kind::kBlank, 0}}},
      {"A.ZIP        99999999999", {true, {Kind::kValue, 99999999999}}},  // 11 digits
      {"A.ZIP                  1", {true, {Kind::kValue, 1}}},            // 1 digit
      {"A.ZIP           1234567K", {true, {Kind::kOther, 0}}},            // a letter
      {"A.ZIP          1 234 567", {true, {Kind::kOther, 0}}},            // blanks among
      {"A.ZIP        -       123", {true, {Kind::kOther, 0}}},            // a sign
      {"A.ZIP        12345      ", {true, {Kind::kOther, 0}}},            // blanks after
      {"A.ZIP          12", {true, {Kind::kValue, 12}}},                  // ends in the column
      {"A.ZIP        ", {true, {Kind::kOther, 0}}},                       // ends before it
      {"            ", {false, {Kind::kOther, 0}}},                       // 12 blanks, no more
      {"           ", {true, {Kind::kOther, 0}}},                         // 11: it counts
      {"", {true, {Kind::kOther, 0}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(classify_line(c.line), c.columns) << '"' << c.line << '"';
    EXPECT_EQ(classify_line_bytewise(c.line), c.columns) << '"' << c.line << '"';
  }
}

// Every byte value at every place of a line, for lines that end before, inside and after both
// columns: the fast form reads the columns exactly as the byte-by-byte one does.
TEST(ClassifyLine, EachByteAtEachPlaceAsBytewise) {
  const std::string bases[] = {
      "F0934601.ARJ      508305 11-13-69 Editor",
      "                                        ",
      "A.ZIP        99999999999 ",
      "             00000000000 ",
  };
  for (const std::string& base : bases) {
    for (std::size_t length = 0; length <= base.size(); ++length) {
      const std::size_t places = length < 26 ? length : 26;
      for (std::size_t at = 0; at < places; ++at) {
        for (int value = 0; value < 256; ++value) {
          std::string line = base.substr(0, length);
          line[at] = static_cast<char>(value);
          ASSERT_EQ(classify_line(line), classify_line_bytewise(line))
              << '"' << line << "\", byte " << value << " at " << at;
          // The size column alone, as parse_number reads a field.
          const std::string_view field = size_field_of(line);
          ASSERT_EQ(classify_size_column(field), classify_size_column_bytewise(field))
              << '"' << field << '"';
        }
      }
    }
  }
}

// The common lines at the front of a block, summed as a loop of the byte-by-byte reading sums
// them, up to the first line of another form: lines shorter and longer than both columns, blank
// names and blank sizes, and one other line at each place.
TEST(AddCommonLines, AsTheBytewiseLoop) {
  const std::vector<std::string> common = {
      "F0934601.ARJ      508305 11-13-69 Editor",
      "                                  more",
      "A.ZIP        99999999999",
      "A.ZIP          12",  // ends inside the size column
      "                       3",
      "B.ZIP                  7",
  };
  const std::string other = "A.ZIP           1234567K";
  for (std::size_t at = 0; at <= common.size(); ++at) {
    std::vector<std::string> block = common;
    if (at < common.size()) block.insert(block.begin() + static_cast<std::ptrdiff_t>(at), other);
    const std::vector<std::string_view> lines(block.begin(), block.end());
    double count = 2;
    double bytes = 5;
    const std::size_t added = add_common_lines(lines, count, bytes);
    double expected_count = 2;
    double expected_bytes = 5;
    std::size_t expected = 0;
    for (; expected < lines.size(); ++expected) {
      const LineColumns c = classify_line_bytewise(lines[expected]);
      if (c.size.kind == Kind::kOther) break;
      if (c.counts) expected_count += 1;
      expected_bytes += static_cast<double>(c.size.value);
    }
    EXPECT_EQ(added, at < common.size() ? at : common.size()) << at;
    EXPECT_EQ(added, expected) << at;
    EXPECT_EQ(count, expected_count) << at;
    EXPECT_EQ(bytes, expected_bytes) << at;
  }
}

}  // namespace
}  // namespace veskar
