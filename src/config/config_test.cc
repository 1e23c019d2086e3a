/*
 * Feeds whole configuration texts through a file and an open channel to read_config_lines, then
 * checks the lines, the error number and the count of lines read. read_file makes that round trip
 * for the tests, and lines builds numbered text, so that a line's content tells its place.
 */
#include "config/config.h"

#include <gtest/gtest.h>

#include "files/channels.h"
#include "files/fake_host.h"
#include "files/files_state.h"
#include "tests/expect_error.h"
#include "tests/support/scratch_dir.h"

namespace veskar {
namespace {

ConfigLines read_file(const Bytes& bytes, int* lines_read = nullptr) {
  Files files(posix_host());
  testing::ScratchDir dir;
  dir.write("VESKAR.CFG", bytes);
  open_channel(files, kConfigFileName, 1, Mode::kInput);
  ConfigLines config;
  // An error skips close_channels below, so the channel is abandoned here and the error passed on
  // for EXPECT_RAISES to see.
  try {
    config = read_config_lines(files, 1, lines_read);
  } catch (const Error&) {
    abandon_all(files);
    throw;
  }
  close_channels(files, {1});
  return config;
}

Bytes lines(int count, const Bytes& end) {
  Bytes text;
  for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + end;
  return text;
}

TEST(ReadConfigLines, SixteenLinesAsTheyStand) {
  // Four lines written out, eleven from lines() and one without a line end make exactly sixteen.
  const ConfigLines c = read_file("  Title with blanks  \r\n\r\nC:\\BBS\\\r\nBULLETIN\r\n" +
                                  lines(11, "\r\n") + "@X0F last, no line end");
  EXPECT_EQ(c.titleText(), "  Title with blanks  ");
  EXPECT_EQ(c.line[1], "");
  EXPECT_EQ(c.areaDataDir(), "C:\\BBS\\");
  EXPECT_EQ(c.bulletinBase(), "BULLETIN");
  EXPECT_EQ(c.totalBytesPrefix(), "@X0F last, no line end");
}

TEST(ReadConfigLines, ExtraLinesAreNeverRead) {
  EXPECT_EQ(read_file(lines(20, "\r\n")).totalBytesPrefix(), "line 16");
}

TEST(ReadConfigLines, ShortFilesStopWithError62AndTheLinesReadCounted) {
  const struct {
    Bytes text;
    int lines_read;
  } rows[] = {
      {lines(15, "\r\n"), 15},
      {lines(16, "\n"), 1},                                  // line feeds alone: one single line
      {lines(10, "\r\n") + "\x1A" + lines(10, "\r\n"), 10},  // Ctrl-Z ends the data
      {"", 0},
  };
  for (const auto& r : rows) {
    // Starts at -1, so that the 0 expected for the empty file must have been stored by the call
    // itself.
    int read = -1;
    EXPECT_RAISES(read_file(r.text, &read), 62);
    EXPECT_EQ(read, r.lines_read);
  }
  int read = -1;
  read_file(lines(20, "\r\n"), &read);
  EXPECT_EQ(read, 16);
}

}  // namespace
}  // namespace veskar
