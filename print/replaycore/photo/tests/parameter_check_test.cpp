/*
 * Checks how print parameters become engine settings, and how image layouts and resolutions are
 * judged. Parameters first pass CheckParams, which answers 0 or an error code and may rewrite the
 * effect level; DeriveModeRecord then reduces them to a mode record, and DerivePresets turns that
 * into numeric presets while adjusting the record's flags. The remaining tests cover the layout
 * checks and the choice of the whole-number factor by which a low-resolution source is enlarged.
 * Resolutions are 16.16 fixed point throughout, so 300 dpi is written 300 << 16.
 */
#include "parameter_check.h"

#include <gtest/gtest.h>

#include "photo_test_support.h"
#include "pixel_layouts.h"
#include "resolution_factor.h"

namespace replaycore::photo {
namespace {

using testing::Image;

// The version comes first here, unlike in testing::Params, which takes none and has it filled in
// afterwards.
PexParams Block(std::int32_t version, std::int32_t scene, std::int32_t effect, std::int32_t level,
                std::int32_t noise, std::int32_t colour_type) {
  PexParams params = testing::Params(scene, effect, level, noise, colour_type);
  params.version = version;
  return params;
}

// One table holds the limits of both versions. Version 0 refuses scenes 2 and 4 and effect 1,
// which differ from version 1 only in being unknown to it or accepted there. A colour type out of
// range matters for scenes 0 and 1 but not for scenes -1 and 4, and effect -1 makes the level
// irrelevant.
TEST(PhotoParameterCheck, AcceptsAndRefusesByVersion) {
  struct Case {
    const char* what;
    PexParams params;
    int code;
  } cases[] = {
      {"version 0 refuses scene 2", Block(0, 2, 0, 5, 0, 0), 11},
      {"version 1 accepts scene 2", Block(1, 2, 0, 5, 0, 0), 0},
      {"version 0 accepts scene 3", Block(0, 3, -1, 0, 0, 0), 0},
      {"version 0 refuses scene 4", Block(0, 4, -1, 0, 0, 0), 11},
      {"version 1 accepts scene 4 with any colour type", Block(1, 4, -1, 0, 0, 99), 0},
      {"colour type 8 with scene 0", Block(1, 0, -1, 0, 0, 8), 11},
      {"colour type -1 with scene 1", Block(1, 1, -1, 0, 0, -1), 11},
      {"scene -1 with any colour type", Block(1, -1, -1, 0, 0, 8), 0},
      {"scene 5", Block(1, 5, -1, 0, 0, 0), 11},
      {"effect -1 skips the level check", Block(1, 0, -1, 7, 0, 0), 0},
      {"effect 2 with level 7", Block(1, 0, 2, 7, 0, 0), 11},
      {"effect 3 with level 10", Block(1, 0, 3, 10, 0, 0), 0},
      {"effect 4", Block(1, 0, 4, 0, 0, 0), 11},
      {"version 0 refuses effect 1", Block(0, 0, 1, 5, 0, 0), 11},
      {"noise flag 2", Block(1, 0, 0, 5, 2, 0), 11},
      {"version 0 noise flag 2", Block(0, 0, 0, 5, 2, 0), 11},
      {"version 2", Block(2, 0, 0, 5, 0, 0), 11},
  };
  // The reference is not const because CheckParams may write to the block it is given.
  for (Case& c : cases) EXPECT_EQ(CheckParams(c.params), c.code) << c.what;
}

// A version 0 block gets level 5 whatever it held: 10 becomes 5 in the first case, and 0 becomes 5
// in the second although effect -1 does not use a level.
TEST(PhotoParameterCheck, VersionZeroTakesLevelFive) {
  PexParams params = Block(0, 0, 0, 10, 0, 0);
  EXPECT_EQ(CheckParams(params), 0);
  EXPECT_EQ(params.effect_level, 5);
  params = Block(0, 1, -1, 0, 1, 7);
  EXPECT_EQ(CheckParams(params), 0);
  EXPECT_EQ(params.effect_level, 5);
}

// Scene -1 expects the same presets as scene 1. Scenes 3 and 4 are monochrome: the noise flag and
// colour type are passed in as 1 and 7 but must end as 0.
TEST(PhotoParameterCheck, PresetsAndModeRecordByScene) {
  struct Case {
    std::int32_t scene, gamma, saturation_target, balance, threshold_factor;
  } cases[] = {{0, 85, 128, 5, 5}, {1, 100, 160, 5, 5}, {2, 120, 192, 5, 5},
               {3, 100, 0, 0, 5},  {4, 150, 0, 0, 0},   {-1, 100, 160, 5, 5}};
  for (const Case& c : cases) {
    PexModeRecord mode = DeriveModeRecord(Block(1, c.scene, 0, 5, 1, 7));
    // All flags are set by hand so that the change made by DerivePresets shows: for the monochrome
    // scenes it takes 7 down to 3.
    mode.flags = kFlagsAll;
    PexPresets presets = DerivePresets(mode);
    EXPECT_EQ(presets.gamma_percent, c.gamma) << c.scene;
    EXPECT_EQ(presets.saturation_target, c.saturation_target) << c.scene;
    EXPECT_EQ(presets.balance_strength, c.balance) << c.scene;
    EXPECT_EQ(presets.sharpen_threshold_factor, c.threshold_factor) << c.scene;
    EXPECT_EQ(presets.black_level, 0);
    EXPECT_EQ(presets.white_level, 255);
    EXPECT_EQ(presets.low_divisor, 200);
    EXPECT_EQ(presets.high_divisor, 200);
    EXPECT_EQ(presets.target_mean, 128);
    EXPECT_EQ(presets.shadow_lift, 5);
    bool monochrome = c.scene == 3 || c.scene == 4;
    EXPECT_EQ(mode.noise_flag, monochrome ? 0 : 1) << c.scene;
    EXPECT_EQ(mode.colour_type, monochrome ? 0 : 7) << c.scene;
    EXPECT_EQ(mode.flags, monochrome ? 3 : 7) << c.scene;
    // Level 5 gives 5, and the noise flag adds 2. The monochrome scenes have lost that flag and
    // stay at 5.
    EXPECT_EQ(presets.sharpen_amount_factor, monochrome ? 5 : 7) << c.scene;
  }
}

// The amount factor is 3, 5 or 7 for sharpen level 0, 5 or 10, plus 2 with the noise flag. Effects
// other than 0 have sharpen level 0 whatever level was passed, so effect 2 with level 5 and noise
// gives 3 + 2 = 5.
TEST(PhotoParameterCheck, SharpenFlagAndAmountFactor) {
  struct Case {
    std::int32_t effect, level, noise;
    std::int32_t sharpen_flag, sharpen_level, amount_factor;
  } cases[] = {
      {0, 0, 0, 1, 0, 3},  {0, 5, 0, 1, 5, 5},  {0, 10, 0, 1, 10, 7}, {0, 10, 1, 1, 10, 9},
      {-1, 10, 0, 0, 0, 3}, {1, 10, 0, 0, 0, 3}, {2, 5, 1, 0, 0, 5},  {3, 0, 0, 0, 0, 3},
  };
  for (const Case& c : cases) {
    PexModeRecord mode = DeriveModeRecord(Block(1, 1, c.effect, c.level, c.noise, 0));
    PexPresets presets = DerivePresets(mode);
    EXPECT_EQ(mode.sharpen_flag, c.sharpen_flag) << c.effect << "/" << c.level;
    EXPECT_EQ(mode.sharpen_level, c.sharpen_level) << c.effect << "/" << c.level;
    EXPECT_EQ(presets.sharpen_amount_factor, c.amount_factor) << c.effect << "/" << c.level;
  }
}

TEST(PhotoPixelLayouts, ChecksAndChannelOffsets) {
  for (int dpi : {120, 180, 300, 360, 600, 720}) EXPECT_EQ(CheckResolution(dpi << 16), 0) << dpi;
  EXPECT_EQ(CheckResolution(150 << 16), 15);
  // The fraction must be zero as well: the smallest step above 300 dpi is refused.
  EXPECT_EQ(CheckResolution((300 << 16) + 1), 15);
  EXPECT_EQ(CheckMustBeOne(1), 0);
  EXPECT_EQ(CheckMustBeOne(0), 16);

  // The first pair has both sides wrong and reports 4, so the source is judged before the
  // destination. Two good but different layouts give 17, while a differing kBottomUp bit does not
  // count as a difference.
  struct Pair {
    std::int32_t source, destination;
    int code;
  } pairs[] = {{3, 9, 4}, {2, 9, 6}, {2, 4, 17}, {2, 2 | kBottomUp, 0}, {8, 8, 0}};
  for (const Pair& p : pairs) {
    PexImageInfo source = Image(10, 10);
    PexImageInfo destination = Image(10, 10);
    source.format = p.source;
    destination.format = p.destination;
    EXPECT_EQ(CheckLayoutPair(source, destination), p.code) << p.source << "/" << p.destination;
  }

  struct Offsets {
    std::int32_t layout;
    ChannelOffsets expected;
  } layouts[] = {{1, {0, 1, 2, 3}}, {2, {2, 1, 0, 3}}, {4, {1, 2, 3, 4}}, {8, {2, 1, 0, 4}}, {5, {2, 1, 0, 3}}};
  for (const Offsets& l : layouts) {
    ChannelOffsets o = OffsetsOfLayout(l.layout);
    EXPECT_EQ(o.red, l.expected.red) << l.layout;
    EXPECT_EQ(o.green, l.expected.green) << l.layout;
    EXPECT_EQ(o.blue, l.expected.blue) << l.layout;
    EXPECT_EQ(o.bytes_per_pixel, l.expected.bytes_per_pixel) << l.layout;
  }
}

// The effective resolution is dpi * source height / destination height. At 600 dpi, 64 rows on 256
// make 150 and give factor 2, while 100 rows on 600 make 100 and give 3. The page resolution
// counts too: 72 effective dpi gives 3 at 300 dpi but 4 at 720, and at 120 or 180 dpi even a
// 10-row source stays at 1.
TEST(PhotoResolutionFactor, FactorsByEffectiveResolution) {
  // The destination height makes the source's effective resolution.
  struct Case {
    std::int32_t dpi, source_height, destination_height, factor;
  } cases[] = {
      {300, 72, 300, 3},   {300, 100, 300, 2}, {300, 40, 300, 4},  {300, 160, 300, 1}, {720, 72, 720, 4},
      {300, 300, 300, 1},  {300, 600, 300, 1}, {600, 64, 256, 2}, {600, 100, 600, 3}, {360, 90, 360, 2},  {120, 10, 120, 1},
      {180, 10, 180, 1},   {600, 10, 600, 4},
  };
  for (const Case& c : cases) {
    PexImageInfo source = Image(50, c.source_height);
    PexImageInfo destination = Image(50, c.destination_height);
    // Format, bit count and the reserved field are given values that Image would not be expected
    // to set, to show that the enlarged image takes them from the destination.
    destination.format = 8 | kBottomUp;
    destination.bits_per_pixel = 32;
    destination.reserved[1] = 9;
    PexImageInfo enlarged{};
    Enlargement e = ComputeEnlargement(c.dpi << 16, source, destination, enlarged);
    EXPECT_EQ(e.factor, c.factor) << c.dpi << " dpi, " << c.source_height << " in " << c.destination_height;
    // New pixels go between neighbours and not past the last one, so 50 pixels at factor 4 make 49
    // * 4 + 1 = 197.
    EXPECT_EQ(enlarged.width, (50 - 1) * c.factor + 1);
    EXPECT_EQ(enlarged.height, (c.source_height - 1) * c.factor + 1);
    EXPECT_EQ(enlarged.bits_per_pixel, 32);
    EXPECT_EQ(enlarged.format, 8 | kBottomUp);
    EXPECT_EQ(enlarged.reserved[1], 9);
  }
}

TEST(PhotoResolutionFactor, EffectiveResolutionOfTheEnlargedImage) {
  PexImageInfo enlarged{};
  Enlargement e = ComputeEnlargement(300 << 16, Image(50, 72), Image(50, 300), enlarged);
  ASSERT_EQ(e.factor, 3);
  // 72 rows at factor 3 become 71 * 3 + 1 = 214. The result is 65536 * 214, exactly 214 dpi in
  // 16.16.
  EXPECT_EQ(e.effective_resolution, static_cast<std::int64_t>((300u << 16) / 300u * 214u));
  e = ComputeEnlargement(300 << 16, Image(50, 160), Image(50, 300), enlarged);
  // Without enlargement the division comes first and loses its fraction: 160 * 65536 / 300 =
  // 34952, times 300 is 10485600, a little under 160 dpi. The expectation has to round in the same
  // order.
  EXPECT_EQ(e.effective_resolution, (160LL * 65536 / 300) * 300);
}

TEST(PhotoResolutionFactor, TallSourcesDoNotOverflow) {
  // 40000 rows x 65536 passes 2^31: the factor stays 1 for a same-size copy,
  // and a source far larger than its destination stays unenlarged.
  PexImageInfo enlarged{};
  EXPECT_EQ(ComputeEnlargement(300 << 16, Image(10, 40000), Image(10, 40000), enlarged).factor, 1);
  Enlargement e = ComputeEnlargement(720 << 16, Image(10, 40000), Image(10, 100), enlarged);
  EXPECT_EQ(e.factor, 1);
  // The value is 18874368000, too large for 32 bits, so the field has to be computed and kept in
  // 64.
  EXPECT_EQ(e.effective_resolution, 40000LL * 65536 / 100 * 720);
}

}  // namespace
}  // namespace replaycore::photo
