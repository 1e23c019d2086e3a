// Time per call of forming a byte total's field text through "###,###,###,###".
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "format/picture.h"

namespace {

const veskar::Bytes kBytesPicture = "###,###,###,###";

// Byte totals as the run holds them: whole numbers in binary64, from a few bytes to a few
// hundred gigabytes, spread over their number of digits.
std::vector<double> byte_totals() {
  std::mt19937_64 random(1995);
  std::vector<double> totals(1024);
  for (auto& t : totals) t = static_cast<double>(random() >> (25 + random() % 36));
  return totals;
}

void BM_ByteTotal(benchmark::State& state) {
  const std::vector<double> totals = byte_totals();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(veskar::pictured_number(kBytesPicture, totals[i]));
    i = (i + 1) % totals.size();
  }
}
BENCHMARK(BM_ByteTotal);

// The same totals as binary32 values.
void BM_ByteTotalBinary32(benchmark::State& state) {
  std::vector<float> totals;
  for (double t : byte_totals()) totals.push_back(static_cast<float>(t));
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(veskar::pictured_number(kBytesPicture, totals[i]));
    i = (i + 1) % totals.size();
  }
}
BENCHMARK(BM_ByteTotalBinary32);

// An area number through "####": a binary32 whole number of one to four digits.
void BM_AreaNumber(benchmark::State& state) {
  const veskar::Bytes picture = "####";
  std::vector<float> numbers(1024);
  for (std::size_t n = 0; n < numbers.size(); ++n) numbers[n] = static_cast<float>(1 + n % 999);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(veskar::pictured_number(picture, numbers[i]));
    i = (i + 1) % numbers.size();
  }
}
BENCHMARK(BM_AreaNumber);

// Values off the whole-number path: fractions, and totals past the field that take the
// exponential form through the wide integers.
void BM_Fraction(benchmark::State& state) {
  std::mt19937_64 random(2);
  std::vector<double> values(1024);
  for (auto& v : values) v = static_cast<double>(random() >> 20) / 1024.0;
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(veskar::pictured_number(kBytesPicture, values[i]));
    i = (i + 1) % values.size();
  }
}
BENCHMARK(BM_Fraction);

void BM_HugeExponential(benchmark::State& state) {
  std::mt19937_64 random(3);
  std::vector<double> values(1024);
  for (auto& v : values) v = static_cast<double>(random() >> 11) * 0x1p900;
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(veskar::pictured_number(kBytesPicture, values[i]));
    i = (i + 1) % values.size();
  }
}
BENCHMARK(BM_HugeExponential);

}  // namespace
