// Time per call of the pieces of the listing scan that run for every byte or every line:
// finding line ends in a block, the name and size tests of one listing line, and the reading
// of its size column; over one constant line, and over a mix of the lines that listings hold
// (headings, continuations, empty lines, sizes of every width, dates right after a short
// size), in an order that the branches cannot learn.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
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

// 4096 listing lines of every kind, in a fixed random order.
std::vector<std::string> mixed_lines() {
  std::mt19937_64 random(1995);
  std::vector<std::string> lines;
  while (lines.size() < 4096) {
    const unsigned kind = static_cast<unsigned>(random() % 16);
    std::string name = "F";
    name += std::to_string(1000000 + random() % 9000000);
    name += ".ZIP";
    std::string size = std::to_string(random() >> (4 + random() % 60));  // 1 to 20 digits
    if (size.size() > 11) size.resize(11);
    if (kind == 0) {
      lines.push_back(std::string("--- Files of area ") + std::to_string(random() % 9999) + " ---");
    } else if (kind <= 2) {
      lines.push_back(std::string(34, ' ') + "continued from the line above");
    } else if (kind == 3) {
      lines.push_back("");
    } else if (kind <= 5) {
      // A size that ends early, the date one blank after it.
      lines.push_back(name +
                      std::string(20 - name.size() - std::min<std::size_t>(size.size(), 7), ' ') +
                      size.substr(0, 7) + " 12-01-95 Uploaded");
    } else {
      lines.push_back(name + std::string(24 - name.size() - size.size(), ' ') + size +
                      " 11-13-69 Editor");
    }
  }
  return lines;
}

std::vector<std::uint8_t> mixed_block() {
  std::vector<std::uint8_t> block;
  for (const std::string& line : mixed_lines()) {
    if (block.size() + line.size() + 2 > 64 * 1024) break;
    block.insert(block.end(), line.begin(), line.end());
    block.push_back('\r');
    block.push_back('\n');
  }
  return block;
}

void find_line_ends(benchmark::State& state, std::vector<std::uint8_t> (*make)()) {
  const std::vector<std::uint8_t> block = make();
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
BENCHMARK_CAPTURE(find_line_ends, one_line, listing_block);
BENCHMARK_CAPTURE(find_line_ends, mixed_lines, mixed_block);

// Per line, over the mix: the run's tally and the workers' quiet one.
void tally_mixed_lines(benchmark::State& state) {
  const std::vector<std::string> lines = mixed_lines();
  AreaTally tally;
  std::size_t i = 0;
  for (auto _ : state) {
    tally_line(lines[i], tally);
    benchmark::DoNotOptimize(tally);
    i = (i + 1) % lines.size();
  }
}
BENCHMARK(tally_mixed_lines);

void tally_mixed_lines_quietly(benchmark::State& state) {
  const std::vector<std::string> lines = mixed_lines();
  AreaTally tally;
  std::size_t i = 0;
  std::int64_t refused = 0;
  for (auto _ : state) {
    if (!tally_line_quietly(lines[i], tally)) ++refused;
    benchmark::DoNotOptimize(tally);
    i = (i + 1) % lines.size();
  }
  state.counters["refused"] =
      benchmark::Counter(static_cast<double>(refused), benchmark::Counter::kAvgIterations);
}
BENCHMARK(tally_mixed_lines_quietly);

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
