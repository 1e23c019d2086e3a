#include "console/screen.h"

#include <gtest/gtest.h>

#include "console/banner.h"
#include "console/fake_terminal.h"
#include "tests/expect_error.h"

namespace veskar {
namespace {

TEST(ColourAttribute, OnlyTheLowThreeBitsOfTheBackgroundCount) {
  struct Row {
    int foreground;
    int background;
    int attribute;
  };
  const Row rows[] = {
      {7, 0, 7},                   // the start: light grey on black
      {0, 11, 48},                 // black on background 11, shown as cyan
      {0, 15, 112},                // black on background 15, shown as light grey
      {0, 3, 48},                  //   the same as 11
      {15, 7, 127},  {15, 8, 15},  // background 8 is black again
      {16, 0, 128},                // foreground 16: black, blinking
      {31, 15, 255},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(colour_attribute(r.foreground, r.background), r.attribute)
        << r.foreground << " on " << r.background;
  }
}

TEST(AttributeSequence, PaletteOrderBecomesTheTerminalsOrder) {
  EXPECT_EQ(attribute_sequence(7), "\x1b[0m");           // the terminal's default colours
  EXPECT_EQ(attribute_sequence(48), "\x1b[0;30;46m");    // black on cyan
  EXPECT_EQ(attribute_sequence(112), "\x1b[0;30;47m");   // black on light grey
  EXPECT_EQ(attribute_sequence(0x14), "\x1b[0;31;44m");  // red (4) on blue (1)
  EXPECT_EQ(attribute_sequence(0x0E), "\x1b[0;93;40m");  // yellow: bright brown
  EXPECT_EQ(attribute_sequence(0x8F), "\x1b[0;5;97;40m");
  EXPECT_EQ(attribute_sequence(0x00), "\x1b[0;30;40m");  // black on black is not the default
}

class ConsoleTest : public ::testing::Test {
 protected:
  explicit ConsoleTest(bool output_is_terminal = true)
      : fake(true, output_is_terminal), console(fake) {
    start_console(console);
  }
  FakeTerminal fake;
  Console console;
};

TEST_F(ConsoleTest, OperationsRefuseArgumentsOutOfRange) {
  EXPECT_RAISES(place_cursor(console, 0, 1), 5);
  EXPECT_RAISES(place_cursor(console, 26, 1), 5);
  EXPECT_RAISES(place_cursor(console, 1, 0), 5);
  EXPECT_RAISES(place_cursor(console, 1, 81), 5);
  EXPECT_RAISES(set_colours(console, 32, 0), 5);
  EXPECT_RAISES(set_colours(console, 0, 16), 5);
  EXPECT_RAISES(set_colours(console, -1, 0), 5);
  EXPECT_EQ(fake.screen, "");
  place_cursor(console, 25, 80);
  set_colours(console, 31, 15);
  EXPECT_EQ(fake.screen, "\x1b[25;80H");
}

TEST_F(ConsoleTest, BannerOnATerminal) {
  show_banner(console);
  EXPECT_EQ(fake.screen, "\x1b[0m\x1b[2J\x1b[1;1H\x1b[?25l\x1b[0m\x1b[1;1H");
  // Each text carries its own colours and leaves the terminal's default ones behind, so the
  // line end and everything after it are in the default colours.
  EXPECT_EQ(fake.output,
            "\x1b[0;30;46m Veskar v1.0 \x1b[0m\x1b[0;30;47m Morvane Software \x1b[0m\r\n");
  EXPECT_EQ(cursor_row(console), 2);
  give_back_console(console);
  EXPECT_EQ(fake.screen.substr(fake.screen.rfind("\x1b[1;1H") + 6), "\x1b[0m\x1b[?25h");
}

TEST_F(ConsoleTest, LineEndsMoveTheCursorDownToTheLastRowOfTheTextArea) {
  clear_screen(console);
  for (int i = 0; i < 22; ++i) write_plain(console, "\r\n");
  EXPECT_EQ(cursor_row(console), 23);
  write_plain(console, "a\r\nb\r\n\r\n");  // the second scrolls, the third too
  EXPECT_EQ(cursor_row(console), 24);
  write_plain(console, "\n\r");  // not a line end
  EXPECT_EQ(cursor_row(console), 24);
}

TEST_F(ConsoleTest, NothingToGiveBackWhenTheScreenWasNeverTouched) {
  give_back_console(console);
  EXPECT_EQ(fake.calls, "");
}

class RedirectedConsoleTest : public ConsoleTest {
 protected:
  RedirectedConsoleTest() : ConsoleTest(false) {}
};

TEST_F(RedirectedConsoleTest, BannerTextIsPlainWhileTheScreenIsStillCleared) {
  show_banner(console);
  EXPECT_EQ(fake.output, " Veskar v1.0  Morvane Software \r\n");
  EXPECT_EQ(fake.screen, "\x1b[0m\x1b[2J\x1b[1;1H\x1b[?25l\x1b[0m\x1b[1;1H");
  // The line ends went elsewhere, but the cursor moves for them all the same, and the end
  // places it on the screen: below the banner, after the report's two line ends.
  write_plain(console, "\r\nFile not found\r\n");
  fake.screen.clear();
  give_back_console(console);
  EXPECT_EQ(fake.screen, "\x1b[0m\x1b[4;1H\x1b[?25h");
}

}  // namespace
}  // namespace veskar
