// Counts with their nouns: the singular for one, the plural for every other count.
#include <gtest/gtest.h>

#include <cstdint>

#include "common/toolsupport/counted_nouns.h"

namespace {

// An empty plural means the singular with an "s" added, while a noun such as "brush" brings its
// plural whole. Zero takes the plural, and the largest 64-bit count shows that the number is
// printed unsigned, in full.
TEST(CountedNouns, OneTakesTheSingularAndEveryOtherCountThePlural) {
  struct Case {
    std::uint64_t count;
    const char* singular;
    const char* plural;
    const char* expected;
  } cases[] = {
      {0, "program", "", "0 programs"},
      {1, "program", "", "1 program"},
      {2, "program", "", "2 programs"},
      {1, "brush", "brushes", "1 brush"},
      {2, "brush", "brushes", "2 brushes"},
      {0, "brush", "brushes", "0 brushes"},
      {1, "scheduled file operation", "", "1 scheduled file operation"},
      {UINT64_MAX, "byte", "", "18446744073709551615 bytes"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toolsupport::Counted(c.count, c.singular, c.plural), c.expected);
  }
}

}  // namespace
