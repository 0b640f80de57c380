/*
 * Checks the integer logarithm against chosen values and a floating-point reference, then the
 * power-law table built on it by exact entries, by its fixed ends and order, and by its distance
 * from the real curve. The tests share no state.
 */
#include "common/intlog/intlog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using intlog::IntLn5000;
using intlog::PowerCurveTable;

TEST(IntLn5000, KnownValues) {
  struct Case {
    int n;
    int expected;
  } cases[] = {
      {1, 0},      {2, 3466},   {255, 27706}, {509, 31162},
      {510, 3466 + 5493 + 8047 + 14166},      {512, 31194},
      {841, 0},  // 29 x 29 leaves a cofactor that is no prime below 510
      {0, 0},      {-7, 0},     // outside the domain: answered, never looped on
  };
  for (const auto& c : cases) EXPECT_EQ(IntLn5000(c.n), c.expected) << "n = " << c.n;
}

TEST(IntLn5000, EqualsSumOfRoundedPrimeLogarithmsUpTo520) {
  auto round_log = [](int p) { return static_cast<int>(5000.0 * std::log(p) + 0.5); };
  // 520 is the last n whose prime factors are all in the table: 521 is prime and above 509, and
  // the smallest product of two primes over 23 is 841.
  for (int n = 1; n <= 520; ++n) {
    int rest = n, expected = 0;
    for (int p = 2; p <= rest; ++p) {
      while (rest % p == 0) {
        rest /= p;
        expected += round_log(p);
      }
    }
    EXPECT_EQ(IntLn5000(n), expected) << "n = " << n;
  }
}

TEST(PowerCurveTable, ShapesByExponent) {
  struct Case {
    int g;
    std::vector<int> head;
    int at128;
  } cases[] = {
      {2048, {0, 1, 2, 3, 4, 5}, 128},
      {1024, {0, 16, 23, 28, 32, 36}, 181},
      {3072, {0, 0, 0, 0, 1, 1}, 91},
  };
  for (const auto& c : cases) {
    std::uint8_t t[256];
    PowerCurveTable(c.g, t);
    for (std::size_t i = 0; i < c.head.size(); ++i) EXPECT_EQ(t[i], c.head[i]) << "g " << c.g << " i " << i;
    EXPECT_EQ(t[128], c.at128) << "g " << c.g;
    if (c.g == 2048) {
      for (int i = 0; i < 256; ++i) EXPECT_EQ(t[i], i);
    }
    if (c.g == 1024) {
      EXPECT_EQ(t[254], 255);
    }
  }
}

TEST(PowerCurveTable, EndsFixedAndNonDecreasingForAnyExponent) {
  // At -100000 the search index runs to its cap of 511, so entries 1 to 254 all become (511 - 1) /
  // 2 = 255.
  for (int g : {-100000, -2048, 0, 1, 512, 1024, 1500, 2048, 3000, 3072, 4096, 6144, 100000}) {
    std::uint8_t t[256];
    PowerCurveTable(g, t);
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(t[255], 255);
    for (int i = 1; i < 256; ++i) EXPECT_LE(t[i - 1], t[i]) << "g " << g << " i " << i;
  }
}

TEST(PowerCurveTable, WithinOneOfTheRealCurve) {
  for (int g = 1024; g <= 3072; g += 128) {
    std::uint8_t t[256];
    PowerCurveTable(g, t);
    for (int i = 1; i < 255; ++i) {
      // The factor is 510.74 / 2, matching the constant in the table's own comparison; i = 128 at
      // g 1024 gives about 180.9, and the entry is 181.
      double real = 255.37 * std::pow(i / 255.0, g / 2048.0);
      EXPECT_LE(std::abs(t[i] - std::floor(real + 0.5)), 1.0) << "g " << g << " i " << i;
    }
  }
}

}  // namespace
