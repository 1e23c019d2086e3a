#include "console/banner.h"

#include "console/screen.h"

namespace veskar {

namespace {

// Black on cyan for the name (background 11 shows as cyan, 3: only its low three bits
// count), black on light grey for the maker (background 15 shows as light grey, 7).
constexpr int kNameForeground = 0;
constexpr int kNameBackground = 11;
constexpr int kMakerForeground = 0;
constexpr int kMakerBackground = 15;

const Bytes kNameText = " Veskar v1.0 ";
const Bytes kMakerText = " Morvane Software ";

}  // namespace

void show_banner(Console& console) {
  clear_screen(console);
  place_cursor(console, 1, 1);
  set_colours(console, kNameForeground, kNameBackground);
  write_text(console, kNameText, false);
  set_colours(console, kMakerForeground, kMakerBackground);
  write_text(console, kMakerText, true);
}

}  // namespace veskar
