#include "bulletin/bulletin.h"

#include <gtest/gtest.h>

#include "tests/expect_error.h"

namespace veskar {
namespace {

// Collects the bulletin as a file channel would write it: the parts as they come, CR LF after
// the last part of each line.
class CollectingSink : public LineSink {
 public:
  void write(const Bytes& part, bool endLine) override {
    text += part;
    if (endLine) text += "\r\n";
  }
  Bytes text;
};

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
  const BulletinTexts t = {"Title", "<lead>", "<t>", "<h>", "<r>",  "<l>",
                           "<n>",   "<d>",    "<c>", "<b>", "<tc>", "<tb>"};
  CollectingSink sink;
  write_bulletin_head(sink, t, centre_column(t.titleText));
  write_area_row(sink, t, 7, "Uploads" + Bytes(33, ' '), 12, 1234567);
  write_bulletin_foot(sink, t, 1000000000, 2);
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
  EXPECT_EQ(sink.text, expected);
}

// A part that cannot be built stops the bulletin with everything before it already written.
TEST(Bulletin, PartsBeforeAFailureAreWritten) {
  BulletinTexts t;
  t.titleText = Bytes(81, 'T');
  CollectingSink head;
  EXPECT_RAISES(write_bulletin_head(head, t, centre_column(t.titleText)), 5);
  EXPECT_EQ(head.text, "@X0F\r\n");

  t.areaNumberPrefix = "<n>";
  t.descriptionPrefix = Bytes(32767, 'D');  // the join with its two blanks passes 32767 bytes
  CollectingSink row;
  EXPECT_RAISES(write_area_row(row, t, 7, "Uploads", 12, 1234567), 5);
  EXPECT_EQ(row.text, "     <n>   7");
}

}  // namespace
}  // namespace veskar
