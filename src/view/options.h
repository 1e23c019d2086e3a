// The command line of veskar-view:
//   veskar-view [--color=WHEN] FILE
//   veskar-view --html [-o OUT] FILE
//   veskar-view --ansi [--no-sauce | --8-pixel] [-o OUT] FILE
//   veskar-view --png [--font FONT] [-o OUT] FILE
//   veskar-view --help | --version
// WHEN is never, auto or always, as ls and grep spell it; a bare --color is always. "--" ends
// the options. A wrong command line raises ViewError with ViewErrorKind::kUsage
// (view/view_error.h).
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace veskar::view {

enum class ColourWhen { kNever, kAuto, kAlways };

struct Options {
  bool help = false;
  bool version = false;
  bool html = false;
  bool ansi = false;
  bool sauce = true;  // --no-sauce leaves the ANSI file's SAUCE record out
  // --8-pixel: the SAUCE record asks for cells 8 pixels wide, not the VGA's 9
  bool eight_pixels = false;
  bool png = false;
  ColourWhen colour = ColourWhen::kAuto;
  std::string out;   // the page's, the ANSI file's or the picture's file; empty for standard output
  std::string font;  // --png's font; empty for the console font's standard place
  std::string file;
};

// The arguments after the program's name.
Options parse_options(std::span<const std::string_view> args);

// What --help prints.
extern const std::string_view kUsageText;

}  // namespace veskar::view
