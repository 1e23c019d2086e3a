// Code page 437, the board's character set: the UTF-8 of its upper half (bytes 128-255), the
// one conversion that the run's text for the terminal and veskar-view both show it by.
//
// cp437_upper_half takes each byte through the host's own table of the code page (iconv,
// IBM437 to UTF-8), on its first call, and gives the same table after, to any thread. It never
// raises, short of running out of memory: where the host cannot convert a byte its entry is
// empty, and the caller chooses whether to show the byte another way or to stop.
#pragma once

#include <array>
#include <string>

namespace veskar {

struct Cp437UpperHalf {
  std::array<std::string, 128> utf8;  // byte 128 + i at [i]; empty where the host gave none
  bool opened = false;                // whether the host converts from code page 437 at all
  int error = 0;  // the errno of the failed open, or of the first byte not converted
};

const Cp437UpperHalf& cp437_upper_half();

}  // namespace veskar
