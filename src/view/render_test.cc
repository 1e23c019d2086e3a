#include "view/render.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace veskar::view {
namespace {

TEST(ViewTerminal, ColourSequencesUseTheSixteenColourForms) {
  struct Case {
    std::uint8_t colour;
    const char* sequence;
  } cases[] = {
      {0x07, "\x1b[37;40m"},   // the start: light grey on black
      {0x0F, "\x1b[97;40m"},   // white
      {0x08, "\x1b[90;40m"},   // dark grey
      {0x1E, "\x1b[93;44m"},   // yellow on blue: the palette's 1 is ECMA-48's 4
      {0x46, "\x1b[33;41m"},   // brown on red
      {0x35, "\x1b[35;46m"},   // magenta on cyan
      {0x72, "\x1b[32;47m"},   // green on light grey
      {0x80, "\x1b[30;100m"},  // bright backgrounds, 8 to F
      {0x9C, "\x1b[91;104m"}, {0xF0, "\x1b[30;107m"}, {0xAB, "\x1b[96;102m"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(colour_sequence(c.colour), c.sequence) << int{c.colour};
  }
}

// What a writer makes of the file, read in pieces, with the output of each piece apart.
std::vector<std::string> terminal_output(const std::vector<std::string>& pieces, bool colour) {
  CodePage437 glyphs;
  TerminalWriter writer(glyphs, colour);
  ScreenReader reader;
  std::vector<std::string> outputs;
  for (std::size_t i = 0; i <= pieces.size(); ++i) {
    std::vector<Row> rows;
    if (i < pieces.size()) {
      reader.feed(pieces[i], rows);
    } else {
      reader.finish(rows);
    }
    std::string out;
    writer.write(rows, reader.row_under_way(), out);
    outputs.push_back(out);
  }
  return outputs;
}

TEST(ViewTerminal, RowsWithAndWithoutColour) {
  // "═" (205), a blank cell from NUL, and an ESC byte that must show as a glyph.
  const std::string file("@X1E\xCD\xCD\0@X07a\x1b\r\n\r\nb", 18);
  EXPECT_EQ(terminal_output({file}, true),
            (std::vector<std::string>{
                "\x1b[93;44m\u2550\u2550 \x1b[37;40ma\u2190\x1b[0m\n\n\x1b[37;40mb", "\x1b[0m\n"}));
  EXPECT_EQ(terminal_output({file}, false),
            (std::vector<std::string>{"\u2550\u2550 a\u2190\n\nb", "\n"}));
}

TEST(ViewTerminal, CellsAreWrittenAsTheyCome) {
  // The colour stays set between pieces of a row, and is set again after a line end.
  EXPECT_EQ(terminal_output({"@X1Eab", "c\r", "\nd"}, true),
            (std::vector<std::string>{"\x1b[93;44m"
                                      "ab",
                                      "c", "\x1b[0m\n\x1b[93;44md", "\x1b[0m\n"}));
  EXPECT_EQ(terminal_output({std::string(80, 'w'), "x"}, false),
            (std::vector<std::string>{std::string(80, 'w'), "\nx", "\n"}));
}

TEST(ViewTerminal, NoByteReachesTheTerminalAsAControl) {
  std::string every;
  for (int byte = 0; byte < 256; ++byte) {
    if (byte != '\r' && byte != '\n' && byte != 0x1a) every += static_cast<char>(byte);
  }
  std::string out;
  for (const std::string& piece : terminal_output({every}, false)) out += piece;
  out.erase(std::remove(out.begin(), out.end(), '\n'), out.end());  // the rows' own ends
  for (unsigned char c : out) EXPECT_TRUE(c >= 0x20 && c != 0x7f) << int{c};
  // Nor as a C1 control, which UTF-8 would write as C2 80 to C2 9F.
  for (std::size_t i = 0; i + 1 < out.size(); ++i) {
    EXPECT_FALSE(static_cast<unsigned char>(out[i]) == 0xC2 &&
                 static_cast<unsigned char>(out[i + 1]) < 0xA0)
        << "at " << i;
  }
}

TEST(ViewPage, TheScreenAsCellsInThePalette) {
  CodePage437 glyphs;
  std::string page =
      html_page(read_screen("@X1Ea<\r\n\r\n@XC0&\xCD\"\r\n"), glyphs, "/srv/board/NEWS.BBS");
  EXPECT_NE(page.find("<title>NEWS.BBS</title>"), std::string::npos);
  EXPECT_NE(
      page.find("<div class=\"screen\">\n"
                "<div><span class=\"fE b1\"><i>a</i><i>&lt;</i></span></div>\n"
                "<div></div>\n"
                "<div><span class=\"f0 bC\"><i>&amp;</i><i>\u2550</i><i>&quot;</i></span></div>\n"
                "</div>\n"),
      std::string::npos)
      << page;
  for (const char* rule : {".f0{color:#000000}.b0>i{background:#000000}",
                           ".f1{color:#0000AA}.b1>i{background:#0000AA}",
                           ".f6{color:#AA5500}.b6>i{background:#AA5500}",
                           ".f8{color:#555555}.b8>i{background:#555555}",
                           ".fE{color:#FFFF55}.bE>i{background:#FFFF55}",
                           ".fF{color:#FFFFFF}.bF>i{background:#FFFFFF}", "width:720px",
                           "width:9px;height:16px", "padding:16px"}) {
    EXPECT_NE(page.find(rule), std::string::npos) << rule;
  }
  // Standalone: nothing to fetch and nothing to run.
  for (const char* outside : {"<script", "src=", "href=", "url(", "@import", "<link"}) {
    EXPECT_EQ(page.find(outside), std::string::npos) << outside;
  }
}

TEST(ViewPage, TitleFromTheFileName) {
  CodePage437 glyphs;
  struct Case {
    const char* path;
    const char* title;
  } cases[] = {
      {"BULLETIN.BBS", "BULLETIN.BBS"},
      {"build/example-board/BULLETIN.BBS", "BULLETIN.BBS"},
      {"dir/", "dir"},
      {"a<b>&\".bbs", "a&lt;b&gt;&amp;&quot;.bbs"},
      // The name's bytes as veskar's own lines show them: UTF-8 kept, every other byte \xHH.
      {"caf\xC3\xA9.bbs", "caf\xC3\xA9.bbs"},
      {"caf\xE9.bbs", "caf\\xe9.bbs"},               // not UTF-8
      {"tab\there", "tab\\x09here"},                 // a control
      {"cut\xE2\x95", "cut\\xe2\\x95"},              // a sequence cut short
      {"\xC0\xAF.bbs", "\\xc0\\xaf.bbs"},            // an overlong '/'
      {"\xED\xA0\x80", "\\xed\\xa0\\x80"},           // a surrogate
      {"\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // past U+10FFFF
      {"\xC2\x9B"
       "2J",
       "\\xc2\\x9b"
       "2J"},  // a C1 control
  };
  for (const Case& c : cases) {
    std::string page = html_page({}, glyphs, c.path);
    std::size_t start = page.find("<title>") + 7;
    EXPECT_EQ(page.substr(start, page.find("</title>") - start), c.title);
  }
}

}  // namespace
}  // namespace veskar::view
