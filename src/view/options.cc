/*
 * Turns the command line into an Options value in one pass over the arguments, then checks that
 * what was found fits together. Conflicts wait until after the loop, so options and FILE may come
 * in either order. Refusals go through usage_error, which throws and does not return. No file is
 * opened here and the terminal is not looked at: kAuto and an empty out or font are left for the
 * caller to settle.
 */
#include "view/options.h"

#include "view/view_error.h"

namespace veskar::view {

const std::string_view kUsageText =
    "Usage: veskar-view [--color=WHEN] FILE\n"
    "       veskar-view --html [-o OUT] FILE\n"
    "       veskar-view --ansi [--no-sauce | --8-pixel] [-o OUT] FILE\n"
    "       veskar-view --png [--font FONT] [-o OUT] FILE\n"
    "Shows a display file (a bulletin of the board, code page 437 with @X colour codes) as\n"
    "the board's callers see it: on standard output, as a standalone HTML page, as an ANSI\n"
    "display file for a board reached by telnet or SSH, or as a PNG picture of the screen\n"
    "in the VGA's font.\n"
    "\n"
    "  --color=WHEN  colour the terminal output: never, auto (the default: only when the\n"
    "                output is a terminal) or always\n"
    "  --html        write an HTML page instead\n"
    "  --ansi        write an ANSI display file (code page 437, CR LF, SGR colours, SAUCE)\n"
    "  --no-sauce    with --ansi, leave the SAUCE record out\n"
    "  --8-pixel     with --ansi, have the SAUCE record ask for cells 8 pixels wide (640\n"
    "                a row) rather than the VGA's 9 (720, as --png draws them)\n"
    "  --png         draw a PNG picture instead, 9 by 16 pixels a cell\n"
    "  --font FONT   with --png, the 8x16 PSF font to draw with (by default\n"
    "                /usr/share/consolefonts/default8x16.psf.gz, from console-data)\n"
    "  -o OUT        with --html, --ansi or --png, write to OUT, a regular file that it\n"
    "                replaces or a new one (- is standard output, never a terminal for\n"
    "                --ansi or --png)\n"
    "  --help        show this help\n"
    "  --version     show the version\n"
    "\n"
    "In a code @XBF, B is the background and F the foreground colour. A background of 8 to F\n"
    "is shown bright, unlike the board's console banner, where only three background bits\n"
    "count.\n"
    "\n"
    "Exit status: 0 on success, 1 when FILE or the font cannot be read or the output\n"
    "cannot be written, 2 for a wrong command line (or --png to a terminal).\n";

namespace {

// fail must not return: colour_when ends in this call with no value to give back, and returning
// from a [[noreturn]] function is undefined.
[[noreturn]] void usage_error(std::string message) {
  fail(ViewErrorKind::kUsage, std::move(message));
}

ColourWhen colour_when(std::string_view when) {
  if (when == "never") return ColourWhen::kNever;
  if (when == "auto") return ColourWhen::kAuto;
  if (when == "always") return ColourWhen::kAlways;
  usage_error("invalid argument '" + std::string(when) +
              "' for --color: use never, auto or always");
}

}  // namespace

Options parse_options(std::span<const std::string_view> args) {
  Options options;
  // A count, since an empty argument is taken as a FILE too and options.file alone could not tell
  // it from none.
  int files = 0;
  bool have_out = false;
  bool options_end = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // The size test comes before arg[0], which an empty argument does not have, and makes a lone
    // "-" a FILE. After "--", even "--html" is one.
    if (options_end || arg.size() < 2 || arg[0] != '-') {
      options.file = std::string(arg);
      ++files;
    } else if (arg == "--") {
      options_end = true;
    } else if (arg == "--help") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg == "--html") {
      options.html = true;
    } else if (arg == "--ansi") {
      options.ansi = true;
    } else if (arg == "--no-sauce") {
      options.sauce = false;
    } else if (arg == "--8-pixel") {
      options.eight_pixels = true;
    } else if (arg == "--png") {
      options.png = true;
    } else if (arg == "--font" || arg.starts_with("--font=")) {
      std::string_view font;
      if (arg != "--font") {
        // "--font=" is 7 characters, so "--font=vga.psf" leaves "vga.psf".
        font = arg.substr(7);
      } else if (i + 1 < args.size()) {
        // Takes the next argument whatever it starts with, and moves i so that the loop does not
        // read it again as a FILE.
        font = args[++i];
      }
      // Font is empty here after "--font" at the end of the line, after "--font=" and after an
      // empty next argument.
      if (font.empty()) usage_error("option --font needs a file");
      options.font = std::string(font);
    } else if (arg == "--color") {
      // Does not take the next argument: in "--color never B.BBS", "never" counts as a FILE.
      options.colour = ColourWhen::kAlways;
    } else if (arg.starts_with("--color=")) {
      options.colour = colour_when(arg.substr(8));
    } else if (arg.starts_with("-o")) {
      std::string_view out = arg.substr(2);
      if (out.empty()) {
        if (i + 1 == args.size()) usage_error("option -o needs a file");
        out = args[++i];
      }
      if (out.empty()) usage_error("option -o needs a file");
      // "-" is standard output, as the usage line's stream; a file named so is "./-".
      if (out != "-") options.out = std::string(out);
      // Set for "-" too, which leaves options.out as it was, so that -o without an output form is
      // still refused.
      have_out = true;
    } else {
      usage_error("unknown option '" + std::string(arg) + "'");
    }
  }
  // Returns before the checks on combinations, so --version with two FILEs passes; an unknown
  // option has already been refused in the loop.
  if (options.help || options.version) return options;
  if (files == 0) usage_error("no FILE given");
  if (files > 1) usage_error("only one FILE may be given");
  if (options.html && options.ansi) usage_error("--html and --ansi cannot be used together");
  if (options.html && options.png) usage_error("--html and --png exclude each other");
  if (options.ansi && options.png) usage_error("--ansi and --png exclude each other");
  if (have_out && !options.html && !options.ansi && !options.png) {
    usage_error("-o is for a file: use it with --html, --ansi or --png");
  }
  // sauce starts true, so false means that --no-sauce was given.
  if (!options.sauce && !options.ansi) usage_error("--no-sauce is for --ansi");
  if (options.eight_pixels && !options.ansi) usage_error("--8-pixel is for --ansi");
  if (options.eight_pixels && !options.sauce) {
    usage_error("--8-pixel and --no-sauce exclude each other");
  }
  // The loop refuses an empty font, so a non-empty one means that --font was given.
  if (!options.font.empty() && !options.png) usage_error("--font is for --png");
  return options;
}

}  // namespace veskar::view
