// The banner: the first step of every run, before any file is opened.
//
// Clears the screen, hides the cursor and shows " Veskar v1.0 " in black on cyan followed by
// " Morvane Software " in black on light grey on row 1, leaving the cursor at row 2, column 1.
// When standard output is not a terminal it receives the two texts and CR LF as plain bytes,
// while the screen operations still act on the process's terminal, if it has one. Never fails.
#pragma once

namespace veskar {

struct Console;  // console/screen.h

void show_banner(Console& console);

}  // namespace veskar
