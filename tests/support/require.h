// Tests that need something from the machine (an X display, a program on
// PATH) skip with a clear message when it is missing, except when
// PELBO_REQUIRE_ALL=1 (set by scripts/test in CI), where a missing
// requirement is a failure: in CI nothing may skip.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace pelbo::testing {

inline bool require_all() {
  const char* v = std::getenv("PELBO_REQUIRE_ALL");
  return v != nullptr && std::strcmp(v, "1") == 0;
}

inline bool has_display() {
  const char* v = std::getenv("DISPLAY");
  return v != nullptr && *v != '\0';
}

}  // namespace pelbo::testing

// Skips the test (or fails it under PELBO_REQUIRE_ALL=1) unless `condition`
// holds; `what` names the missing requirement.
#define PELBO_REQUIRE(condition, what)                                                     \
  do {                                                                                     \
    if (!(condition)) {                                                                    \
      if (::pelbo::testing::require_all()) {                                               \
        FAIL() << "Missing " << (what) << " (required: PELBO_REQUIRE_ALL=1).";             \
      } else {                                                                             \
        GTEST_SKIP() << "Skipped: " << (what) << " is missing.";                           \
      }                                                                                    \
    }                                                                                      \
  } while (0)

// For tests that open real windows: needs DISPLAY (scripts/test starts Xvfb).
#define PELBO_REQUIRE_DISPLAY() PELBO_REQUIRE(::pelbo::testing::has_display(), "an X display (DISPLAY is unset)")
