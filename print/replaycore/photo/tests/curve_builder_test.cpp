// The correction tables built from analysis results set by hand.
#include "curve_builder.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>
#include <random>

#include "analysis_results.h"
#include "common/intlog/intlog.h"
#include "numeric_helpers.h"
#include "parameter_check.h"
#include "photo_test_support.h"
#include "platform/memory.h"

namespace replaycore::photo {
namespace {

// Results of a photograph whose levels need no stretch: gain 1 (256),
// offset 0, balanced bright means, a wide spread and moderate detail.
struct Inputs {
  // Entries that the constructor does not set stay 0, among them the offsets, the mean saturation
  // and the skin, sky and green means.
  std::array<std::int32_t, kAnalysisCount> results{};
  PexModeRecord mode{};
  PexPresets presets{};
  std::int32_t width = 1000, height = 1000;

  explicit Inputs(std::int32_t scene = 1, std::int32_t colour_type = 0) {
    // The order matters: the presets are derived from the mode, so the flags have to be in place
    // before DerivePresets reads it.
    mode = DeriveModeRecord(testing::Params(scene, -1, 0, 0, colour_type));
    mode.flags = kFlagsAll;
    presets = DerivePresets(mode);
    // In each group of four, entry 0 is luminance and entries 1 to 3 are red, green and blue. The
    // curve tables use the same order.
    for (int c = 0; c < 4; ++c) {
      results[kResultGain + c] = 256;
      results[kResultBrightMean + c] = 128;
    }
    results[kResultSpread] = 100;
    results[kResultSubject] = 128;
    results[kResultDetailLevel] = 20;
    results[kResultDetailRatio] = 50;
  }
};

// Holds what one build produced and releases its tables when it goes out of scope, even after a
// failed build. Pass it by reference, because a copy would hold the same handles and release them
// again. The result has no value until Build has run.
struct Built {
  CurveBuildResult result;
  PexCurveTables curves{};
  PexPresets presets{};
  std::array<std::int32_t, kAnalysisCount> results{};
  ~Built() { ReleaseCurveTables(curves); }
  // Reads through the table pointers, so it may be called only after a build that succeeded.
  int Base(int channel, int level) const { return curves.tables[kBaseCurves][channel][level]; }
  int At(CurveSet set, int channel, int level) const { return curves.tables[set][channel][level]; }
};

// The table a spline through (0, 0), the inner knots and (255, 255) makes of
// the identity.
std::array<int, 256> SplineTable(std::vector<std::pair<std::int32_t, std::int32_t>> inner) {
  // There is room for four knots, the two ends included, so a caller may pass at most two inner
  // knots, with x rising.
  std::int32_t x[4] = {0}, y[4] = {0}, sigma[4];
  int n = 1;
  for (auto [kx, ky] : inner) {
    x[n] = kx;
    y[n] = ky;
    ++n;
  }
  x[n] = 255;
  y[n] = 255;
  ++n;
  SplineSolve(x, y, sigma, n);
  std::array<int, 256> table;
  // The ends are written directly rather than evaluated, so they stay exactly 0 and 255. The
  // levels between are clamped, because a spline may swing outside the byte range.
  table[0] = 0;
  table[255] = 255;
  for (int j = 1; j < 255; ++j) table[j] = ClampByte(SplineEval(x, y, sigma, n, j));
  return table;
}

// The inputs are taken by value because BuildCurveTables changes presets and results in place. The
// changed copies go to the caller through Built, and the caller's own inputs stay as they were and
// can be used for another build.
void Build(Inputs in, Built& out) {
  out.result = BuildCurveTables(in.width, in.height, in.results.data(), out.curves, in.mode, in.presets);
  out.presets = in.presets;
  out.results = in.results;
}

TEST(PhotoCurveBuilder, GammaFollowsTheSubjectBrightness) {
  // The rows for scene 1 agree with 100 * sqrt(subject / 128): 72 gives 75 and 32 gives 50.
  // Subject 10 would give about 28 but stops at 50, and 200 stays at 100. The scene shifts the
  // result, as subject 72 gives only 63 in scene 0.
  struct Case {
    std::int32_t scene, subject, gamma;
  } cases[] = {
      {1, 72, 75}, {0, 72, 63}, {1, 32, 50}, {1, 10, 50}, {1, 128, 100}, {1, 200, 100},
      {4, 200, 150}, {2, 127, 118},
      {1, -10, 50},  // a negative brightness counts as 0, never as a huge unsigned value
  };
  for (const Case& c : cases) {
    Inputs in(c.scene);
    in.results[kResultSubject] = c.subject;
    Built b;
    Build(in, b);
    ASSERT_EQ(b.result, CurveBuildResult::kBuilt);
    EXPECT_EQ(b.presets.gamma_percent, c.gamma) << "scene " << c.scene << ", subject " << c.subject;
  }
}

TEST(PhotoCurveBuilder, LevelsAndGammaMakeTheBaseCurves) {
  Inputs in;
  in.mode.flags = 0;  // no balance, no contrast
  // Only red gets a gain, 320 / 256 = 1.25, and an offset, so table 0 must remain the identity.
  in.results[kResultGain + 1] = 320;
  in.results[kResultOffset + 1] = 20;
  Built b;
  Build(in, b);
  ASSERT_EQ(b.result, CurveBuildResult::kBuilt);
  for (int j = 0; j < 256; ++j) EXPECT_EQ(b.Base(0, j), j);
  // Level 1 becomes 1 - 20 and is held at 0. Level 254 becomes 317 - 20 = 297 and is held at 255.
  EXPECT_EQ(b.Base(1, 1), 0);
  EXPECT_EQ(b.Base(1, 100), 105);  // (100 x 320 >> 8) - 20
  EXPECT_EQ(b.Base(1, 254), 255);

  in.results[kResultSubject] = 32;  // gamma 50: the power table of exponent 0.5
  Built dark;
  Build(in, dark);
  std::uint8_t power[256];
  intlog::PowerCurveTable(1024, power);
  // Luminance still has gain 256 and offset 0, so its table is the power curve alone. Levels 0 and
  // 255 are left out because the builder fixes them itself.
  for (int j = 1; j < 255; ++j) EXPECT_EQ(dark.Base(0, j), power[j]) << j;
}

TEST(PhotoCurveBuilder, ColourBalanceAtTheUpperKnot) {
  struct Case {
    const char* what;
    std::int32_t scene;
    // The balance factor counts tenths. With factor 5, red is 50 below luminance and rises by 25,
    // while green is 100 below but counts as 64 and rises by 32. With factor 2 the same limit
    // gives 12 for green. Downward there is no such limit: blue, 100 above, falls by 50 or by 20.
    std::int32_t balance_strength;
    // 7 sets all three low bits, and 5 lacks the bit of value 2, which switches the balance off.
    // Sepia keeps its fixed shifts of 25 up for red and 25 down for blue even with flags 0.
    std::int32_t flags;
    std::array<std::int32_t, 3> bright;  // red, green, blue mapped means (luminance 150)
    std::array<std::int32_t, 4> knot;    // the curves' value at 192
  } cases[] = {
      {"sepia, whatever the balance factor", 3, 5, 7, {100, 50, 250}, {192, 217, 192, 167}},
      {"sepia without the contrast flag", 3, 0, 0, {150, 150, 150}, {192, 217, 192, 167}},
      {"monochrome scene 4", 4, 5, 7, {100, 50, 250}, {192, 192, 192, 192}},
      {"colour cast: half the difference, at most 32 up", 1, 5, 7, {100, 50, 250}, {192, 217, 224, 142}},
      {"a weaker balance factor", 1, 2, 7, {100, 50, 250}, {192, 202, 204, 172}},
      {"no contrast flag: no balance", 1, 5, 5, {100, 50, 250}, {192, 192, 192, 192}},
  };
  for (const Case& c : cases) {
    Inputs in(c.scene);
    in.mode.flags = c.flags;
    in.presets.balance_strength = c.balance_strength;
    in.presets.gamma_percent = 100;  // no power curve before the balance
    in.results[kResultBrightMean] = 150;
    for (int i = 0; i < 3; ++i) in.results[kResultBrightMean + 1 + i] = c.bright[i];
    Built b;
    Build(in, b);
    ASSERT_EQ(b.result, CurveBuildResult::kBuilt) << c.what;
    for (int channel = 0; channel < 4; ++channel) {
      // A knot of 192 at 192 lies on the straight line, so the expected table is then the
      // identity.
      std::array<int, 256> expected = SplineTable({{192, c.knot[channel]}});
      for (int j = 0; j < 256; ++j)
        ASSERT_EQ(b.Base(channel, j), expected[j]) << c.what << ", table " << channel << "[" << j << "]";
      // Checks the knot without relying on SplineTable's curve. One step of difference is allowed
      // for rounding in the integer spline.
      EXPECT_NEAR(b.Base(channel, 192), c.knot[channel], 1) << c.what;
    }
  }
}

TEST(PhotoCurveBuilder, ContrastOnlyForANarrowSpread) {
  struct Case {
    std::int32_t spread;
    // The lift agrees with the whole part of sqrt(80 - spread): 79 gives 1, 44 gives 6 and 0 gives
    // 8. From 80 upwards there is none.
    std::int32_t lift;
  } cases[] = {{80, 0}, {200, 0}, {79, 1}, {0, 8}, {44, 6}};
  for (const Case& c : cases) {
    Inputs in;
    in.results[kResultSpread] = c.spread;
    Built b;
    Build(in, b);
    ASSERT_EQ(b.result, CurveBuildResult::kBuilt);
    // The lower knot drops by as much as the upper one rises, which steepens the middle: spread 44
    // puts the knots at 64, 58 and 192, 198.
    std::array<int, 256> expected = c.lift == 0 ? SplineTable({{192, 192}})
                                                : SplineTable({{64, 64 - c.lift}, {192, 192 + c.lift}});
    for (int channel = 0; channel < 4; ++channel) {
      for (int j = 0; j < 256; ++j) ASSERT_EQ(b.Base(channel, j), expected[j]) << "spread " << c.spread << " at " << j;
    }
  }
}

TEST(PhotoCurveBuilder, MemoryColourSets) {
  // Colour type 7 asks for the skin, sky and green sets together. Type 4 below is enough for skin,
  // and type 0 asks for none.
  Inputs in(1, 7);
  const std::int32_t skin[4] = {180, 200, 160, 140};
  const std::int32_t sky[4] = {150, 100, 150, 220};
  const std::int32_t green[4] = {100, 50, 150, 40};
  for (int c = 0; c < 4; ++c) {
    in.results[kResultSkinMeans + c] = skin[c];
    in.results[kResultSkyMeans + c] = sky[c];
    in.results[kResultGreenMeans + c] = green[c];
  }
  Built b;
  Build(in, b);
  ASSERT_EQ(b.result, CurveBuildResult::kBuilt);
  // The base curves are the identity here, so each table is its spline.
  const std::int32_t skin_offsets[4] = {22, 15, 15, 22};
  const std::int32_t sky_offsets[4] = {-51, -17, -23, -18};
  const std::int32_t green_offsets[4] = {42, -10, 8, -4};
  for (int c = 0; c < 4; ++c) {
    std::array<int, 256> skin_table = SplineTable({{192, 192 + skin_offsets[c]}});
    std::array<int, 256> sky_table = SplineTable({{192, 192 + sky_offsets[c]}});
    std::array<int, 256> green_table = SplineTable({{64, 64 + green_offsets[c]}});
    for (int j = 0; j < 256; ++j) {
      ASSERT_EQ(b.At(kSkinCurves, c, j), skin_table[j]) << c << "[" << j << "]";
      ASSERT_EQ(b.At(kSkyCurves, c, j), sky_table[j]) << c << "[" << j << "]";
      ASSERT_EQ(b.At(kGreenCurves, c, j), green_table[j]) << c << "[" << j << "]";
    }
  }

  // Skin colour offsets are limited to 32; the luminance offset is not.
  Inputs far(1, 4);
  for (int c = 0; c < 4; ++c) far.results[kResultSkinMeans + c] = 0;
  Built limited;
  Build(far, limited);
  // A mean of 0 gives the full offset of 202, so the knot's value is 394. That is beyond a byte,
  // and only the clamp in the table brings such levels back to 255.
  EXPECT_EQ(limited.At(kSkinCurves, 0, 100), SplineTable({{192, 192 + 202}})[100]);
  for (int c = 1; c < 4; ++c) {
    std::array<int, 256> expected = SplineTable({{192, 224}});
    for (int j = 0; j < 256; ++j) ASSERT_EQ(limited.At(kSkinCurves, c, j), expected[j]) << c << "[" << j << "]";
  }

  Inputs none(1, 0);
  Built plain;
  Build(none, plain);
  // The tables of unrequested sets can still be read and hold zeros throughout. A 0 at level 255
  // shows that no curve was built there, since a built one ends at 255.
  for (CurveSet set : {kGreenCurves, kSkinCurves, kSkyCurves}) {
    for (int c = 0; c < 4; ++c) {
      for (int j = 0; j < 256; ++j) ASSERT_EQ(plain.At(set, c, j), 0) << "set " << set << " was built";
    }
  }
}

TEST(PhotoCurveBuilder, SaturationAmount) {
  struct Case {
    std::int32_t scene, gain, mean_saturation;
    // The mean is scaled by the luminance gain before it is judged: 60 * 320 / 256 = 75 gets an
    // amount of 71, although 60 unscaled would lie below the lower bound. That bound is between
    // 63, which gives 0, and 64, which gives 81.
    std::int32_t amount, scaled;
  } cases[] = {
      {1, 256, 50, 0, 50},   {1, 256, 63, 0, 63},   {1, 256, 100, 51, 100}, {1, 256, 64, 81, 64},
      {2, 256, 64, 107, 64}, {1, 256, 200, 0, 200}, {1, 320, 60, 71, 75},   {0, 256, 128, 0, 128},
  };
  for (const Case& c : cases) {
    Inputs in(c.scene);
    in.results[kResultGain] = c.gain;
    in.results[kResultSaturation] = c.mean_saturation;
    Built b;
    Build(in, b);
    ASSERT_EQ(b.result, CurveBuildResult::kBuilt);
    EXPECT_EQ(b.curves.saturation_amount, c.amount) << c.scene << "/" << c.mean_saturation;
    // The builder writes the scaled mean back into the results, so later readers see the value
    // after the gain.
    EXPECT_EQ(b.results[kResultSaturation], c.scaled);
  }
  Inputs strong(1);
  strong.presets.saturation_target = 255;
  strong.results[kResultSaturation] = 64;
  Built capped;
  Build(strong, capped);
  // A target of 255 against a mean of 64 asks for a very strong change, and the amount stops at
  // 128.
  EXPECT_EQ(capped.curves.saturation_amount, 128);
}

TEST(PhotoCurveBuilder, SharpeningAmountAndThreshold) {
  struct Case {
    const char* what;
    // The amount stays between 128 and 512. A detail ratio of 0 takes the lower limit at once,
    // with threshold 20, or 0 in scene 4. Otherwise the photograph's size counts too: the same
    // detail gives 512 at 1000 x 1000 and 128 at 100 x 80.
    std::int32_t scene, level, ratio, width, height, amount_factor;
    std::int32_t amount, threshold;
  } cases[] = {
      {"detail ratio 0, scene 1", 1, 20, 0, 1000, 1000, 5, 128, 20},
      {"detail ratio 0, scene 0", 0, 20, 0, 1000, 1000, 5, 128, 20},
      {"detail ratio 0, scene 3", 3, 20, 0, 1000, 1000, 5, 128, 20},
      {"detail ratio 0, scene 4", 4, 20, 0, 1000, 1000, 5, 128, 0},
      {"a large photograph: the upper limit", 1, 20, 50, 1000, 1000, 5, 512, 2},
      {"a small photograph: the lower limit", 1, 20, 50, 100, 80, 5, 128, 2},
      {"between the limits", 1, 200, 10, 3000, 2000, 3, 153, 10},
  };
  for (const Case& c : cases) {
    Inputs in(c.scene);
    in.width = c.width;
    in.height = c.height;
    in.presets.sharpen_amount_factor = c.amount_factor;
    in.results[kResultDetailLevel] = c.level;
    in.results[kResultDetailRatio] = c.ratio;
    Built b;
    Build(in, b);
    ASSERT_EQ(b.result, CurveBuildResult::kBuilt) << c.what;
    EXPECT_EQ(b.curves.sharpen_amount, c.amount) << c.what;
    EXPECT_EQ(b.curves.sharpen_threshold, c.threshold) << c.what;
  }
}

TEST(PhotoCurveBuilder, NoDetailLevelFailsWithoutTables) {
  // Counted before the first build. The handles checked in the loop show that nothing is left in
  // the struct, and the equal count at the end shows that nothing was allocated and then lost.
  std::size_t live = platform::LiveAllocationCount();
  for (std::int32_t level : {0, -3}) {
    Inputs in;
    in.results[kResultDetailLevel] = level;
    Built b;
    Build(in, b);
    EXPECT_EQ(b.result, CurveBuildResult::kNoDetail);
    for (auto& set : b.curves.handles) {
      for (HGLOBAL handle : set) EXPECT_EQ(handle, nullptr);
    }
  }
  EXPECT_EQ(platform::LiveAllocationCount(), live);
}

TEST(PhotoCurveBuilder, TableEndsStayBlackAndWhite) {
  // The fixed seed makes every run draw the same values, so a round number in a failure message
  // can be reproduced.
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    // Scenes run from -1 to 4. The cast comes before the subtraction so that -1 is formed in
    // signed arithmetic.
    Inputs in(static_cast<std::int32_t>(random() % 6) - 1, 7);
    for (int c = 0; c < 4; ++c) {
      // Gains run from 200 to 320 and offsets from 0 to 59, so levels are pushed past both ends of
      // the byte range before the ends are checked.
      in.results[kResultGain + c] = 200 + static_cast<std::int32_t>(random() % 121);
      in.results[kResultOffset + c] = static_cast<std::int32_t>(random() % 60);
      in.results[kResultBrightMean + c] = static_cast<std::int32_t>(random() % 256);
      in.results[kResultSkinMeans + c] = static_cast<std::int32_t>(random() % 256);
      in.results[kResultSkyMeans + c] = static_cast<std::int32_t>(random() % 256);
      in.results[kResultGreenMeans + c] = static_cast<std::int32_t>(random() % 256);
    }
    in.results[kResultSpread] = static_cast<std::int32_t>(random() % 120);
    // Subjects run from -20 to 279, beyond a byte on both sides. The spread above runs from 0 to
    // 119, so rounds fall with and without the contrast lift.
    in.results[kResultSubject] = static_cast<std::int32_t>(random() % 300) - 20;
    Built b;
    Build(in, b);
    ASSERT_EQ(b.result, CurveBuildResult::kBuilt);
    for (int set = 0; set < 4; ++set) {
      // Sets that were not requested hold 0 at level 255 and would fail the check below. The
      // derived mode is asked, because DeriveModeRecord decides which colour type the request ends
      // up with.
      if (set != kBaseCurves && (in.mode.colour_type == 0)) continue;
      for (int c = 0; c < 4; ++c) {
        ASSERT_EQ(b.curves.tables[set][c][0], 0) << "round " << round << " set " << set << " table " << c;
        ASSERT_EQ(b.curves.tables[set][c][255], 255) << "round " << round << " set " << set << " table " << c;
      }
    }
  }
}

}  // namespace
}  // namespace replaycore::photo
