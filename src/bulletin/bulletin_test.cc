#include "bulletin/bulletin.h"

#include <gtest/gtest.h>

#include "files/channels.h"
#include "tests/expect_error.h"
#include "tests/support/scratch_dir.h"

namespace veskar {
namespace {

TEST(CentreColumn, Table) {
  const struct {
    int length;
    float column;
  } rows[] = {
      {0, 39},         {13, 33}, {25, 27},
      {78, 0},         {79, 0},  {80, 0},  // -1 / 2 truncates toward zero
      {81, -1},                            // refused when line 2 is built
      {32767, -16344},
  };
  for (const auto& r : rows)
    EXPECT_EQ(centre_column(Bytes(static_cast<std::size_t>(r.length), 'T')), r.column) << r.length;
}

// Every prefix in its place: the head, one row and the foot with all twelve prefixes set.
TEST(Bulletin, PrefixesStandAtTheirPlaces) {
  ConfigLines c;
  const char* values[16] = {"Title", "",    "",    "",    "<lead>", "",    "<t>",  "<h>",
                            "<r>",   "<l>", "<n>", "<d>", "<c>",    "<b>", "<tc>", "<tb>"};
  for (int i = 0; i < 16; ++i) c.line[static_cast<std::size_t>(i)] = values[i];
  testing::ScratchDir dir;
  open_channel("OUT.BBS", 2, Mode::kOutput);
  write_bulletin_head(2, c, centre_column(c.titleText()));
  write_area_row(2, c, 7, "Uploads" + Bytes(33, ' '), AreaTally{12, 1234567});
  write_bulletin_foot(2, c, GrandTally{1000000000, 2});
  close_channels({2});
  const Bytes double_rule(69, '\xCD');
  const Bytes single_rule(69, '\xC4');
  const Bytes expected =
      "@X0F<lead>\r\n" + Bytes(37, ' ') + "<t>Title\r\n" + Bytes(27, ' ') +
      "<h>Files Database Statistics\r\n" + "     <r>" + double_rule + "\r\n" +
      "<l>     File  Area" + Bytes(40, ' ') + "File          Total\r\n" + "     Area  Description" +
      Bytes(32, ' ') + "Count          Bytes\r\n" + "<r>     " + single_rule + "\r\n" +
      "     <n>   7  <d>Uploads" + Bytes(33, ' ') + "<c>      12<b>      1,234,567\r\n" +
      "     <r>" + single_rule + "\r\n" + Bytes(11, ' ') + "<l>GRAND TOTALS" + Bytes(25, ' ') +
      "<tc>%1,000,000,000<tb>              2\r\n" + "     <r>" + double_rule + "\r\n" + "@X08" +
      Bytes(18, ' ') + "Veskar v1.0 - Morvane Software (555)555-0142\r\n";
  EXPECT_EQ(dir.read("OUT.BBS"), expected);
}

TEST(Bulletin, TitleOf81BytesStopsAfterTheFirstLine) {
  ConfigLines c;
  c.line[0] = Bytes(81, 'T');
  testing::ScratchDir dir;
  open_channel("OUT.BBS", 2, Mode::kOutput);
  EXPECT_RAISES(write_bulletin_head(2, c, centre_column(c.titleText())), 5);
  abandon_all();
}

}  // namespace
}  // namespace veskar
