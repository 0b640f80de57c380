// The enlargement weight tables against weights computed here from the
// interpolation kernels.
#include "weight_tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine_record.h"
#include "pex_engine.h"
#include "photo_test_support.h"

namespace replaycore::photo {
namespace {

using testing::DataLibrary;
using testing::Params;

// The cubic-convolution kernel with parameter a.
double Cubic(double x, double a) {
  // The weights are symmetric about zero, so only the distance matters. With a = -1.5 the s = 2
  // distances 0.5 and 1.5 give 0.6875 and -0.1875, hence 704 and -192 after scaling by 1024, and
  // the four taps add up to 2 x (704 - 192) = 1024.
  x = std::fabs(x);
  if (x <= 1) return (a + 2) * x * x * x - (a + 3) * x * x + 1;
  if (x < 2) return a * x * x * x - 5 * a * x * x + 8 * a * x - 4 * a;
  return 0;
}

double Linear(double x) { return std::fabs(x) < 1 ? 1 - std::fabs(x) : 0; }

// Tap distances of each table of a set, in table order.
std::vector<double> TapDistances(int s) {
  switch (s) {
    case 2: return {1.5, 0.5};
    case 3: return {1 + 1.0 / 3, 1.0 / 3, 2.0 / 3, 2 - 1.0 / 3};
    default: return {1.25, 0.25, 0.75, 1.75, 1.5, 0.5};
  }
}

// The kernel parameter of a sharp set by scale and level 0, 5, 10.
double SharpParameter(int s, int level) {
  static const double a[3][3] = {{-1.5, -2, -3}, {-1, -1.5, -2}, {-0.5, -1, -1.5}};
  // Valid only for s of 2 to 4 and a level of 0, 5 or 10; level / 5 turns these into columns 0, 1
  // and 2.
  return a[s - 2][level / 5];
}

std::vector<std::int32_t> ExpectedWeights(int s, bool sharp, int level) {
  std::vector<std::int32_t> weights;
  for (double x : TapDistances(s)) {
    // Sharp weights are rounded and plain ones truncated. At distance 2/3 the plain weight is
    // 341.33 and at 1/3 it is 682.67, so the tables hold 341 and 682.
    if (sharp) weights.push_back(static_cast<std::int32_t>(std::lround(1024 * Cubic(x, SharpParameter(s, level)))));
    else weights.push_back(static_cast<std::int32_t>(1024 * Linear(x)));
  }
  return weights;
}

// The tables of each tap by phase.
std::vector<std::vector<int>> PhaseTaps(int s) {
  switch (s) {
    case 2: return {{0, 1, 1, 0}};
    case 3: return {{0, 1, 2, 3}, {3, 2, 1, 0}};
    // The outer phases use the same four tables in opposite order because their tap distances
    // mirror each other; the middle phase is symmetric and needs two tables for its four taps.
    default: return {{0, 1, 2, 3}, {4, 5, 5, 4}, {3, 2, 1, 0}};
  }
}

TEST(PhotoWeightTables, EntriesAreLevelTimesKernelWeight) {
  DataLibrary library;
  struct Case {
    const char* what;
    PexParams params;
    int correction;
    bool sharp;
    int level;
  } cases[] = {
      {"sharpening level 0", Params(1, 0, 0, 0, 0), 1, true, 0},
      {"sharpening level 5", Params(1, 0, 5, 0, 0), 1, true, 5},
      {"sharpening level 10", Params(1, 0, 10, 0, 0), 1, true, 10},
      {"no effect", Params(1, -1, 10, 0, 0), 1, false, 0},
      {"soft glow", Params(1, 1, 10, 0, 0), 1, false, 0},
      {"correction off", Params(1, 0, 10, 0, 0), 0, false, 0},
  };
  for (const Case& c : cases) {
    PexEngine* engine = nullptr;
    ASSERT_EQ(PexCreate(c.correction, 1, &c.params, &engine, library.module()), 0) << c.what;
    for (int s = 2; s <= 4; ++s) {
      const std::int32_t* tables = nullptr;
      ASSERT_EQ(PexRequestWeightSet(engine, s, &tables), 0);
      std::vector<std::int32_t> w = ExpectedWeights(s, c.sharp, c.level);
      ASSERT_EQ(static_cast<int>(w.size()), WeightTableCount(s));
      for (std::size_t t = 0; t < w.size(); ++t) {
        for (int v = 0; v < 256; ++v) {
          // Table t occupies entries t x 256 to t x 256 + 255, one product for each byte value v.
          ASSERT_EQ(tables[t * 256 + v], v * w[t]) << c.what << ", s = " << s << ", table " << t << ", v = " << v;
        }
      }
      // Rounding the thirds loses one unit in every case but the sharpest: level 0 gives -152 +
      // 834 + 417 - 76 = 1023, while level 10 gives -303 + 910 + 569 - 152 = 1024.
      bool short_by_one = s == 3 && !(c.sharp && c.level == 10);
      for (const std::vector<int>& taps : PhaseTaps(s)) {
        std::int32_t sum = 0;
        // Entry 1 of a table is the tap weight itself, so this adds up the weights of one phase.
        for (int t : taps) sum += tables[t * 256 + 1];
        EXPECT_EQ(sum, short_by_one ? 1023 : 1024) << c.what << ", s = " << s;
      }
    }
    EXPECT_EQ(PexDestroy(engine), 0);
  }
}

TEST(PhotoWeightTables, PlainThirdsAreTruncated) {
  EXPECT_EQ(TapWeights(3, false, 0)[1], 682);
  EXPECT_EQ(TapWeights(3, false, 0)[2], 341);
  // This compares pointers, so the unknown level must yield the very same array and not merely
  // equal values.
  EXPECT_EQ(TapWeights(3, true, 7), TapWeights(3, false, 0)) << "an unknown level takes the plain weights";
  EXPECT_EQ(TapWeights(5, false, 0), nullptr);
}

}  // namespace
}  // namespace replaycore::photo
