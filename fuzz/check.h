// What every fuzz target uses to stop at a disagreement with its oracle.
//
// A mismatch is a finding: the target prints what it saw and aborts, so that libFuzzer keeps
// the input as a crash and the sanitizers' report names the place.
#pragma once

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition, ...)                                                             \
  do {                                                                                         \
    if (!(condition)) {                                                                        \
      std::fprintf(stderr, "fuzz: %s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::fprintf(stderr, "fuzz: " __VA_ARGS__);                                              \
      std::fprintf(stderr, "\n");                                                              \
      std::abort();                                                                            \
    }                                                                                          \
  } while (0)
