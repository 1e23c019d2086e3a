// Time per call of parsing a listing's size column: 11 bytes, right-aligned digits.
#include <benchmark/benchmark.h>

#include "text/bytes.h"
#include "text/parse_number.h"

namespace veskar {
namespace {

void parse_column(benchmark::State& state, const char* column) {
  const Bytes field(column);
  for (auto _ : state) {
    benchmark::DoNotOptimize(field.data());
    benchmark::DoNotOptimize(parse_number(field));
  }
}

BENCHMARK_CAPTURE(parse_column, seven_digits, "    1234567");
BENCHMARK_CAPTURE(parse_column, eleven_digits, "99999999999");
BENCHMARK_CAPTURE(parse_column, two_digits, "         12");
BENCHMARK_CAPTURE(parse_column, blanks, "           ");
// Columns off the common path: through the full reading, and through the scaling.
BENCHMARK_CAPTURE(parse_column, digits_then_text, "   1234567K");
BENCHMARK_CAPTURE(parse_column, fraction, "   12345.67");
BENCHMARK_CAPTURE(parse_column, exponent, "    1.5E300");

}  // namespace
}  // namespace veskar
