// Test support: assert that a statement raises a numbered error.
#pragma once

#include <gtest/gtest.h>

#include "run/error.h"

// Runs stmt and checks that it raises error `expected_number` (and nothing else).
#define EXPECT_RAISES(stmt, expected_number)                      \
  do {                                                            \
    int raised_ = -1;                                             \
    try {                                                         \
      stmt;                                                       \
    } catch (const ::veskar::Error& e_) {                         \
      raised_ = e_.number;                                        \
    }                                                             \
    EXPECT_EQ(raised_, (expected_number)) << "statement: " #stmt; \
  } while (0)
