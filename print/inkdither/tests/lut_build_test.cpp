// Rebuilding the colour table: the colour model, ink-space adjustments,
// tetrahedral interpolation, density correction and the grey curve.
#include <gtest/gtest.h>

#include "colour/colour_model.h"
#include "colour/lut_build.h"
#include "kernels/kernels.h"
#include "tests/test_support.h"

namespace inkdither::testdriver {
namespace {

Configuration LutColourConfig() { return StandardConfiguration(KernelId::kColour1Bit); }

// The bytes are copied out of the table inside the session's block, so two grids can be compared
// as plain vectors; data_size covers the whole grid, all channels included.
std::vector<std::uint8_t> LutGridOf(HGLOBAL colour) {
  const CmLut* lut = CmGetLut(colour);
  return std::vector<std::uint8_t>(lut->data, lut->data + lut->data_size);
}

// The expected grid comes straight from the resource bytes, with no rebuild in between. It starts
// at LutGridOffset and holds n * n * n entries of one byte per channel: nine nodes and six
// channels make 729 * 6 = 4374 bytes.
std::vector<std::uint8_t> ParsedGrid(const LutContents& contents) {
  ByteVec r = LutResource(contents);
  const std::size_t n = contents.nodes.size();
  const std::size_t offset = LutGridOffset(contents);
  return std::vector<std::uint8_t>(r.begin() + offset, r.begin() + offset + n * n * n * contents.channels);
}

LutContents SeparationLut() {
  LutContents lut;
  lut.node_colour = SixInkSeparation;
  return lut;
}

// With every adjustment left at the standard configuration's values, the rebuild must give back
// each byte of the resource's grid, for table types 50 and 51 alike; a rounding slip anywhere in
// the rebuild shows here first.
TEST(LutRebuild, ZeroAdjustmentsReproduceTheParsedGrid) {
  for (std::uint8_t type : {50, 51}) {
    Configuration c = LutColourConfig();
    LutContents lut = SeparationLut();
    lut.type = type;
    c.colour[kStandardRow] = LutResource(lut);
    Session s(c);
    ASSERT_EQ(s.SetUpColour(), CM_OK);
    EXPECT_EQ(LutGridOf(s.colour()), ParsedGrid(lut)) << "type " << int(type);
  }
}

TEST(LutRebuild, ToneTableEdges) {
  std::int64_t t[256];
  BuildToneTable(50, 0, t);
  // At brightness 50 the entries below 64 are exactly doubled, so entry 63 is 126. Entry 64 is 129
  // and not 128: the next segment starts with a step of 3, and the checks on both sides pin where
  // it begins.
  for (int i = 0; i < 64; ++i) EXPECT_EQ(t[i], 2 * i) << i;
  EXPECT_EQ(t[64], 129);
  EXPECT_EQ(t[255], 255);
  BuildToneTable(0, -50, t);
  // Contrast -50 squeezes the range around 128, which stays put: 0 becomes 64 and 255 becomes 191
  // (19150 / 100, cut off). The dividend is never negative here, so the division always rounds
  // down.
  for (int i = 0; i < 256; ++i) EXPECT_EQ(t[i], ((i - 128) * 50 + 12800) / 100) << i;
  BuildToneTable(-50, 0, t);
  EXPECT_EQ(t[0], 0);
  // The cubic gives 118000000 / 6553600 = 18 for entry 100. At 255 the same formula would give
  // 298, so entry 255 cannot come straight from it and has its own check, 254.
  EXPECT_EQ(t[100], 118 * 100 * 100 * 100 / 6553600);
  EXPECT_EQ(t[255], 254);
  BuildToneTable(0, 50, t);
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[128], 128);
  EXPECT_EQ(t[255], 255);
  // Both signs, both limits and the smallest steps around 0 are combined. The entries are 64-bit,
  // so an overshoot is seen as it is instead of wrapping into 0 to 255 as a byte would.
  for (int b : {-50, -1, 0, 1, 50})
    for (int c : {-50, -1, 0, 1, 50}) {
      BuildToneTable(b, c, t);
      for (int i = 0; i < 256; ++i) ASSERT_TRUE(t[i] >= 0 && t[i] <= 255) << b << " " << c << " " << i;
    }
}

// A pixel with three equal channels must come out of a saturated model exactly as it comes out of
// the neutral one. The comparison is with the neutral model's output, not with the input, so only
// the effect of saturation is judged.
TEST(LutRebuild, GreyPixelsNeverChangeUnderSaturation) {
  CmParams neutral{};
  HGLOBAL b0 = nullptr, b1 = nullptr;
  CmColourModel *m0 = nullptr, *m1 = nullptr;
  ASSERT_EQ(CreateColourModel(neutral, 1, b0, m0), CM_OK);
  for (int s : {-50, -20, 30, 50}) {
    CmParams saturated{};
    saturated.saturation = s;
    ASSERT_EQ(CreateColourModel(saturated, 1, b1, m1), CM_OK);
    for (int v = 0; v < 256; ++v) {
      std::uint8_t a[3] = {std::uint8_t(v), std::uint8_t(v), std::uint8_t(v)}, b[3];
      std::uint8_t plain[3];
      TransformPixels(*m1, 1, a, b);
      TransformPixels(*m0, 1, a, plain);
      ASSERT_EQ(std::vector<std::uint8_t>(b, b + 3), std::vector<std::uint8_t>(plain, plain + 3)) << s << " " << v;
    }
    // A coloured pixel does move.
    std::uint8_t c[3] = {200, 100, 50}, d[3];
    TransformPixels(*m1, 1, c, d);
    EXPECT_NE(std::vector<std::uint8_t>(c, c + 3), std::vector<std::uint8_t>(d, d + 3)) << s;
    // The next pass makes a new model in b1, so this pass's block is released here, while the
    // neutral b0 serves the whole loop.
    ReleaseBlock(b1);
  }
  ReleaseBlock(b0);
}

// Cases with two faults show the order of the checks, because the code tells which one was met
// first. Layout 4 with kind 1 gives CM_ERR_PARAM3, so the layout is checked before the kind;
// brightness 60 with gamma 99 gives CM_ERR_PARAM, so the ranges are checked before the gamma.
TEST(LutRebuild, ColourModelChecksInOrder) {
  std::int32_t gamma_low = 99, gamma_high = 301, gamma_ok = 300;
  // The gamma record is the four bytes of the integer as they lie in memory. They are copied into
  // the list, so the list does not depend on the variable afterwards.
  auto with_gamma = [](std::int32_t* g) {
    auto list = std::make_shared<KeyedList>();
    list->add(CM_KEY_GAMMA, ByteVec(reinterpret_cast<std::uint8_t*>(g), reinterpret_cast<std::uint8_t*>(g) + 4));
    return list;
  };
  // The cases below hold only what get() returns, so these shared pointers keep the lists alive
  // until the loop is done.
  auto low = with_gamma(&gamma_low), high = with_gamma(&gamma_high), ok = with_gamma(&gamma_ok);
  struct Case {
    const char* what;
    CmParams p;
    std::int32_t layout;
    DWORD code;
  } cases[] = {
      {"layout 4 is not a model layout", CmParams{.colour_model_kind = 1}, 4, CM_ERR_PARAM3},
      {"kind other than 0", CmParams{.colour_model_kind = 1}, 1, CM_ERR_PARAM},
      {"saturation 51", CmParams{.saturation = 51}, 3, CM_ERR_PARAM},
      {"offset -51", CmParams{.offsets = {0, -51, 0}}, 7, CM_ERR_PARAM},
      {"brightness before gamma", CmParams{.brightness = 60, .keyed_list = low->get()}, 2, CM_ERR_PARAM},
      {"gamma 99", CmParams{.keyed_list = low->get()}, 1, CM_ERR_PARAM2},
      {"gamma 301", CmParams{.keyed_list = high->get()}, 1, CM_ERR_PARAM2},
      {"gamma 300 and every field at its edge",
       CmParams{.brightness = -50, .contrast = 50, .saturation = -50, .offsets = {50, -50, 50}, .keyed_list = ok->get()},
       3, CM_OK},
  };
  // A wrong code is recorded without leaving the loop, so the remaining cases still run and the
  // release below is reached after refused and accepted calls alike.
  for (const auto& c : cases) {
    HGLOBAL block = nullptr;
    CmColourModel* model = nullptr;
    EXPECT_EQ(CreateColourModel(c.p, c.layout, block, model), c.code) << c.what;
    ReleaseBlock(block);
  }
}

// A saturation of -45 is within range by itself; the table's own addend of -10 brings it to -55,
// past the limit of -50. The sum therefore has to be checked during the rebuild, when the table is
// known, and not only on the caller's parameters.
TEST(LutRebuild, SaturationAddendBelowRangeFailsTheRebuild) {
  Configuration c = LutColourConfig();
  c.cm.saturation = -45;
  c.cm.variant = 2;
  LutContents lut = SeparationLut();
  lut.saturation_addend = -10;
  c.colour[kStandardRow] = LutResource(lut);
  // Variant field 2 selects variant 4 in the index.
  IndexContents index;
  index.rows.push_back(IndexRow{kStandardRow, kStandardSet, "K1", "P0", 720, 720, "V4", 1, 1});
  // Resource 0 is the index, and its row names kStandardRow, where the table above was stored.
  c.colour[0] = IndexText(index);
  Session s(c);
  EXPECT_EQ(s.SetUpColour(), CM_ERR_PARAM);
}

// Each output channel is linear in one input, so interpolation between nodes must return the input
// itself: a = 5 lies 5/51 of the way from node 0 to node 51 and must give exactly 5. The fourth
// channel falls as the first rises, 250 for that input, which covers negative differences too.
TEST(LutRebuild, InterpolationIsExactOnALinearGrid) {
  LutContents contents;
  contents.nodes = {0, 51, 102, 153, 204, 255};
  contents.channels = 4;
  contents.node_colour = [](int a, int b, int c, std::uint8_t* out) {
    out[0] = std::uint8_t(a);
    out[1] = std::uint8_t(b);
    out[2] = std::uint8_t(c);
    out[3] = std::uint8_t(255 - a);
  };
  Configuration c = LutColourConfig();
  c.colour[kStandardRow] = LutResource(contents);
  Session s(c);
  ASSERT_EQ(s.SetUpColour(), CM_OK);
  const CmLut& lut = *CmGetLut(s.colour());
  // The steps keep the samples off the nodes: multiples of 5 meet one only at 0 and 255, multiples
  // of 7 and 11 only at 0.
  for (int a = 0; a < 256; a += 5)
    for (int b = 0; b < 256; b += 7)
      for (int d = 0; d < 256; d += 11) {
        std::uint8_t out[4];
        InterpolateNode(lut, a, b, d, out);
        ASSERT_EQ(out[0], a);
        ASSERT_EQ(out[1], b);
        ASSERT_EQ(out[2], d);
        ASSERT_EQ(out[3], 255 - a);
      }
}

TEST(LutRebuild, DensityCorrectionBendsEveryGridByte) {
  Configuration c = StandardConfiguration(KernelId::kThreshold1BitColour);
  IndexContents index;
  index.rows.push_back(IndexRow{kStandardRow, 350, "K3", "P0", 720, 720, "V0", 1, 1});
  c.colour[0] = IndexText(index);
  LutContents lut = SeparationLut();
  lut.densities = {250, 120, 0, 0, 0};
  c.colour[kStandardRow] = LutResource(lut);
  Session s(c);
  ASSERT_EQ(s.SetUpColour(), CM_OK);
  const auto parsed = ParsedGrid(lut);
  const auto grid = LutGridOf(s.colour());
  // The loop below indexes both grids with one counter, so their sizes must agree first.
  ASSERT_EQ(grid.size(), parsed.size());
  for (std::size_t i = 0; i < grid.size(); ++i) ASSERT_EQ(grid[i], DensityCorrected(parsed[i], 250, 120)) << i;
  // The loop above takes its expected bytes from DensityCorrected itself. These two fixed values
  // tie that function down: equal densities leave a byte as it was.
  EXPECT_EQ(DensityCorrected(0, 100, 100), 0);
  EXPECT_EQ(DensityCorrected(200, 100, 100), 200);

  // A density below 1 is refused instead of dividing by a non-positive number.
  lut.densities = {0, 100, 0, 0, 0};
  c.colour[kStandardRow] = LutResource(lut);
  Session refused(c);
  EXPECT_EQ(refused.SetUpColour(), CM_ERR_RESOURCE);
}

// The grid byte depends on the first input alone: 0 at node 0, 255 at nodes 200 and 255. Kind 0
// keeps the 0 but gives 254 at 200, although the node there holds 255; kinds 1 and 3 raise the 0
// to 1 and keep 255 at 200.
TEST(LutRebuild, GreyCurveRules) {
  LutContents contents;
  contents.nodes = {0, 200, 255};
  contents.channels = 1;
  contents.node_colour = [](int a, int b, int c, std::uint8_t* out) { out[0] = a >= 200 ? 255 : 0; };
  struct Case {
    std::uint8_t kind;
    int at0, at200, at255;
  } cases[] = {{0, 0, 254, 255}, {1, 1, 255, 255}, {3, 1, 255, 255}};
  for (const auto& k : cases) {
    contents.kind = k.kind;
    Configuration c = LutColourConfig();
    c.colour[kStandardRow] = LutResource(contents);
    Session s(c);
    ASSERT_EQ(s.SetUpColour(), CM_OK);
    const CmLut& lut = *CmGetLut(s.colour());
    EXPECT_EQ(lut.grey_curve[0], k.at0) << "kind " << int(k.kind);
    EXPECT_EQ(lut.grey_curve[200], k.at200) << "kind " << int(k.kind);
    EXPECT_EQ(lut.grey_curve[255], k.at255) << "kind " << int(k.kind);
  }
}

TEST(LutRebuild, GreyDiagonalRampAndReplacements) {
  // Grey input: the ramp replaces the diagonal's last channel.
  {
    Configuration c = StandardConfiguration(KernelId::kGrey1Bit);
    LutContents lut;
    lut.channels = 1;
    lut.node_colour = GreyInk;
    lut.grey_ramp = {0, 10, 20, 30, 40, 50, 60, 70, 80};
    c.colour[kStandardRow] = LutResource(lut);
    Session s(c);
    ASSERT_EQ(s.SetUpColour(), CM_OK);
    const CmLut& l = *CmGetLut(s.colour());
    EXPECT_EQ(l.grey_axis, 0u);
    // With nine nodes an axis, node (j, j, j) is entry j * 81 + j * 9 + j = j * 91. For j = 2 that
    // is entry 182, which must hold the ramp's 20.
    for (std::uint32_t j = 0; j < 9; ++j) EXPECT_EQ(l.data[j * (9 * 10 + 1)], j * 10) << j;
  }
  // Colour input with variant field 2: the diagonal takes the replacement values.
  {
    Configuration c = LutColourConfig();
    c.cm.variant = 2;
    IndexContents index;
    index.rows.push_back(IndexRow{kStandardRow, kStandardSet, "K1", "P0", 720, 720, "V4", 1, 1});
    c.colour[0] = IndexText(index);
    LutContents lut = SeparationLut();
    // The 54 values run from 0 to 159, so each fits a byte and no two are equal; a swapped node or
    // channel cannot go unnoticed.
    for (int i = 0; i < 9 * 6; ++i) lut.replacements.push_back(static_cast<std::uint8_t>(i * 3));
    c.colour[kStandardRow] = LutResource(lut);
    Session s(c);
    ASSERT_EQ(s.SetUpColour(), CM_OK);
    const CmLut& l = *CmGetLut(s.colour());
    EXPECT_EQ(l.grey_axis, 1u);
    // Six bytes an entry put channel m of diagonal node j at j * 546 + m: node 2, channel 1 is
    // byte 1093 and must hold (12 + 1) * 3 = 39.
    for (std::uint32_t j = 0; j < 9; ++j)
      for (int m = 0; m < 6; ++m) EXPECT_EQ(l.data[j * (9 * 10 + 1) * 6 + m], (j * 6 + m) * 3) << j << " " << m;
  }
}

TEST(InkSpaceAdjustments, Rules) {
  // The percentages work on differences between inks. X = 200 leads 100 by 100 and loses 50% of
  // it. For 20, 120, 100 the pair Y and Z exceeds X by 80 in common: 50% takes 40 from both, while
  // a hue shift of 10% takes 8 from one of them, the sign choosing which.
  struct Case {
    const char* what;
    std::function<void(std::int32_t&, std::int32_t&, std::int32_t&)> fn;
    std::int32_t in[3], out[3];
  } cases[] = {
      {"dominant X loses half its lead",
       [](auto& x, auto& y, auto& z) { const std::uint8_t p[3] = {50, 0, 0}; ReduceDominantInk(x, y, z, p); },
       {200, 100, 50}, {150, 100, 50}},
      {"a tie changes nothing",
       [](auto& x, auto& y, auto& z) { const std::uint8_t p[3] = {50, 50, 50}; ReduceDominantInk(x, y, z, p); },
       {200, 200, 50}, {200, 200, 50}},
      {"dominant ink never below 0",
       [](auto& x, auto& y, auto& z) { const std::uint8_t p[3] = {0, 0, 255}; ReduceDominantInk(x, y, z, p); },
       {0, 10, 200}, {0, 10, 0}},
      {"secondary pair over the smallest X",
       [](auto& x, auto& y, auto& z) { const std::int8_t p[3] = {50, 0, 0}; ReduceSecondaryPair(x, y, z, p); },
       {20, 120, 100}, {20, 80, 60}},
      {"hue shift, positive percentage takes from Y",
       [](auto& x, auto& y, auto& z) { const std::int8_t p[3] = {10, 0, 0}; ShiftHue(x, y, z, p); },
       {20, 120, 100}, {20, 112, 100}},
      {"hue shift, negative percentage moves Z",
       [](auto& x, auto& y, auto& z) { const std::int8_t p[3] = {-10, 0, 0}; ShiftHue(x, y, z, p); },
       {20, 120, 100}, {20, 120, 92}},
      {"grey component through the table",
       [](auto& x, auto& y, auto& z) {
         std::uint8_t t[256];
         for (int i = 0; i < 256; ++i) t[i] = static_cast<std::uint8_t>(i / 2);
         // The smallest amount, 40, is the grey part; the table maps it to 20, and the difference
         // of 20 is taken from all three inks.
         MapGreyComponent(x, y, z, t);
       },
       {100, 60, 40}, {80, 40, 20}},
      {"grey component of equal amounts",
       [](auto& x, auto& y, auto& z) {
         std::uint8_t t[256];
         for (int i = 0; i < 256; ++i) t[i] = static_cast<std::uint8_t>(i / 2);
         MapGreyComponent(x, y, z, t);
       },
       {100, 100, 100}, {50, 50, 50}},
  };
  for (const auto& c : cases) {
    // The functions change their arguments in place, so each works on copies of the case's inputs.
    std::int32_t x = c.in[0], y = c.in[1], z = c.in[2];
    c.fn(x, y, z);
    EXPECT_EQ(x, c.out[0]) << c.what;
    EXPECT_EQ(y, c.out[1]) << c.what;
    EXPECT_EQ(z, c.out[2]) << c.what;
  }
}

}  // namespace
}  // namespace inkdither::testdriver
