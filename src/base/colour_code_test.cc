/*
 * Checks the colour-code functions against literal texts: reading a code at the start, finding the
 * background still in force at the end, and telling whether a cut-off text may yet become a code.
 * The tests share no state and can run in any order.
 */
#include "base/colour_code.h"

#include <gtest/gtest.h>

#include <string_view>

namespace veskar {
namespace {

// The background digit lands in the high four bits: "@Xa9 rest" gives 10 << 4 | 9 = 0xA9, and what
// follows the fourth byte is ignored.
TEST(ColourCode, TheCodeAtTheStart) {
  EXPECT_EQ(colour_code("@X0F"), 0x0F);
  EXPECT_EQ(colour_code("@Xa9 rest"), 0xA9);
  EXPECT_EQ(colour_code("@X0"), std::nullopt);
  EXPECT_EQ(colour_code("X0F"), std::nullopt);
  EXPECT_EQ(colour_code("@x0F"), std::nullopt);
  EXPECT_EQ(colour_code("@X0G"), std::nullopt);
  EXPECT_EQ(colour_code(""), std::nullopt);
}

// The texts of a configuration line, and whether each leaves a background other than black in
// force at its end.
TEST(ColourCode, WhetherATextLeavesABackground) {
  // A failed match moves the scan on by one byte, not four: in "@X@X1F" offsets 0 and 1 fail, and
  // offset 2 yields 0x1F, background 1.
  const struct {
    std::string_view text;
    bool leaves;
    const char* note;
  } cases[] = {
      {"", false, "no code"},
      {"Lighthouse Point BBS", false, "no code"},
      {"@X0F", false, "foreground only: black background"},
      {"@X07 >> ", false, "foreground only, text after it"},
      {"@X1F", true, "blue background"},
      {"@X1F Board ", true, "text after the code leaves it in force"},
      {"@X1F Board @X0F", false, "set back to black"},
      {"@X0F Board @X4E", true, "set in the last code"},
      {"@X1F@X07", false, "codes back to back: the last counts"},
      {"@X4e", true, "lower-case hex digit"},
      {"@Xe4", true, "lower-case background digit"},
      {"@x1F", false, "@x is text"},
      {"@X1G", false, "not a code: G is no hex digit"},
      {"@X1", false, "a code cut short"},
      {"@X1F@X0", true, "a reset cut short is text"},
      {"@@X1F", true, "an @ before a code"},
      {"@X@X1F", true, "@X@X is text, then a code"},
      {"@X8F", true, "background 8"},
      {"@XF0", true, "background 15"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(leaves_background(c.text), c.leaves) << '"' << c.text << "\": " << c.note;
  }
}

// One wrong byte settles the answer, as nothing appended can mend "@XG"; the empty text gives
// false too, although a code might follow.
TEST(ColourCode, ACodeStillToCome) {
  EXPECT_TRUE(could_start_colour_code("@"));
  EXPECT_TRUE(could_start_colour_code("@X"));
  EXPECT_TRUE(could_start_colour_code("@X1"));
  EXPECT_FALSE(could_start_colour_code("@x"));
  EXPECT_FALSE(could_start_colour_code("@XG"));
  EXPECT_FALSE(could_start_colour_code("a"));
  EXPECT_FALSE(could_start_colour_code(""));
}

}  // namespace
}  // namespace veskar
