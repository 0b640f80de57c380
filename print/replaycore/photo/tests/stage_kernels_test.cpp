// The stage kernels on hand-made lines: flat fields, and the behaviours
// each stage promises at edges, steps and single pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "stage_kernels.h"
#include "weight_tables.h"

namespace replaycore::photo {
namespace {

int Clamp(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// The kernels carry a pixel as luminance y, red minus y (c1) and blue minus y (c2); green is
// solved back from the two differences. (140, -30, 25) gives red 110 and blue 165, and since -960
// + 300 = -660 shifts down to -11, green is 151. The shift rounds towards minus infinity, so a
// plain division could move green by one when the sum is negative.
std::array<std::uint8_t, 3> BytesOf(int y, int c1, int c2) {
  return {static_cast<std::uint8_t>(Clamp(y + c1)), static_cast<std::uint8_t>(Clamp(y - ((32 * c1 + 12 * c2) >> 6))),
          static_cast<std::uint8_t>(Clamp(y + c2))};
}

// Rows of int triples, each row `count` pixels plus padding.
struct IntRows {
  std::vector<std::vector<std::int32_t>> rows;
  // The eight extra pixels per row hold the same triple as the rest, so a kernel that looks a
  // little past `count` meets valid, flat data instead of the end of the vector.
  IntRows(int n, int count, std::array<int, 3> value) : rows(n, std::vector<std::int32_t>(3 * (count + 8))) {
    for (auto& row : rows)
      for (int i = 0; i < count + 8; ++i) row[3 * i] = value[0], row[3 * i + 1] = value[1], row[3 * i + 2] = value[2];
  }
  void Set(int r, int i, std::array<int, 3> v) {
    rows[r][3 * i] = v[0], rows[r][3 * i + 1] = v[1], rows[r][3 * i + 2] = v[2];
  }
  // The pointers borrow from `rows`, and at the call sites the vector holding them is a temporary.
  // It lives until the end of the full expression, which covers a kernel call it is passed into,
  // but an address kept for a later statement would dangle.
  std::vector<const std::int32_t*> Pointers() const {
    std::vector<const std::int32_t*> p;
    for (const auto& row : rows) p.push_back(row.data());
    return p;
  }
};

struct ByteRows {
  std::vector<std::vector<std::uint8_t>> rows;
  ByteRows(int n, int count, std::array<std::uint8_t, 3> value) : rows(n, std::vector<std::uint8_t>(3 * (count + 8))) {
    for (auto& row : rows)
      for (int i = 0; i < count + 8; ++i) row[3 * i] = value[0], row[3 * i + 1] = value[1], row[3 * i + 2] = value[2];
  }
  void Set(int r, int i, std::array<std::uint8_t, 3> v) {
    rows[r][3 * i] = v[0], rows[r][3 * i + 1] = v[1], rows[r][3 * i + 2] = v[2];
  }
  std::vector<const std::uint8_t*> Pointers() const {
    std::vector<const std::uint8_t*> p;
    for (const auto& row : rows) p.push_back(row.data());
    return p;
  }
};

TEST(PhotoGlowKernel, FlatFieldsStayAndBrightPixelsSpread) {
  const int count = 21;
  for (int level : {0, 5, 10}) {
    GlowWeights weights = GlowWeightsOfLevel(level);
    std::vector<std::int32_t> columns(3 * count);
    std::vector<std::uint8_t> out(3 * count);
    // The third colour has three different channels, so a blur that mixed up the channel order
    // would show even on a flat field.
    for (std::array<std::uint8_t, 3> flat : {std::array<std::uint8_t, 3>{0, 0, 0}, {255, 255, 255}, {17, 200, 93}}) {
      ByteRows rows(9, count, flat);
      GlowKernel(rows.Pointers().data(), count, weights, columns.data(), out.data());
      for (int i = 0; i < 3 * count; ++i) ASSERT_EQ(out[i], flat[i % 3]) << level;
    }
    ByteRows dot(9, count, {10, 10, 10});
    // Row 4 is the centre of the nine rows. Its pixel 10 starts at output byte 30, and the left
    // neighbour, pixel 9, starts at byte 27.
    dot.Set(4, 10, {250, 250, 250});
    GlowKernel(dot.Pointers().data(), count, weights, columns.data(), out.data());
    EXPECT_EQ(out[30], 250) << level;  // keeps its own value
    if (level != 10) EXPECT_GT(out[27], 10) << level;  // its neighbour glows
    // At level 10 the middle row and column are left out of the blur.
    ByteRows row(9, count, {10, 10, 10});
    // The opposite picture: a dark pixel inside a bright line one row high. The bright pixels
    // around it lie in its own middle row, so the blur must lift it at levels 0 and 5 but has
    // nothing bright to add at level 10.
    for (int i = 0; i < count; ++i) row.Set(4, i, {250, 250, 250});
    row.Set(4, 10, {10, 10, 10});
    GlowKernel(row.Pointers().data(), count, weights, columns.data(), out.data());
    if (level == 10) EXPECT_EQ(out[30], 10);
    else EXPECT_GT(out[30], 10);
  }
  EXPECT_EQ(GlowWeightsOfLevel(0).normaliser, 576u);
  EXPECT_EQ(GlowWeightsOfLevel(5).normaliser, 121u);
  EXPECT_EQ(GlowWeightsOfLevel(10).normaliser, 64u);
}

TEST(PhotoGlowKernel, BrighterOverallTakesTheBlurInAllChannels) {
  const int count = 9;
  GlowWeights weights = GlowWeightsOfLevel(0);
  std::vector<std::int32_t> columns(3 * count);
  std::vector<std::uint8_t> out(3 * count);
  ByteRows rows(9, count, {0, 200, 0});
  // The pixel under test sums to 210, its surroundings to 270. The blur therefore wins on overall
  // brightness although it loses in green, which a per-channel maximum would have kept at 210.
  rows.Set(4, 4, {0, 210, 0});
  for (int r = 0; r < 9; ++r)
    for (int i = 0; i < count; ++i)
      if (r != 4 || i != 4) rows.Set(r, i, {120, 150, 0});
  GlowKernel(rows.Pointers().data(), count, weights, columns.data(), out.data());
  EXPECT_GT(out[12] + out[13] + out[14], 210);
  EXPECT_LT(out[13], 210);  // darker in green, brighter overall
}

TEST(PhotoTextureKernel, CurveAndPatternPlacement) {
  std::uint8_t curve[256];
  BuildTextureCurve(20, curve);
  for (int i = 0; i <= 38; ++i) EXPECT_EQ(curve[i], 0) << i;
  EXPECT_GT(curve[39], 0);
  EXPECT_EQ(curve[187], 186);  // the integer line falls just short of the pivot
  EXPECT_EQ(curve[214], 220);
  EXPECT_EQ(curve[255], 255);
  BuildTextureCurve(40, curve);
  EXPECT_EQ(curve[207], 220);

  struct Flat {
    int contrast;
    std::uint8_t pattern_byte;
  };
  // Each pattern byte is the one its curve maps to 220, and 220 is the neutral value: the texture
  // must then return the input unchanged, whatever the position in the image.
  for (Flat f : {Flat{20, 214}, Flat{40, 207}}) {
    TextureState state{};
    std::vector<std::uint8_t> pattern(128 * 128, f.pattern_byte);
    state.pattern = pattern.data();
    state.side = 128;
    BuildTextureCurve(f.contrast, state.curve);
    std::vector<std::uint8_t> in(3 * 300), out(3 * 300);
    // The factor 37 is odd, so 256 consecutive bytes run through all 256 values and the identity
    // is checked over the whole byte range.
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::uint8_t>(i * 37);
    TextureKernel(5, 77, 300, in.data(), out.data(), state);
    EXPECT_EQ(in, out);
  }

  // T = 0 darkens by 110, T = 255 lightens by 17; the pattern repeats from
  // the image's top-left corner.
  TextureState state{};
  std::vector<std::uint8_t> pattern(128 * 128);
  // Neighbouring columns differ by 2 and neighbouring rows by 1, so the pattern is not uniform
  // around the two bytes planted in row 3, columns 5 and 6.
  for (int i = 0; i < 128 * 128; ++i) pattern[i] = static_cast<std::uint8_t>((i % 128) * 2 + (i / 128) % 2);
  pattern[3 * 128 + 5] = 0;
  pattern[3 * 128 + 6] = 255;
  state.pattern = pattern.data();
  state.side = 128;
  BuildTextureCurve(20, state.curve);
  std::vector<std::uint8_t> in(3 * 400, 128), out(3 * 400);
  // Image row 259 is 3 + 2 x 128, so it must land on pattern row 3, where the planted bytes are.
  // Both expected shifts equal half the distance from 220: (0 - 220) / 2 = -110 and (255 - 220) /
  // 2 = 17 after truncation.
  TextureKernel(0, 3 + 256, 400, in.data(), out.data(), state);
  EXPECT_EQ(out[3 * 5], 128 - 110);
  EXPECT_EQ(out[3 * 6 + 2], 128 + 17);
  EXPECT_EQ(out[3 * (5 + 128)], 18);
  EXPECT_EQ(out[3 * (6 + 256) + 1], 145);
  std::vector<std::uint8_t> shifted(3 * 300);
  // Starting at image column 100 must give the same pixels as columns 100 to 399 of the earlier
  // line, hence the offset of 300 bytes. Row 3 stands in for row 259 because both fall on pattern
  // row 3, and the input is flat, so its start does not matter.
  TextureKernel(100, 3, 300, in.data(), shifted.data(), state);
  EXPECT_TRUE(std::equal(shifted.begin(), shifted.end(), out.begin() + 300));
}

TEST(PhotoSharpenKernel, FlatAmountThresholdAndEdges) {
  const int count = 16;
  std::vector<std::uint8_t> out(3 * count);
  IntRows flat(5, count, {140, -30, 25});
  SharpenKernel(flat.Pointers().data(), count, 400, 0, out.data());
  auto want = BytesOf(140, -30, 25);
  for (int i = 0; i < count; ++i)
    for (int c = 0; c < 3; ++c) ASSERT_EQ(out[3 * i + c], want[c]);

  IntRows step(5, count, {50, 4, -3});
  // The bright side runs on into the padding, so the step between pixels 7 and 8 is the sole edge
  // in the picture.
  for (int r = 0; r < 5; ++r)
    for (int i = 8; i < count + 8; ++i) step.Set(r, i, {200, 4, -3});
  struct Setting {
    int amount, threshold;
    bool changes;
  };
  // The gradient has to exceed the threshold, not just reach it: with a step of 150, threshold 149
  // sharpens and 150 does not. An amount of 0 changes nothing even with threshold 0.
  for (Setting s : {Setting{0, 0, false}, Setting{300, 360, false}, Setting{300, 500, false}, Setting{300, 0, true},
                    Setting{300, 149, true}, Setting{300, 150, false}}) {
    SharpenKernel(step.Pointers().data(), count, s.amount, s.threshold, out.data());
    // Only pixel 7 has a gradient (150 to its right neighbour).
    EXPECT_EQ(out[3 * 7] != BytesOf(50, 4, -3)[0], s.changes) << s.amount << " " << s.threshold;
    // Pixel 8 differs from its left neighbour by 150 but equals the one to its right, and a
    // backward difference does not count.
    EXPECT_EQ(out[3 * 8], BytesOf(200, 4, -3)[0]);
  }
  // A step that rises to the right and falls again below: the gradient
  // test uses the forward neighbours, so both sides of a two-sided step
  // overshoot, clamped to the byte range.
  IntRows edge(5, count, {30, 0, 0});
  for (int r = 0; r < 5; ++r)
    for (int i = 8; i < count + 8; ++i) edge.Set(r, i, {230, 0, 0});
  // With rows 3 and 4 bright along their whole length, pixel 7 of the centre row has a brighter
  // neighbour both to its right and below.
  for (int r = 3; r < 5; ++r)
    for (int i = 0; i < count + 8; ++i) edge.Set(r, i, {230, 0, 0});
  SharpenKernel(edge.Pointers().data(), count, 512, 10, out.data());
  EXPECT_LT(out[3 * 7], 30);
  IntRows fall(5, count, {230, 0, 0});
  for (int r = 0; r < 5; ++r)
    for (int i = 8; i < count + 8; ++i) fall.Set(r, i, {20, 0, 0});
  // Here the forward difference is 20 - 230 = -210. It still passes the threshold of 10, so the
  // size of the gradient counts and not its sign.
  SharpenKernel(fall.Pointers().data(), count, 512, 10, out.data());
  EXPECT_EQ(out[3 * 7], 255);  // overshoot above 255, clamped
  // The first and last two pixels pass through.
  IntRows grain(5, count, {100, 0, 0});
  // Grain goes into the centre row alone, so its pixels differ strongly from the flat rows above
  // and below. The outer ones would change if the kernel did not leave them alone.
  for (int i = 0; i < count; ++i) grain.Set(2, i, {(i * 97) % 256, 3, -2});
  SharpenKernel(grain.Pointers().data(), count, 512, 0, out.data());
  for (int i : {0, 1, count - 2, count - 1}) EXPECT_EQ(out[3 * i], BytesOf((i * 97) % 256, 3, -2)[0]) << i;
  // With four pixels the first two and the last two make up the whole line, so nothing is left to
  // sharpen and the line must still be written in full.
  SharpenKernel(grain.Pointers().data(), 4, 512, 0, out.data());
  for (int i = 0; i < 4; ++i) EXPECT_EQ(out[3 * i], BytesOf((i * 97) % 256, 3, -2)[0]) << i;
}

TEST(PhotoNoiseKernel, KernelBySizeFlatFieldsLonePixelsAndEdges) {
  // The larger side decides: 10 x 500 already takes 7 x 7 and 1000 x 3 takes 9 x 9. The limits are
  // below 500, 500 to 999, and 1000 upwards.
  EXPECT_EQ(NoiseKernelOfSize(499, 10), NoiseKernelSize::k3x3);
  EXPECT_EQ(NoiseKernelOfSize(10, 500), NoiseKernelSize::k7x7);
  EXPECT_EQ(NoiseKernelOfSize(999, 999), NoiseKernelSize::k7x7);
  EXPECT_EQ(NoiseKernelOfSize(1000, 3), NoiseKernelSize::k9x9);

  const int count = 20;
  struct Size {
    // A flat colour difference does not come back unchanged but scaled by numerator / denominator,
    // a ratio slightly above one that belongs to the kernel size.
    NoiseKernelSize size;
    int numerator, denominator;
  };
  for (Size k : {Size{NoiseKernelSize::k9x9, 81, 77}, Size{NoiseKernelSize::k7x7, 49, 46},
                 Size{NoiseKernelSize::k3x3, 9, 8}}) {
    for (std::array<int, 3> flat : {std::array<int, 3>{128, -40, 25}, {128, 0, 0}, {128, 77, -77}}) {
      IntRows rows(9, count, flat);
      std::vector<std::int32_t> ints(3 * count);
      std::vector<std::uint8_t> bytes(3 * count);
      NoiseKernel(k.size, rows.Pointers().data(), count, bytes.data(), ints.data());
      for (int i = 4; i < count - 4; ++i) {
        ASSERT_EQ(ints[3 * i], 128);
        // Multiply first, then divide, truncating towards zero. For 9 x 9 a difference of -40
        // gives -3240 / 77 = -42 and 25 gives 2025 / 77 = 26. The luminance of a flat field stays
        // at 128.
        ASSERT_EQ(ints[3 * i + 1], k.numerator * flat[1] / k.denominator);
        ASSERT_EQ(ints[3 * i + 2], k.numerator * flat[2] / k.denominator);
        auto want = BytesOf(ints[3 * i], ints[3 * i + 1], ints[3 * i + 2]);
        for (int c = 0; c < 3; ++c) ASSERT_EQ(bytes[3 * i + c], want[c]);
      }
      // Four pixels at either end keep their input differences, unscaled, for the 3 x 3 kernel as
      // well as for the larger ones.
      for (int i : {0, 3, count - 4, count - 1}) EXPECT_EQ(ints[3 * i + 1], flat[1]);
    }
    // A lone pixel far off its flat surroundings takes their colour.
    IntRows lone(9, count, {128, 10, -6});
    lone.Set(4, 10, {128, 90, 60});
    std::vector<std::int32_t> ints(3 * count);
    // The byte output may be null when the caller wants just the integer triples.
    NoiseKernel(k.size, lone.Pointers().data(), count, nullptr, ints.data());
    // For 3 x 3 the expected 10 equals the eight neighbours over 8. Had the lone pixel been
    // treated as part of a flat field of 10, the result would be 9 x 10 / 8 = 11.
    EXPECT_EQ(ints[3 * 10 + 1], 10);
    EXPECT_EQ(ints[3 * 10 + 2], -6);
  }
  // A steep diagonal edge: the estimate follows the edge (the centre and
  // its two neighbours along it), not the 3 x 3 blend across it.
  IntRows diagonal(9, count, {0, 0, 0});
  // Bright where i > r + 6: in the centre row pixel 10 is the last dark one and pixel 11 the first
  // bright one, and the edge moves one pixel to the right with each row down.
  for (int r = 0; r < 9; ++r)
    for (int i = 0; i < count + 8; ++i)
      if (i - 10 > r - 4) diagonal.Set(r, i, {200, 0, 0});  // bright above the anti-diagonal
  std::vector<std::int32_t> ints(3 * count);
  for (NoiseKernelSize size : {NoiseKernelSize::k3x3, NoiseKernelSize::k7x7, NoiseKernelSize::k9x9}) {
    NoiseKernel(size, diagonal.Pointers().data(), count, nullptr, ints.data());
    EXPECT_EQ(ints[3 * 10], 0) << static_cast<int>(size);  // the dark centre stays dark
    EXPECT_EQ(ints[3 * 11], 203) << static_cast<int>(size);  // 200 along the edge, lightened a little
  }
}

// The weight set of a scale built the way the engine builds it.
std::vector<std::int32_t> WeightSet(int s, bool sharp, int level) {
  const std::int32_t* w = TapWeights(s, sharp, level);
  // One table of 256 products per weight, laid end to end, so a lookup replaces the
  // multiplication: value 77 under weight 2 sits at 2 x 256 + 77 = 589.
  std::vector<std::int32_t> tables(256 * WeightTableCount(s));
  for (int t = 0; t < WeightTableCount(s); ++t)
    for (int v = 0; v < 256; ++v) tables[256 * t + v] = v * w[t];
  return tables;
}

struct Variant {
  int s;
  bool sharp;
  int level;
};
// The sharpness level matters to the sharp weights alone, so the soft set appears once per scale:
// four variants for each of three scales, twelve in all.
std::vector<Variant> Variants() {
  std::vector<Variant> v;
  for (int s = 2; s <= 4; ++s) {
    v.push_back({s, false, 0});
    for (int level : {0, 5, 10}) v.push_back({s, true, level});
  }
  return v;
}

TEST(PhotoUpscaleKernel, FlatFieldsAndSourcePixelsInEveryVariant) {
  const int columns = 6;
  for (Variant variant : Variants()) {
    std::vector<std::int32_t> tables = WeightSet(variant.s, variant.sharp, variant.level);
    // Four bytes per pixel with red, green and blue at 1, 2 and 3, which leaves byte 0 free to
    // prove that the kernel skips it.
    UpscaleLayout layout{variant.s, 4, 1, 2, 3, tables.data(), TapWeights(variant.s, variant.sharp, variant.level)};
    for (int v : {0, 1, 77, 128, 254, 255}) {
      IntRows rows(4, columns + 4, {v, 5, -3});
      std::vector<std::vector<std::uint8_t>> lines(4, std::vector<std::uint8_t>(4 * variant.s * (columns + 2), 0));
      std::uint8_t* out[4] = {lines[0].data(), lines[1].data(), lines[2].data(), lines[3].data()};
      // Offsets into a row, counted in integers, of the four neighbouring pixels that are blended,
      // three integers to a pixel. The second of them, in the second of the four rows, is the
      // block's own source pixel.
      const std::int32_t offsets[4] = {0, 3, 6, 9};
      // First and last column are both included, so 1 to `columns` makes six blocks. Output starts
      // at the beginning of the line for the first column asked for, even though that column is 1
      // and not 0.
      UpscaleKernel(rows.Pointers().data(), offsets, 1, columns, out, layout);
      auto want = BytesOf(v, 5, -3);
      for (int r = 0; r < variant.s; ++r)
        for (int p = 0; p < variant.s * columns; ++p) {
          ASSERT_EQ(lines[r][4 * p + 1], want[0]) << variant.s << " " << v;
          ASSERT_EQ(lines[r][4 * p + 2], want[1]);
          ASSERT_EQ(lines[r][4 * p + 3], want[2]);
          ASSERT_EQ(lines[r][4 * p], 0);  // the fourth byte is never written
        }
    }
    // Position (0, 0) of every block is its source pixel; a pure blue
    // source pixel comes back with green 0.
    IntRows grain(4, columns + 4, {0, 0, 0});
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < columns + 4; ++k) grain.Set(j, k, {(j * 53 + k * 31) % 256, (k % 5) - 2, (j % 3) - 1});
    // Pure blue as a triple: 14 x 255 >> 7 = 27, so red minus y is -27 and blue minus y is 228.
    // Green works out as 27 - 29 = -2 and must be clamped instead of wrapping to 254.
    grain.Set(1, 3, {27, -27, 228});
    std::vector<std::vector<std::uint8_t>> lines(4, std::vector<std::uint8_t>(3 * variant.s * (columns + 2), 0));
    std::uint8_t* out[4] = {lines[0].data(), lines[1].data(), lines[2].data(), lines[3].data()};
    const std::int32_t offsets[4] = {0, 3, 6, 9};
    UpscaleLayout bgr{variant.s, 3, 2, 1, 0, tables.data(), TapWeights(variant.s, variant.sharp, variant.level)};
    UpscaleKernel(grain.Pointers().data(), offsets, 0, columns - 1, out, bgr);
    for (int c = 0; c < columns; ++c) {
      const std::int32_t* source = grain.rows[1].data() + 3 * (c + 1);
      auto want = BytesOf(source[0], source[1], source[2]);
      const std::uint8_t* got = lines[0].data() + 3 * variant.s * c;
      EXPECT_EQ(got[2], want[0]) << variant.s << " column " << c;
      EXPECT_EQ(got[1], want[1]);
      EXPECT_EQ(got[0], want[2]);
    }
    // Block 2 belongs to source column 3, because the source pixel lies one to the right of the
    // first of the four pixels read.
    const std::uint8_t* blue = lines[0].data() + 3 * variant.s * 2;
    EXPECT_EQ(blue[2], 0);
    EXPECT_EQ(blue[1], 0);
    EXPECT_EQ(blue[0], 255);
  }
}

TEST(PhotoUpscaleKernel, ColourDifferencesComeFromTheNearestSourcePixel) {
  for (int s = 2; s <= 4; ++s) {
    std::vector<std::int32_t> tables = WeightSet(s, false, 0);
    UpscaleLayout layout{s, 3, 0, 1, 2, tables.data(), TapWeights(s, false, 0)};
    IntRows rows(4, 8, {128, 0, 0});
    // Luminance is 128 throughout and the red difference encodes its origin as 10 x column + row,
    // so the red byte of an output pixel tells which source pixel supplied its colour.
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 8; ++k) rows.Set(j, k, {128, 10 * k + j, 0});
    std::vector<std::vector<std::uint8_t>> lines(4, std::vector<std::uint8_t>(3 * s * 4, 0));
    std::uint8_t* out[4] = {lines[0].data(), lines[1].data(), lines[2].data(), lines[3].data()};
    const std::int32_t offsets[4] = {0, 3, 6, 9};
    UpscaleKernel(rows.Pointers().data(), offsets, 0, 0, out, layout);
    for (int r = 0; r < s; ++r)
      for (int p = 0; p < s; ++p) {
        // A position halfway between two source pixels goes to the upper or left one. At s = 2 the
        // whole block therefore takes pixel (1, 1) and reads 128 + 11 = 139, while at s = 4 just
        // the last row and column move on to the next pixel.
        int row = 2 * r <= s ? 1 : 2, column = 2 * p <= s ? 1 : 2;
        EXPECT_EQ(lines[r][3 * p] - 128, 10 * column + row) << s << " " << r << "," << p;
      }
  }
}

// Identity base curves, a set that lifts everything to 250, and a kernel
// call on one pixel.
struct Curves {
  // `tables` points into `store`, so a copied Curves would still use the curves of the object it
  // was copied from.
  std::vector<std::uint8_t> store = std::vector<std::uint8_t>(16 * 256);
  PexCurveTables tables{};
  LuminanceTables luminance{};
  Curves() {
    for (int set = 0; set < 4; ++set)
      for (int t = 0; t < 4; ++t) {
        tables.tables[set][t] = store.data() + 256 * (4 * set + t);
        for (int v = 0; v < 256; ++v) tables.tables[set][t][v] = static_cast<std::uint8_t>(set == 0 ? v : 250);
      }
    // The weights add up to 128, so a shift by 7 completes the weighted mean and a grey pixel
    // keeps its value exactly.
    for (std::uint32_t v = 0; v < 256; ++v) luminance.red[v] = 38 * v, luminance.green[v] = 76 * v, luminance.blue[v] = 14 * v;
  }
  std::array<int, 3> Run(int scene, int colour, bool saturation, std::array<std::uint8_t, 3> in) {
    ToneSettings settings{&tables, &luminance, scene, colour, saturation};
    std::uint8_t out[3];
    std::int32_t ints[3];
    ToneKernel(settings, in.data(), 1, out, ints);
    int y = (38 * out[0] + 76 * out[1] + 14 * out[2]) >> 7;
    // The integer triple must describe the pixel after the tone change, so luminance and
    // differences are recomputed here from the output bytes and not from the input.
    EXPECT_EQ(ints[0], y);
    EXPECT_EQ(ints[1], out[0] - y);
    EXPECT_EQ(ints[2], out[2] - y);
    return {out[0], out[1], out[2]};
  }
};

TEST(PhotoToneKernel, BlendsSaturationAndMonochrome) {
  Curves c;
  c.tables.saturation_amount = 128;
  using A = std::array<int, 3>;
  // No saturation push for grey or fully saturated pixels.
  EXPECT_EQ(c.Run(1, 0, true, {90, 90, 90}), (A{90, 90, 90}));
  EXPECT_EQ(c.Run(1, 0, true, {255, 0, 0}), (A{255, 0, 0}));
  EXPECT_EQ(c.Run(1, 0, true, {0, 0, 255}), (A{0, 0, 255}));
  A pushed = c.Run(1, 0, true, {100, 150, 100});
  EXPECT_GT(pushed[1], 150);
  EXPECT_EQ(c.Run(1, 0, false, {100, 150, 100}), (A{100, 150, 100}));
  // Colour type 3 on a red pixel (neither green- nor blue-dominant).
  EXPECT_EQ(c.Run(1, 3, false, {200, 100, 90}), (A{200, 100, 90}));
  // Green and sky blends: weights from (R1, G1, B1); G1 = 0 and B1 = 0 disable them.
  EXPECT_EQ(c.Run(1, 1, false, {10, 0, 0}), (A{10, 0, 0}));
  EXPECT_EQ(c.Run(1, 2, false, {10, 0, 0}), (A{10, 0, 0}));
  A green = c.Run(1, 1, false, {0, 200, 0});
  EXPECT_EQ(green, (A{250, 250, 250}));  // w capped at 256: the green set wholly
  // The sky blend is a mix out of 256, which gives (200, 200, 212) here.
  A sky = c.Run(1, 2, false, {50, 50, 100});  // w = (100 x 192) / 100 = 192
  EXPECT_EQ(sky, (A{(64 * 50 + 192 * 250) >> 8, (64 * 50 + 192 * 250) >> 8, (64 * 100 + 192 * 250) >> 8}));
  // The skin blend is a mix out of 128, so t = 64 is an even split with the 250 curves and gives
  // (221, 175, 165).
  A skin = c.Run(1, 4, false, {192, 100, 80});  // t = 64
  EXPECT_EQ(skin, (A{(64 * 192 + 64 * 250) >> 7, (64 * 100 + 64 * 250) >> 7, (64 * 80 + 64 * 250) >> 7}));
  // Type 7 averages the green, sky and skin blends. The first two leave this red pixel as it is,
  // which explains the repeated terms: red is (192 + 192 + 221) / 3 = 201.
  A all = c.Run(1, 7, false, {192, 100, 80});
  EXPECT_EQ(all, (A{(192 + 192 + skin[0]) / 3, (100 + 100 + skin[1]) / 3, (80 + 80 + skin[2]) / 3}));
  // Scenes 3 and 4 give the base curves at the luminance, whatever the rest.
  for (std::uint8_t& v : std::span(c.tables.tables[0][1], 256)) v = static_cast<std::uint8_t>(v / 2 + 100);
  for (int scene : {3, 4})
    for (int colour : {0, 7}) {
      // Luminance is 16320 >> 7 = 127, so the result is (163, 127, 127). Just the changed curve
      // shows in red; green and blue read curves that are still the identity.
      int y = (38 * 200 + 76 * 100 + 14 * 80) >> 7;
      EXPECT_EQ(c.Run(scene, colour, true, {200, 100, 80}), (A{y / 2 + 100, y, y}));
    }
}

}  // namespace
}  // namespace replaycore::photo
