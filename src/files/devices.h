// The device words and what each one is on the host.
//
// One table holds every device word the name rules know: its word, the host node or standard
// descriptor behind it, the open modes it allows and the line end a written line takes.
// KYBD: reads standard input, SCRN: and CONS: write standard output, COM1:/COM2: are
// /dev/ttyS0 and /dev/ttyS1, LPT1: to LPT3: /dev/lp0 to /dev/lp2. PIPE: is a word of the name
// rules with nothing behind it here. Pure; never raises.
#pragma once

#include <cstdint>
#include <string_view>

namespace veskar {

enum class DeviceWord : std::int8_t {
  kNone = 0,  // a file
  kKybd,
  kScrn,
  kCons,
  kCom1,
  kCom2,
  kLpt1,
  kLpt2,
  kLpt3,
  kPipe,
};

constexpr int kNoStandardDescriptor = -1;

struct Device {
  DeviceWord id;
  std::string_view word;  // the four letters in front of the colon, upper case
  const char* host_node;  // the node opened for it; nullptr when a standard descriptor serves
  bool input;             // the modes it allows: input, output, records
  bool output;
  bool records;
  std::string_view line_end;  // what ends a written line
  int standard_descriptor;    // standard input or output, never closed; or none

  // False for a word that names nothing on this host.
  bool exists() const { return host_node != nullptr || standard_descriptor >= 0; }

  // A printer port, the one device whose ENOSPC is its paper run out.
  bool printer() const {
    return id == DeviceWord::kLpt1 || id == DeviceWord::kLpt2 || id == DeviceWord::kLpt3;
  }
};

// The device of a word of four upper-case letters; nullptr when it is no device word.
const Device* device_for_word(std::string_view word);

}  // namespace veskar
