/*
 * Checks the bulletin's text byte for byte, from the column that centres the title to the head, an
 * area row and the foot, and then which colour codes carry a background into the next line. The
 * writing tests catch the parts in a CollectingSink and compare its text, so a part that goes
 * missing, moves or fails half-way shows there. The title's column comes from centre_column and is
 * handed on, both to the head's writer and to colour_runs_on. The colour test writes nothing: it
 * fills chosen texts and compares the findings in order.
 */
#include "bulletin/bulletin.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/expect_error.h"

namespace veskar {
namespace {

// Collects the bulletin as a file channel would write it: the parts as they come, CR LF after
// the last part of each line.
class CollectingSink : public LineSink {
 public:
  // One line may come in several calls and only a call with endLine set closes it, so a line cut
  // short by an error shows without its CR LF.
  void write(const Bytes& part, bool endLine) override {
    text += part;
    if (endLine) text += "\r\n";
  }
  Bytes text;
};

// The rows follow (79 - length) / 2 in integer division: 13 bytes give 66 / 2 = 33, and 32767
// bytes give -32688 / 2 = -16344.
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
  // The texts fill the fields in the order of their declaration, and no two markers are alike, so
  // two prefixes that changed places would fail the comparison.
  const BulletinTexts t = {"Title", "<lead>", "<t>", "<h>", "<r>",  "<l>",
                           "<n>",   "<d>",    "<c>", "<b>", "<tc>", "<tb>"};
  CollectingSink sink;
  // A title of 5 bytes gives (79 - 5) / 2 = 37, the blanks expected before <t>.
  write_bulletin_head(sink, t, centre_column(t.titleText));
  // The description comes in already padded to 7 + 33 = 40 bytes. With 4 columns for the number, 2
  // blanks, 8 columns for the count and 15 for the bytes, the row is as wide as a rule: 69.
  write_area_row(sink, t, 7, "Uploads" + Bytes(33, ' '), 12, 1234567);
  // The count of 1,000,000,000 is too wide for its column: it is expected whole behind a %, and
  // the byte total after it moves right.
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
  // The two blanks that follow the number are absent because they belong to the part that failed:
  // 2 + 32767 = 32769 bytes.
  EXPECT_EQ(row.text, "     <n>   7");
}

// Which texts leave a background in force where a line of the bulletin ends, so that the next
// line starts in it, and which text ends that line (where a code setting it back would go).
TEST(Bulletin, ColourThatRunsOn) {
  using Field = Bytes BulletinTexts::*;
  struct Set {
    Field field;
    const char* text;
  };
  struct RunsOn {
    Field text;
    // Null where the bulletin's own bytes end the line, as they do after a heading or a rule.
    Field line_end;
  };
  const Field title = &BulletinTexts::titleText;
  const Field lead = &BulletinTexts::leadText;
  const Field title_prefix = &BulletinTexts::titlePrefix;
  const Field heading = &BulletinTexts::headingPrefix;
  const Field rule = &BulletinTexts::rulePrefix;
  const Field label = &BulletinTexts::labelPrefix;
  const Field number = &BulletinTexts::areaNumberPrefix;
  const Field count = &BulletinTexts::countPrefix;
  const Field bytes = &BulletinTexts::bytesPrefix;
  const Field total_count = &BulletinTexts::totalCountPrefix;
  const Field total_bytes = &BulletinTexts::totalBytesPrefix;
  const struct {
    const char* note;
    std::vector<Set> texts;
    // The order is that of the texts, not that of the settings above, and a text stands here once
    // even when it ends several lines, as the rule does.
    std::vector<RunsOn> expected;
  } cases[] = {
      {"foreground only, every text",
       {{title, "Board"},
        {title_prefix, "@X0E"},
        {heading, "@X0B"},
        {rule, "@X09"},
        {label, "@X0F"},
        {number, "@X0E"},
        {count, "@X0A"},
        {bytes, "@X07"}},
       {}},
      {"title bar: the title ends the line",
       {{title, "Board"}, {title_prefix, "@X1F"}},
       {{title_prefix, title}}},
      {"title bar set back at the title's end", {{title, "Board@X0F"}, {title_prefix, "@X1F"}}, {}},
      {"an empty title: the prefix ends the line",
       {{title_prefix, "@X1F"}},
       {{title_prefix, title_prefix}}},
      {"the title's own code", {{title, "@X1F Board"}}, {{title, title}}},
      {"lead text, into the title's indent", {{lead, "@X4E Welcome"}}, {{lead, lead}}},
      {"a title of 78 bytes has no indent, and shows in the lead's background",
       {{lead, "@X4E"},
        {title, "TTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTT"}},
       {{lead, lead}}},
      {"... unless the title's prefix sets its own colour",
       {{lead, "@X4E"},
        {title_prefix, "@X0E"},
        {title, "TTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTT"}},
       {}},
      {"the heading's own bytes end its line", {{heading, "@X1B"}}, {{heading, nullptr}}},
      {"rules: into the labels, the rows and the totals", {{rule, "@X19"}}, {{rule, nullptr}}},
      {"labels: into line 6, which has no prefix",
       {{label, "@X1F"}, {total_count, "@X0E"}},
       {{label, nullptr}}},
      {"the row's first prefix: the later ones hold no code and pass it on",
       {{number, "@X1E"}},
       {{number, nullptr}}},
      {"set back later in the row", {{number, "@X1E"}, {bytes, "@X0A"}}, {}},
      {"the row's last prefix, lower-case hex", {{bytes, "@X1f"}}, {{bytes, nullptr}}},
      {"@x is no code", {{bytes, "@x1F"}}, {}},
      {"@X1G is no code", {{count, "@X1G"}}, {}},
      {"the grand total's prefix runs into the closing rule",
       {{total_bytes, "@X70"}},
       {{total_bytes, nullptr}}},
      {"two texts, in the texts' order",
       {{rule, "@X4F"}, {title_prefix, "@X1F"}, {title, "B"}},
       {{title_prefix, title}, {rule, nullptr}}},
  };
  for (const auto& c : cases) {
    BulletinTexts texts;
    for (const Set& s : c.texts) texts.*s.field = s.text;
    // The column tells whether the title's line starts with blanks that could show a background:
    // 78 bytes give (79 - 78) / 2 = 0, so none.
    const std::vector<ColourRunOn> found = colour_runs_on(texts, centre_column(texts.titleText));
    // The loop below indexes both lists by the same i, so differing sizes must end the test here;
    // the cases after this one are then not run.
    ASSERT_EQ(found.size(), c.expected.size()) << c.note;
    for (std::size_t i = 0; i < found.size(); ++i) {
      EXPECT_TRUE(found[i].text == c.expected[i].text) << c.note << ": text " << i;
      EXPECT_TRUE(found[i].line_end == c.expected[i].line_end) << c.note << ": line end " << i;
    }
  }
}

}  // namespace
}  // namespace veskar
