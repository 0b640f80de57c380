/*
 * Checks the integer arithmetic of the photo engine: square root, hue and saturation, histogram
 * levels and mean, clamping, and the cubic spline. Expected values are worked out by hand or
 * tested against a defining property, such as r² ≤ value < (r + 1)². The spline is used in two
 * steps: SplineSolve fills `sigma` and scales `y` in place, and SplineEval then reads both, so the
 * order is fixed and `y` can't be solved a second time.
 */
#include "numeric_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

namespace replaycore::photo {
namespace {

TEST(PhotoNumericHelpers, ISqrtIsTheFloorOfTheRoot) {
  // 0xFFFE0001 is 65535 squared, the smallest value whose root is 65535; the largest 32-bit value
  // has the same root.
  struct Case {
    std::uint32_t value, root;
  } cases[] = {{0, 0}, {1, 1}, {3, 1}, {4, 2}, {99, 9}, {100, 10}, {0xFFFFFFFFu, 65535}, {0xFFFE0001u, 65535}};
  for (const Case& c : cases) EXPECT_EQ(ISqrt(c.value), c.root) << c.value;

  auto is_floor = [](std::uint32_t value, std::uint32_t root) {
    // Worked in 64 bits because for root 65535 the upper bound is 65536 squared, or 2^32, which
    // would wrap to 0.
    std::uint64_t r = root;
    return r * r <= value && (r + 1) * (r + 1) > value;
  };
  for (std::uint32_t value = 0; value <= 2 * 255 * 255; ++value) {
    ASSERT_TRUE(is_floor(value, ISqrt(value))) << value;
  }
  // A fixed seed makes the generator repeat the same values in each run, so a failure can be
  // reproduced.
  std::mt19937 random(20261214);
  for (int i = 0; i < 200000; ++i) {
    std::uint32_t value = random();
    ASSERT_TRUE(is_floor(value, ISqrt(value))) << value;
  }
}

TEST(PhotoNumericHelpers, HueAndSaturationOfColours) {
  // Full saturation is 256, and a grey has hue -1 because no hue is defined for it. For
  // 200,100,100 the lightness is above the middle, so saturation is 100 * 256 / (510 - 300) =
  // 121.9, cut to 121. For 255,0,128 the hue is about -30 degrees, brought into range as 330.
  struct Case {
    int r, g, b, hue, saturation;
  } cases[] = {
      {255, 0, 0, 0, 256},   {0, 255, 0, 120, 256}, {0, 0, 255, 240, 256}, {255, 0, 128, 330, 256},
      {128, 128, 128, -1, 0}, {0, 0, 0, -1, 0},      {255, 255, 0, 60, 256}, {200, 100, 100, 0, 121},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HueDeg(c.r, c.g, c.b), c.hue) << c.r << "," << c.g << "," << c.b;
    EXPECT_EQ(HlsSat(c.r, c.g, c.b), c.saturation) << c.r << "," << c.g << "," << c.b;
  }
}

TEST(PhotoNumericHelpers, HistogramLevelsAndMean) {
  std::uint32_t counts[256] = {};
  for (int i = 0; i < 256; ++i) counts[i] = 10;  // 2560 samples, 25 of them make 1 %
  // More than 1 % lie at or below level 2 (30 samples), not at or below 1 (20).
  EXPECT_EQ(HistLowLevel(counts, 2560, 100), 2);
  EXPECT_EQ(HistHighLevel(counts, 2560, 100), 253);
  // Divisor 1 makes the share all 2560 samples, which no level can exceed, so the results are the
  // two ends of the scale.
  EXPECT_EQ(HistLowLevel(counts, 2560, 1), 0);
  EXPECT_EQ(HistHighLevel(counts, 2560, 1), 255);
  // 326400 / 2560 is 127.5, and the fraction is dropped.
  EXPECT_EQ(HistMean(counts, 2560), 127);
  EXPECT_EQ(HistMean(counts, 0), 0);
  std::uint32_t empty[256] = {};
  EXPECT_EQ(HistLowLevel(empty, 0, 100), 0);
  EXPECT_EQ(HistHighLevel(empty, 0, 100), 255);
}

TEST(PhotoNumericHelpers, HistogramMeanSumsInSixtyFourBits) {
  // Twenty million samples at level 255: the weighted sum passes 2^32.
  std::uint32_t counts[256] = {};
  counts[255] = 20000000;
  counts[1] = 20000000;
  // The sum is 20000000 * 255 + 20000000 * 1 = 5120000000, and divided by 40000000 it gives 128. A
  // sum wrapped to 32 bits would give 20.
  EXPECT_EQ(HistMean(counts, 40000000), 128);
}

TEST(PhotoNumericHelpers, ClampAndAbsolute) {
  EXPECT_EQ(ClampByte(-1), 0);
  EXPECT_EQ(ClampByte(0), 0);
  EXPECT_EQ(ClampByte(255), 255);
  EXPECT_EQ(ClampByte(256), 255);
  EXPECT_EQ(ClampByte(100), 100);
  EXPECT_EQ(AbsInt(-7), 7);
  EXPECT_EQ(AbsInt(7), 7);
}

TEST(PhotoNumericHelpers, SplineThroughTheDiagonalIsTheIdentity) {
  std::int32_t x[3] = {0, 192, 255};
  std::int32_t y[3] = {0, 192, 255};
  std::int32_t sigma[3];
  SplineSolve(x, y, sigma, 3);
  EXPECT_EQ(y[1], 192000000);  // scaled in place
  for (int a = 1; a <= 254; ++a) EXPECT_EQ(SplineEval(x, y, sigma, 3, a), a) << a;
}

TEST(PhotoNumericHelpers, SplinePassesItsKnotsAndBendsBetween) {
  std::int32_t x[4] = {0, 64, 192, 255};
  std::int32_t y[4] = {0, 54, 202, 255};
  std::int32_t sigma[4];
  SplineSolve(x, y, sigma, 4);
  // The second derivative is zero at both end knots, as in a natural spline.
  EXPECT_EQ(sigma[0], 0);
  EXPECT_EQ(sigma[3], 0);
  EXPECT_EQ(SplineEval(x, y, sigma, 4, 0), 0);
  EXPECT_NEAR(SplineEval(x, y, sigma, 4, 64), 54, 1);
  EXPECT_NEAR(SplineEval(x, y, sigma, 4, 192), 202, 1);
  EXPECT_NEAR(SplineEval(x, y, sigma, 4, 255), 255, 1);  // callers set both ends themselves
  int previous = 0;
  for (int a = 1; a <= 255; ++a) {  // an S-curve that stays monotonic
    int value = SplineEval(x, y, sigma, 4, a);
    EXPECT_GE(value, previous) << a;
    previous = value;
  }
  EXPECT_LT(SplineEval(x, y, sigma, 4, 40), 40);
  EXPECT_GT(SplineEval(x, y, sigma, 4, 210), 210);
}

TEST(PhotoNumericHelpers, SplineWithOneRaisedKnotFollowsTheThreeKnotRule) {
  // sigma_1 = (s_2 - s_1) / (2 (x_2 - x_0)) for three knots.
  std::int32_t x[3] = {0, 192, 255};
  std::int32_t y[3] = {0, 217, 255};
  std::int32_t sigma[3];
  SplineSolve(x, y, sigma, 3);
  // s1 is 1130208 and s2 is 603174, so sigma_1 is -527034 / 510 = -1033. Since 192 * 1130208 =
  // 216999936 falls just short of 217000000, the knot reads 216.
  std::int32_t s1 = 217000000 / 192;
  std::int32_t s2 = (255000000 - 217000000) / 63;
  EXPECT_EQ(sigma[1], (s2 - s1) / (2 * 255));
  // The truncating division of the slope leaves the knot itself one below.
  EXPECT_EQ(SplineEval(x, y, sigma, 3, 192), 216);
}

}  // namespace
}  // namespace replaycore::photo
