/*
 * Checks the tables and conversions that link recorded units at a source resolution to pixels at a
 * target resolution. An axis holds one inch in two tables, unit to pixel and pixel to unit, and
 * positions past the first inch are reached by adding whole inches. A unit that no pixel samples
 * carries a mark in its entry and makes the sampling lookups return -1. A grid joins two such
 * axes, so width and height scale independently.
 */
#include <gtest/gtest.h>

#include "resample/sample_map.h"

namespace bandrast {
namespace {

constexpr std::uint32_t kMark = SampleAxis::kNotSampled;

// Reads the entry as unsigned so that the mark bit can be tested and combined without sign
// trouble.
std::uint32_t Entry(const SampleAxis& axis, int unit) {
  return static_cast<std::uint32_t>(axis.unit_to_pixel()[static_cast<std::size_t>(unit)]);
}

TEST(SampleMap, SevenTwentyToOneTwentySamplesEverySixthUnit) {
  const SampleAxis axis(720, 120);
  for (int pixel = 0; pixel < 120; ++pixel) {
    ASSERT_EQ(Entry(axis, 6 * pixel), static_cast<std::uint32_t>(pixel)) << pixel;
    ASSERT_EQ(axis.pixel_to_unit()[static_cast<std::size_t>(pixel)], 6 * pixel);
  }
  EXPECT_EQ(Entry(axis, 7), kMark | 1);  // not sampled; the sample below it is pixel 1
  // 726 is one inch of 720 units plus unit 6, which gives 120 + 1. Unit 7 of that inch is not
  // sampled, and -6 is refused for being negative although it is a multiple of 6.
  EXPECT_EQ(axis.SampleTarget(726), 121);
  EXPECT_EQ(axis.SampleTarget(727), -1);
  EXPECT_EQ(axis.SampleTarget(-6), -1);
  EXPECT_EQ(axis.TableTarget(726), 121);
  EXPECT_EQ(axis.TableTarget(727), -1);
}

TEST(SampleMap, WorkedResolutionPairs) {
  struct Case {
    const char* what;
    WORD source, target;
    LONG value, to_target, to_source, sample_target;
  };
  // In the second row the two -1 results differ in meaning: to_target is the rounded position of
  // -5 * 100 / 720, or -0.69, while sample_target says that nothing is sampled. In the last row 41
  // * 2.5 is 102.5, which rounds up to 103.
  const std::vector<Case> cases = {
      {"equal resolutions are the identity", 360, 360, 1234, 1234, 1234, 1234},
      {"720 to 100 rounds negatives away from zero", 720, 100, -5, -1, -36, -1},
      {"720 to 100 maps unit 36 to pixel 5", 720, 100, 36, 5, 259, 5},
      {"720 to 100: unit 37 is not a sample unit", 720, 100, 37, 5, 266, -1},
      {"an enlarging pair samples every unit", 100, 250, 41, 103, 16, 103},
  };
  for (const Case& c : cases) {
    const SampleAxis axis(c.source, c.target);
    EXPECT_EQ(axis.ToTarget(c.value), c.to_target) << c.what;
    EXPECT_EQ(axis.ToSource(c.value), c.to_source) << c.what;
    EXPECT_EQ(axis.SampleTarget(c.value), c.sample_target) << c.what;
  }
  const SampleAxis axis(720, 100);
  // These are multiples of 7.2 rounded to the nearest unit, for example 21.6 to 22 and 43.2 to 43.
  const std::vector<std::int32_t> first(axis.pixel_to_unit().begin(), axis.pixel_to_unit().begin() + 8);
  EXPECT_EQ(first, (std::vector<std::int32_t>{0, 7, 14, 22, 29, 36, 43, 50}));
  EXPECT_EQ(SampleGrid(720, 720, 100, 100).ScaledSize(1000, 720).cx, 139);
}

// More than twice the source resolution: the last pixels of each inch round to
// unit 0 of the next inch; the table still holds exactly one inch of units and
// every unit is sampled by a pixel at or before its own position.
TEST(SampleMap, TargetsAboveTwiceTheSourceStayInsideTheTable) {
  for (WORD source : {1, 3, 100, 360, 720}) {
    for (int factor : {3, 4, 7, 10}) {
      const WORD target = static_cast<WORD>(source * factor + 1);
      const SampleAxis axis(source, target);
      ASSERT_EQ(axis.unit_to_pixel().size(), source);
      for (int unit = 0; unit < source; ++unit) {
        const std::uint32_t entry = Entry(axis, unit);
        ASSERT_EQ(entry & kMark, 0u) << source << " -> " << target << " unit " << unit;
        ASSERT_LT(entry, target);
        // Two inches on, the lookup must still agree with plain rounding, because no unit is
        // skipped at these ratios.
        ASSERT_EQ(axis.SampleTarget(unit + 2 * source), axis.ToTarget(unit + 2 * source));
      }
      for (int pixel = 0; pixel < target; ++pixel) {
        // Equality is allowed: from 1 to 4 dpi, pixel 3 lies at 0.75 and rounds to 1, the first
        // unit of the next inch.
        ASSERT_LE(axis.pixel_to_unit()[static_cast<std::size_t>(pixel)], source);
      }
    }
  }
}

// A sheet recorded at 1440 x 720 dpi scales each axis by its own ratio.
TEST(SampleMap, HorizontalAndVerticalResolutionsAreSeparate) {
  const SampleGrid grid(1440, 720, 120, 120);
  const SIZE size = grid.ScaledSize(1440 * 8, 720 * 11);
  EXPECT_EQ(size.cx, 960);
  EXPECT_EQ(size.cy, 1320);
  EXPECT_EQ(grid.horizontal.SampleTarget(12), 1);
  EXPECT_EQ(grid.horizontal.SampleTarget(6), -1);
  EXPECT_EQ(grid.vertical.SampleTarget(6), 1);
  // Across, one pixel is 12 units, so 960 becomes 11520; down it is 6, so 100 and 200 become 600
  // and 1200.
  const RECT band = grid.ToSource(RECT{0, 100, 960, 200});
  EXPECT_EQ(band.right, 1440 * 8);
  EXPECT_EQ(band.top, 600);
  EXPECT_EQ(band.bottom, 1200);
}

TEST(SampleMap, ZeroResolutionSamplesNothing) {
  const SampleAxis axis(0, 120);
  EXPECT_EQ(axis.SampleTarget(5), -1);
  EXPECT_EQ(axis.TableTarget(5), -1);
  // Here -1 means refusal, although for a usable axis ToTarget can return it as a real position.
  EXPECT_EQ(axis.ToTarget(5), -1);
}

}  // namespace
}  // namespace bandrast
