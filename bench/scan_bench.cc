// Time per call of the pieces of the listing scan that run for every byte or every line:
// finding line ends in a block, the name and size tests of one listing line, and the reading
// of its size column.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "areas/listing_scan.h"
#include "files/text_scan.h"
#include "text/parse_number.h"

namespace veskar {
namespace {

// A 64 KiB block of listing lines of about 40 bytes, as long as a generated board's.
std::vector<std::uint8_t> listing_block() {
  const std::string line = "F0934601.ARJ      508305 11-13-69 Editor\r\n";
  std::vector<std::uint8_t> block;
  while (block.size() + line.size() <= 64 * 1024)
    block.insert(block.end(), line.begin(), line.end());
  return block;
}

void find_line_ends_in_block(benchmark::State& state) {
  const std::vector<std::uint8_t> block = listing_block();
  for (auto _ : state) {
    const std::uint8_t* p = block.data();
    const std::uint8_t* end = p + block.size();
    std::size_t stops = 0;
    while ((p = find_text_stop(p, end, true)) != end) {
      ++stops;
      ++p;
    }
    benchmark::DoNotOptimize(stops);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * block.size()));
}
BENCHMARK(find_line_ends_in_block);

void tally_one_line(benchmark::State& state, const char* line) {
  const std::string text(line);
  AreaTally tally;
  for (auto _ : state) {
    benchmark::DoNotOptimize(text.data());
    tally_line(text, tally);
    benchmark::DoNotOptimize(tally);
  }
}
BENCHMARK_CAPTURE(tally_one_line, entry, "F0934601.ARJ      508305 11-13-69 Editor");
BENCHMARK_CAPTURE(tally_one_line, continuation,
                  "                                  continued from the line above");

void size_column(benchmark::State& state, const char* column) {
  const std::string field(column);
  for (auto _ : state) {
    benchmark::DoNotOptimize(field.data());
    benchmark::DoNotOptimize(parse_size_column(field));
  }
}
BENCHMARK_CAPTURE(size_column, seven_digits, "    1234567");
BENCHMARK_CAPTURE(size_column, eleven_digits, "99999999999");
BENCHMARK_CAPTURE(size_column, digits_then_text, "   1234567K");

}  // namespace
}  // namespace veskar
