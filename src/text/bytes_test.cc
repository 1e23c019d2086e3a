/*
 * Checks the byte string operations at their edges: empty operands, NUL bytes, counts of zero and
 * below, and sizes around 32767. Each expected error is given by its number. The string functions
 * are also used together, as when position supplies the count for left.
 */
#include "text/bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tests/expect_error.h"

namespace veskar {
namespace {

TEST(Join, LimitIs32767Bytes) {
  const Bytes full(32767, 'x');
  EXPECT_EQ(join(full, ""), full);
  EXPECT_RAISES(join(full, "y"), 5);
  // 20000 + 12768 is 32768, one byte too many; the next line takes one byte less and just fits.
  EXPECT_RAISES(join(Bytes(20000, 'a'), Bytes(12768, 'b')), 5);
  EXPECT_EQ(join(Bytes(20000, 'a'), Bytes(12767, 'b')).size(), 32767u);
  EXPECT_EQ(join("", ""), "");
  // The explicit sizes are needed because a plain literal would end at its first NUL.
  EXPECT_EQ(join("ab", Bytes("\0c", 2)), Bytes("ab\0c", 4));
}

TEST(BlankAndRepeated, CountsAtTheEdges) {
  EXPECT_EQ(blank_string(0), "");
  EXPECT_EQ(blank_string(5), "     ");
  EXPECT_RAISES(blank_string(-1), 5);
  EXPECT_EQ(repeated_byte(69, 205), Bytes(69, '\xCD'));
  EXPECT_EQ(repeated_byte(0, 196), "");
  EXPECT_RAISES(repeated_byte(-1, 196), 5);
}

TEST(OneByteString, CodesZeroTo255) {
  EXPECT_EQ(one_byte_string(0), Bytes(1, '\0'));
  EXPECT_EQ(one_byte_string(255), "\xFF");
  EXPECT_RAISES(one_byte_string(256), 5);
  EXPECT_RAISES(one_byte_string(-1), 5);
}

TEST(FieldString, KeepsEveryByte) {
  std::uint8_t field[41] = {'A', 'B', 'C', 0};
  // From index 4 on each byte equals its own index, so the last one, at 40, must read 0x28. The
  // NUL at index 3 would cut the text short if the field were read as a C string.
  for (int i = 4; i < 41; ++i) field[i] = static_cast<std::uint8_t>(i);
  const Bytes s = field_string(field, sizeof field);
  ASSERT_EQ(s.size(), 41u);
  EXPECT_EQ(s[3], '\0');
  EXPECT_EQ(s[40], '\x28');
}

// A record's text is the part of its field in front of the first NUL: the position of NUL, less
// one, is the count of a left substring.
TEST(FieldString, TrimmedBeforeTheFirstNul) {
  const Bytes nul = one_byte_string(0);
  std::uint8_t starts_with_nul[41] = {};
  const Bytes empty = field_string(starts_with_nul, sizeof starts_with_nul);
  // NUL is the first byte, so position gives 1 and the count for left is 0: an empty text, not an
  // error.
  EXPECT_EQ(position(empty, nul), 1);
  EXPECT_EQ(left(empty, static_cast<std::int16_t>(position(empty, nul) - 1)), "");
  std::uint8_t no_nul[41];
  for (auto& b : no_nul) b = 'A';
  const Bytes full = field_string(no_nul, sizeof no_nul);
  EXPECT_EQ(position(full, nul), 0);
  // Without a NUL, position gives 0 and the count becomes -1, which left refuses. A field filled
  // to its last byte therefore raises error 5 when trimmed this way.
  EXPECT_RAISES(left(full, static_cast<std::int16_t>(position(full, nul) - 1)), 5);
}

struct PositionRow {
  Bytes s, t;
  int expected;
};

TEST(Position, Table) {
  const PositionRow rows[] = {
      {"", "", 0},         {"abc", "", 1},
      {"abc", "c", 3},     {"abc", "abcd", 0},
      {"aaab", "aab", 2},  // overlapping candidates are still tried
      {"abc", "x", 0},     {Bytes("\0abc", 4), Bytes(1, '\0'), 1},
      {"abcabc", "ca", 3},
  };
  for (const auto& r : rows) EXPECT_EQ(position(r.s, r.t), r.expected) << r.s << " / " << r.t;
}

TEST(Left, Table) {
  EXPECT_EQ(left("abc", 0), "");
  EXPECT_EQ(left("abc", 3), "abc");
  EXPECT_EQ(left("abc", 10), "abc");
  EXPECT_EQ(left("abc", 2), "ab");
  EXPECT_RAISES(left("abc", -1), 5);
}

// p and n are plain ints so that the rows can hold bare literals; the loop narrows them to 16 bits
// for the call.
struct MidRow {
  Bytes s;
  int p, n;
  Bytes expected;
};

TEST(Mid, Table) {
  const MidRow rows[] = {
      {"abcdef", 3, 2, "cd"},
      {"abcdef", 5, 10, "ef"},
      {"abcdef", 7, 1, ""},
      {"abcdef", 6, 0, ""},
      {"abcdef", 1, 4, "abcd"},
      {"abcdef", 6, 1, "f"},
      {"12345678901234567890", 14, 11, "4567890"},  // a 20-byte line: its last 7 bytes
      {"1234567890123", 14, 11, ""},                // a 13-byte line
      {"123456789012345678901234567", 14, 11, "45678901234"},
  };
  for (const auto& r : rows)
    EXPECT_EQ(mid(r.s, static_cast<std::int16_t>(r.p), static_cast<std::int16_t>(r.n)), r.expected)
        << r.s << " " << r.p << " " << r.n;
  EXPECT_RAISES(mid("abcdef", 0, 1), 5);
  EXPECT_RAISES(mid("abcdef", 1, -1), 5);
  EXPECT_RAISES(mid("abcdef", 0, -1), 5);  // the count is checked first: still 5
}

TEST(Equal, NoFoldingNoTrimming) {
  EXPECT_TRUE(equal("", ""));
  EXPECT_TRUE(equal("abc", "abc"));
  EXPECT_FALSE(equal("abc", "abc "));
  EXPECT_FALSE(equal("abc", "ABC"));
  // Taking 12 bytes of an empty string does not pad it, so the result differs from 12 blanks.
  EXPECT_FALSE(equal(left("", 12), blank_string(12)));
}

TEST(Assign, TakesACopy) {
  Bytes target = "old";
  Bytes source = "new";
  assign(target, source);
  // Changing source after the call shows that target does not share its bytes.
  source[0] = 'x';
  EXPECT_EQ(target, "new");
  EXPECT_EQ(length(Bytes(32767, 'a')), 32767);
}

TEST(AssignInPlace, TakesTheBytesAndBlanksInTheRoomItHas) {
  Bytes target(40, 'x');
  // Remembers where the 40 bytes lie; the same address after the call proves that the 10-byte
  // result was written into the old room.
  const char* const room = target.data();
  assign_in_place(target, "Uploads", 3);
  EXPECT_EQ(target, "Uploads   ");
  EXPECT_EQ(target.data(), room);  // no new room for a shorter text
  assign_in_place(target, std::string_view("a\0b", 3));
  EXPECT_EQ(target, std::string("a\0b", 3));
  assign_in_place(target, "");
  EXPECT_EQ(target, "");
  // The limits of a join: 32767 bytes in all (n - 1 and n), no negative count of blanks.
  assign_in_place(target, Bytes(32766, 'a'), 1);
  // 32766 bytes and one blank reach the limit exactly; with one more source byte, the next call
  // must raise.
  EXPECT_EQ(length(target), 32767);
  EXPECT_RAISES(assign_in_place(target, Bytes(32767, 'a'), 1), 5);
  EXPECT_RAISES(assign_in_place(target, "a", -1), 5);
}

}  // namespace
}  // namespace veskar
