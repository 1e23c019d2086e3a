// Test support: assert that a statement raises a numbered error (a number or an ErrorCode).
#pragma once

#include <gtest/gtest.h>

#include "base/error.h"

// Runs stmt and checks that it raises error `expected_number` (and nothing else).
#define EXPECT_RAISES(stmt, expected_number)                                      \
  do {                                                                            \
    int raised_ = -1;                                                             \
    try {                                                                         \
      stmt;                                                                       \
    } catch (const ::veskar::Error& e_) {                                         \
      raised_ = ::veskar::error_number(e_.code);                                  \
    }                                                                             \
    EXPECT_EQ(raised_, static_cast<int>(expected_number)) << "statement: " #stmt; \
  } while (0)
