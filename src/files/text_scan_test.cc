#include "files/text_scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace veskar {
namespace {

// Every byte value at every place of a run of plain text, the run long enough for several
// sixteen-byte steps and a tail: a stop is found exactly where it stands, and every other
// byte, the control bytes that share the bulk compare with the stops among them, is passed.
TEST(FindTextStop, EachByteAtEachPlace) {
  constexpr std::size_t kRun = 40;
  for (const bool sub_ends_data : {true, false}) {
    for (int value = 0; value < 256; ++value) {
      const auto b = static_cast<std::uint8_t>(value);
      const bool stop = b == 13 || b == 10 || b == 0 || (sub_ends_data && b == 26);
      for (std::size_t at = 0; at < kRun; ++at) {
        std::vector<std::uint8_t> text(kRun, 'a');
        text[at] = b;
        const std::uint8_t* found =
            find_text_stop(text.data(), text.data() + text.size(), sub_ends_data);
        ASSERT_EQ(found - text.data(), static_cast<std::ptrdiff_t>(stop ? at : kRun))
            << "byte " << value << " at " << at << ", Ctrl-Z a stop: " << sub_ends_data;
      }
    }
  }
}

// The first stop wins over a later one and over other control bytes before it.
TEST(FindTextStop, TheFirstStop) {
  const struct {
    std::vector<std::uint8_t> text;
    std::ptrdiff_t first;
  } cases[] = {
      {{9, 9, 27, 31, 1, 25, 'x', 13, 10}, 7},  // tab, ESC and others passed over
      {{'a', 26, 13}, 1},
      {{}, 0},
      {std::vector<std::uint8_t>(17, 9), 17},  // a sixteen-byte step of tabs, then the tail
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find_text_stop(c.text.data(), c.text.data() + c.text.size(), true) - c.text.data(),
              c.first);
  }
}

}  // namespace
}  // namespace veskar
