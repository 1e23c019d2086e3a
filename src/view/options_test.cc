/*
 * Checks parse_options with tables of command lines. Accepted ones are compared field by field
 * with the Options they should give; refused ones must throw a ViewError of kind kUsage. Parsing
 * opens no file, so names such as B.BBS need not exist. Each parse starts from a fresh Options, so
 * no case depends on the one before it.
 */
#include "view/options.h"

#include <gtest/gtest.h>

#include <vector>

#include "view/view_error.h"

namespace veskar::view {
namespace {

// The vector lets a test write its arguments as a braced list. It lives only for this call, which
// is enough because Options holds its own strings.
Options parse(std::vector<std::string_view> args) {
  return parse_options(args);
}

// An empty out stands both for no -o and for "-o -", while "./-" is kept as a file name.
TEST(ViewOptions, GoodCommandLines) {
  struct Case {
    std::vector<std::string_view> args;
    bool html;
    ColourWhen colour;
    const char* out;
    const char* file;
  } cases[] = {
      {{"B.BBS"}, false, ColourWhen::kAuto, "", "B.BBS"},
      {{"--color=never", "B.BBS"}, false, ColourWhen::kNever, "", "B.BBS"},
      {{"B.BBS", "--color=always"}, false, ColourWhen::kAlways, "", "B.BBS"},
      {{"--color=always", "--color=auto", "B.BBS"}, false, ColourWhen::kAuto, "", "B.BBS"},
      {{"--color", "B.BBS"}, false, ColourWhen::kAlways, "", "B.BBS"},
      {{"--html", "B.BBS"}, true, ColourWhen::kAuto, "", "B.BBS"},
      {{"--html", "-o", "out.html", "B.BBS"}, true, ColourWhen::kAuto, "out.html", "B.BBS"},
      {{"-oout.html", "--html", "B.BBS"}, true, ColourWhen::kAuto, "out.html", "B.BBS"},
      {{"--html", "-o", "-", "B.BBS"}, true, ColourWhen::kAuto, "", "B.BBS"},  // standard output
      {{"--html", "-o", "./-", "B.BBS"}, true, ColourWhen::kAuto, "./-", "B.BBS"},
      {{"--", "--html"}, false, ColourWhen::kAuto, "", "--html"},
      {{"-"}, false, ColourWhen::kAuto, "", "-"},  // a file named "-"
  };
  for (const Case& c : cases) {
    Options o = parse(c.args);
    EXPECT_EQ(o.html, c.html) << c.args[0];
    EXPECT_EQ(o.colour, c.colour) << c.args[0];
    EXPECT_EQ(o.out, c.out) << c.args[0];
    EXPECT_EQ(o.file, c.file) << c.args[0];
  }
  EXPECT_TRUE(parse({"--help"}).help);
  // Two FILEs would be refused without --version, which returns before their count is checked.
  EXPECT_TRUE(parse({"--version", "extra", "files"}).version);
}

// The cases with --ansi late show that --no-sauce and --8-pixel are not judged until the whole
// line is read.
TEST(ViewOptions, AnsiCommandLines) {
  struct Case {
    std::vector<std::string_view> args;
    bool sauce;
    bool eight_pixels;
    const char* out;
  } cases[] = {
      {{"--ansi", "B.BBS"}, true, false, ""},
      {{"--ansi", "--no-sauce", "B.BBS"}, false, false, ""},
      {{"--no-sauce", "-o", "B.ANS", "--ansi", "B.BBS"}, false, false, "B.ANS"},
      {{"--ansi", "-o-", "B.BBS"}, true, false, ""},
      {{"--ansi", "--8-pixel", "B.BBS"}, true, true, ""},
      {{"--8-pixel", "-o", "B.ANS", "--ansi", "B.BBS"}, true, true, "B.ANS"},
  };
  for (const Case& c : cases) {
    Options o = parse(c.args);
    // args[1] labels a failure because args[0] is often just --ansi, so a case here needs at least
    // two arguments.
    EXPECT_TRUE(o.ansi && !o.html) << c.args[1];
    EXPECT_EQ(o.sauce, c.sauce) << c.args[1];
    EXPECT_EQ(o.eight_pixels, c.eight_pixels) << c.args[1];
    EXPECT_EQ(o.out, c.out) << c.args[1];
  }
}

TEST(ViewOptions, UsageErrors) {
  // The empty list fails for want of a FILE. The two -o cases with --html fail at different
  // checks: one has no argument after -o, the other an empty one.
  const std::vector<std::vector<std::string_view>> cases = {
      {},
      {"A.BBS", "B.BBS"},
      {"--color=sometimes", "B.BBS"},
      {"--color=", "B.BBS"},
      {"--colour=always", "B.BBS"},
      {"-x", "B.BBS"},
      {"--html", "B.BBS", "-o"},
      {"--html", "-o", "", "B.BBS"},
      {"-o", "out.html", "B.BBS"},  // -o is for a file written whole only
      {"--html", "--ansi", "B.BBS"},
      {"--no-sauce", "B.BBS"},
      {"--html", "--no-sauce", "B.BBS"},
      {"--8-pixel", "B.BBS"},
      {"--png", "--8-pixel", "B.BBS"},
      {"--ansi", "--8-pixel", "--no-sauce", "B.BBS"},  // nothing to ask it in
  };
  for (const auto& args : cases) {
    try {
      parse(args);
      // Reached only when parse returned. It prints the count because the first case has no
      // args[0], and it lets the remaining cases run.
      ADD_FAILURE() << "accepted " << args.size() << " arguments";
    } catch (const ViewError& error) {
      EXPECT_EQ(error.kind, ViewErrorKind::kUsage);
      EXPECT_EQ(exit_status(error.kind), 2);
    }
  }
}

TEST(ViewOptions, PictureCommandLines) {
  Options o = parse({"--png", "B.BBS"});
  // Without --font the field stays empty: parse_options does not fill in the default path.
  EXPECT_TRUE(o.png && !o.html && o.out.empty() && o.font.empty());
  o = parse({"--png", "--font", "vga.psf", "-o", "b.png", "B.BBS"});
  EXPECT_EQ(o.font, "vga.psf");
  EXPECT_EQ(o.out, "b.png");
  EXPECT_EQ(parse({"--font=vga.psf", "--png", "B.BBS"}).font, "vga.psf");
  // Unlike -o, --font takes no name joined on without "=", so --fontvga.psf is an unknown option.
  const std::vector<std::vector<std::string_view>> wrong = {
      {"--png", "--html", "B.BBS"},    // one output form at a time
      {"--font", "vga.psf", "B.BBS"},  // a font only for the picture
      {"--html", "--font=vga.psf", "B.BBS"}, {"--png", "B.BBS", "--font"},  // no file for the font
      {"--png", "--font=", "B.BBS"},         {"--png", "--fontvga.psf", "B.BBS"},
  };
  for (const auto& args : wrong) {
    try {
      parse(args);
      ADD_FAILURE() << "accepted " << args[0] << " " << args[1];
    } catch (const ViewError& error) {
      EXPECT_EQ(error.kind, ViewErrorKind::kUsage);
    }
  }
}

}  // namespace
}  // namespace veskar::view
