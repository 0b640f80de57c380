// The correction pipeline: which stages a group's settings chain, when a
// group becomes ready, rectangle mapping, the tile source, refused requests
// and memory failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>

#include "pex_engine.h"
#include "pipeline_test_support.h"
#include "platform/memory.h"
#include "tile_source.h"

namespace replaycore::photo {
namespace {

using testing::DataLibrary;
using testing::GroupSpec;
using testing::MakePicture;
using testing::Params;
using testing::Picture;
using testing::ReadyGroup;
using testing::Rgb;
using K = StageKind;

// The bytes depend only on x and y, so a test can work out the source again for any pixel. All the
// arithmetic is unsigned, where wrapping is defined; pixel (0, 0) hashes to 0 and comes out black.
Rgb Noise(std::int32_t x, std::int32_t y) {
  std::uint32_t h = static_cast<std::uint32_t>(x) * 2654435761u ^ static_cast<std::uint32_t>(y) * 40503u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  return Rgb{static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(h >> 8), static_cast<std::uint8_t>(h >> 16)};
}

// Each case lists the stage kinds from the output back to the tile source, with the lines each one
// keeps in the same order. The lines a stage keeps are those the stage after it reads at once.
// Sharpening reaches 2 rows up and down, so the stage under it keeps 2 * 2 + 1 = 5; noise
// reduction reaches 4, so the tile source under it keeps 9. Tone works row by row and asks for 1.
TEST(PhotoPipeline, ChainsFollowTheSettings) {
  DataLibrary library;
  struct Case {
    const char* what;
    GroupSpec spec;
    std::vector<K> chain;
    std::vector<std::int32_t> kept;
  };
  // The defaults stand for correction on, enlargement off and a destination as high as the source,
  // so a case names only what departs from that.
  auto spec = [](PexParams params, int correction = 1, int enlargement = 0, int mode = 0, std::int32_t dest = 0) {
    GroupSpec s;
    s.params = params;
    s.correction = correction;
    s.enlargement = enlargement;
    s.mode = mode;
    s.destination_height = dest;
    return s;
  };
  // With enlargement on, an effect of 0 adds no sharpening stage of its own: the upscaler comes
  // first and the stage under it keeps 4 lines. With correction off as well, the tone and noise
  // settings add nothing either.
  const Case cases[] = {
      {"scene -1, no noise, no effect", spec(Params(-1, -1, 0, 0, 0)), {K::kTileSource}, {1}},
      {"effect 0 sharpens", spec(Params(1, 0, 5, 0, 7)), {K::kSharpen, K::kTone, K::kTileSource}, {1, 5, 1}},
      {"effect 1 glows", spec(Params(1, 1, 5, 0, 7)), {K::kGlow, K::kTone, K::kTileSource}, {1, 9, 1}},
      {"effect 2 textures", spec(Params(1, 2, 5, 0, 7)), {K::kTexture, K::kTone, K::kTileSource}, {1, 1, 1}},
      {"effect 3 textures", spec(Params(0, 3, 0, 0, 0)), {K::kTexture, K::kTone, K::kTileSource}, {1, 1, 1}},
      {"effect -1: no third stage", spec(Params(2, -1, 0, 0, 1)), {K::kTone, K::kTileSource}, {1, 1}},
      {"noise on the tile source", spec(Params(1, 0, 10, 1, 7)),
       {K::kSharpen, K::kTone, K::kNoise, K::kTileSource}, {1, 5, 1, 9}},
      {"scene -1 with noise only", spec(Params(-1, -1, 0, 1, 0)), {K::kNoise, K::kTileSource}, {1, 9}},
      {"enlargement first, correction off", spec(Params(1, 0, 5, 1, 7), 0, 1, 1, 90),
       {K::kUpscale, K::kTileSource}, {1, 4}},
      {"enlargement first, then tone and noise", spec(Params(1, 0, 5, 1, 7), 1, 1, 1, 90),
       {K::kUpscale, K::kTone, K::kNoise, K::kTileSource}, {1, 4, 1, 9}},
  };
  for (const Case& c : cases) {
    ReadyGroup g(library.module(), c.spec, 60, 30);
    ASSERT_EQ(g.code(), 0) << c.what;
    EXPECT_EQ(g.group()->state, kGroupReady) << c.what;
    EXPECT_EQ(testing::ChainOf(*g.group()), c.chain) << c.what;
    EXPECT_EQ(testing::LinesKeptOf(*g.group()), c.kept) << c.what;
  }
}

// With scene and effect at -1 and no noise the chain is the tile source alone, so the output must
// equal the source pixel by pixel, whichever way up the destination is stored.
TEST(PhotoPipeline, IdentityChainCopiesTheSourceAndKeepsTheFourthByte) {
  DataLibrary library;
  for (std::int32_t layout : {1, 2, 4, 8}) {
    GroupSpec spec;
    spec.params = Params(-1, -1, 0, 0, 0);
    // Layouts 1 and 2 take three bytes a pixel, layouts 4 and 8 take four.
    spec.bytes_per_pixel = layout >= 4 ? 4 : 3;
    spec.layout = layout;
    ReadyGroup g(library.module(), spec, 37, 23);
    ASSERT_EQ(g.code(), 0);
    Picture source = MakePicture(37, 23, Noise, spec.bytes_per_pixel, layout);
    ASSERT_EQ(g.PutWhole(source), 0);
    for (bool bottom_up : {false, true}) {
      Picture out;
      ASSERT_EQ(g.Get(0, 0, 37, 23, out, bottom_up, 0x5A), 0);
      for (std::int32_t y = 0; y < 23; ++y) {
        for (std::int32_t x = 0; x < 37; ++x) {
          Rgb a = source.At(x, y), b = out.At(x, y);
          ASSERT_TRUE(a.r == b.r && a.g == b.g && a.b == b.b) << layout << " " << x << "," << y;
          if (spec.bytes_per_pixel == 4) {
            // The byte that carries no colour comes first in layout 4 and last in layout 8. For x
            // = 2 that is byte 8 or byte 11 of the row, and it must still hold the 0x5A that Get
            // filled in beforehand.
            int unused = layout == 4 ? 0 : 3;
            ASSERT_EQ(out.Row(y)[4 * x + unused], 0x5A);
          }
        }
      }
    }
  }
}

// The expected picture is worked out from the two tiles alone, for sources stored top-down and
// bottom-up. The chain has no other stage, so each difference comes from how tiles are clipped,
// stacked or read.
TEST(PhotoPipeline, TileSourceCoversClipsAndOverwrites) {
  DataLibrary library;
  for (bool bottom_up : {false, true}) {
    GroupSpec spec;
    spec.params = Params(-1, -1, 0, 0, 0);
    spec.bottom_up = bottom_up;
    ReadyGroup g(library.module(), spec, 20, 16);
    ASSERT_EQ(g.code(), 0);
    // A tile hanging over the top-left corner by 3 columns and 2 rows, a
    // later tile overlapping it, and an uncovered gap.
    Picture big = MakePicture(13, 10, Noise, 3, 2, bottom_up);
    PexImageInfo info = big.Info();
    // The 13 x 10 tile at (-3, -2) reaches image columns 0 to 9 and rows 0 to 7, so image pixel
    // (0, 0) is pixel (3, 2) of the tile.
    ASSERT_EQ(PexPutSource(g.group(), -3, -2, &info, big.bytes.data()), 0);
    // Red is the constant 7 while green and blue hold the tile's own x and y, so a wrong pixel
    // shows which place it was read from.
    auto ramp = [](std::int32_t x, std::int32_t y) {
      return Rgb{7, static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y)};
    };
    Picture second = MakePicture(6, 5, ramp, 3, 2, bottom_up);
    info = second.Info();
    // This tile covers columns 8 to 13 and rows 6 to 10. It shares columns 8 and 9 of rows 6 and 7
    // with the first tile, and there the later tile wins.
    ASSERT_EQ(PexPutSource(g.group(), 8, 6, &info, second.bytes.data()), 0);
    Picture out;
    ASSERT_EQ(g.Get(0, 0, 20, 16, out), 0);
    for (std::int32_t y = 0; y < 16; ++y) {
      for (std::int32_t x = 0; x < 20; ++x) {
        // The three steps follow the order of the puts: white where no tile lies, then the first
        // tile, then the second over it. Swapping the two conditions would expect the wrong tile
        // in the overlap.
        Rgb want{255, 255, 255};
        if (x <= 9 && y <= 7) want = big.At(x + 3, y + 2);
        if (x >= 8 && x <= 13 && y >= 6 && y <= 10) want = second.At(x - 8, y - 6);
        Rgb got = out.At(x, y);
        ASSERT_TRUE(want.r == got.r && want.g == got.g && want.b == got.b)
            << (bottom_up ? "bottom-up " : "top-down ") << x << "," << y;
      }
    }
  }
}

// Counts held tiles and tile nodes separately: 300 tiles of one pixel leave 512 nodes, so the pool
// is larger than what it holds. Releasing then lowers the held count only for tiles that lie
// wholly inside the rectangle.
TEST(PhotoPipeline, TileReleaseAndPoolGrowth) {
  DataLibrary library;
  GroupSpec spec;
  spec.params = Params(-1, -1, 0, 0, 0);
  ReadyGroup g(library.module(), spec, 40, 20);
  ASSERT_EQ(g.code(), 0);
  Picture source = MakePicture(40, 20, Noise);
  // The description keeps the line length of the whole picture, so the same one serves for each
  // single-pixel tile wherever it is cut.
  PexImageInfo one = source.TileInfo(1, 1);
  for (std::int32_t i = 0; i < 300; ++i) {
    // Forty tiles fill a row, so the 300 end halfway along row 7 and no two share a place.
    ASSERT_EQ(PexPutSource(g.group(), i % 40, (i / 40) % 20, &one, source.TilePixels(i % 40, (i / 40) % 20, 1)), 0);
  }
  EXPECT_EQ(HeldTileCount(g.group()->tile_source), 300);
  EXPECT_EQ(TileNodeCount(g.group()->tile_source), 512);
  // Rows 0..4 hold every tile of the first 200; a rectangle over half a tile keeps it.
  EXPECT_EQ(PexReleaseRegion(g.group(), 0, 0, 39, 4), 0);
  // The corners given to the release are inclusive: columns 0 to 39 of rows 0 to 4 are 5 * 40 =
  // 200 tiles, which leaves 100.
  EXPECT_EQ(HeldTileCount(g.group()->tile_source), 100);
  PexImageInfo wide = source.TileInfo(10, 2);
  ASSERT_EQ(PexPutSource(g.group(), 0, 10, &wide, source.TilePixels(0, 10, 2)), 0);
  // The tile spans columns 0 to 9 and the rectangle stops at column 4, so the tile stays whole and
  // the count remains 100 + 1.
  EXPECT_EQ(PexReleaseRegion(g.group(), 0, 10, 4, 11), 0);
  EXPECT_EQ(HeldTileCount(g.group()->tile_source), 101);
  Picture out;
  ASSERT_EQ(g.Get(0, 10, 10, 2, out), 0);
  // Row 1 of the region is row 11 of the image, the second row of the tile, so this also shows
  // that the half-covered tile still steps through its rows properly.
  for (std::int32_t x = 0; x < 10; ++x) EXPECT_EQ(out.At(x, 1).g, source.At(x, 11).g);
  EXPECT_EQ(PexReleaseRegion(g.group(), 0, 0, 39, 19), 0);
  EXPECT_EQ(HeldTileCount(g.group()->tile_source), 0);
  // With no tile left the same region still succeeds and reads as white.
  ASSERT_EQ(g.Get(0, 10, 10, 2, out), 0);
  EXPECT_EQ(out.At(3, 0).r, 255);
}

// BuildPipeline is called directly on a group taken back to its analysed state. With a detail
// level of 0 it must return 20, clear both results and leave no allocation behind.
TEST(PhotoPipeline, ZeroDetailLevelDeclinesAndKeepsNoPipeline) {
  DataLibrary library;
  GroupSpec spec;
  spec.params = Params(1, 0, 5, 0, 7);
  ReadyGroup g(library.module(), spec, 60, 30);
  ASSERT_EQ(g.code(), 0);
  PexGroupContext& group = *g.group();
  ReleasePipeline(group.pipeline);
  // The released stages must not stay reachable, since the group is still used here and is
  // destroyed when the test ends.
  group.pipeline = nullptr;
  group.tile_source = nullptr;
  group.state = kGroupAnalysed;
  group.analysis[kResultDetailLevel] = 0;
  // Taken after the old pipeline is released, so an equal count at the end means that the declined
  // build kept nothing.
  std::size_t live = platform::LiveAllocationCount();
  // Both results start as values other than null, so finding null afterwards proves that
  // BuildPipeline wrote them.
  PexPipeline* pipeline = reinterpret_cast<PexPipeline*>(1);
  PexStage* last = reinterpret_cast<PexStage*>(1);
  EXPECT_EQ(BuildPipeline(group, &pipeline, &last), 20);
  EXPECT_EQ(pipeline, nullptr);
  EXPECT_EQ(last, nullptr);
  EXPECT_EQ(platform::LiveAllocationCount(), live);
}

// The margins add up to 2 + 4 = 6 on each side, corners are inclusive, and the last pixel is (59,
// 29). Direction 0 grows a rectangle and cuts it to the image; direction 1 shrinks it.
TEST(PhotoPipeline, MapRectGrowsAndShrinksByTheMargins) {
  DataLibrary library;
  GroupSpec spec;
  spec.params = Params(1, 0, 5, 1, 7);  // sharpening (2) over noise reduction (4)
  ReadyGroup g(library.module(), spec, 60, 30);
  ASSERT_EQ(g.code(), 0);
  struct Case {
    int direction;
    std::int32_t in[4];
    int code;
    std::int32_t out[4];
  };
  // Shrinking 10..20 by 6 would give 16..14, which is empty, so the call returns -1 and leaves the
  // rectangle as it was; 10..21 gives 16..15 and fails too. A rectangle may lie outside the image
  // by up to the margin: -6 and 65 are taken, -7 and 66 are refused.
  const Case cases[] = {
      {0, {10, 10, 20, 20}, 0, {4, 4, 26, 26}},
      {0, {3, 2, 58, 27}, 0, {0, 0, 59, 29}},
      {0, {0, 0, 59, 29}, 0, {0, 0, 59, 29}},
      {1, {10, 10, 30, 25}, 0, {16, 16, 24, 19}},
      {1, {10, 10, 20, 20}, -1, {10, 10, 20, 20}},
      {1, {0, 0, 59, 29}, 0, {6, 6, 53, 23}},
      {1, {-6, -6, 65, 35}, 0, {0, 0, 59, 29}},
      {1, {-7, 0, 59, 29}, -1, {-7, 0, 59, 29}},
      {1, {0, -7, 59, 29}, -1, {0, -7, 59, 29}},
      {1, {0, 0, 66, 29}, -1, {0, 0, 66, 29}},
      {1, {0, 0, 59, 36}, -1, {0, 0, 59, 36}},
      {1, {10, 10, 21, 30}, -1, {10, 10, 21, 30}},
  };
  for (const Case& c : cases) {
    // The call writes its result through the pointers, so it works on a copy and the case stays as
    // given.
    std::int32_t r[4] = {c.in[0], c.in[1], c.in[2], c.in[3]};
    EXPECT_EQ(PexMapRect(g.group(), c.direction, &r[0], &r[1], &r[2], &r[3]), c.code) << c.in[0] << " " << c.in[2];
    EXPECT_EQ(std::vector<std::int32_t>(r, r + 4), std::vector<std::int32_t>(c.out, c.out + 4))
        << c.direction << ": " << c.in[0] << "," << c.in[1] << "," << c.in[2] << "," << c.in[3];
  }
}

TEST(PhotoPipeline, MapRectTakesCoordinatesAtTheLimitsOfTheirRange) {
  // Callers' rectangles are not checked: the margins are applied in 64 bits,
  // so coordinates at the ends of the range map like any others.
  DataLibrary library;
  // Adding or taking away a margin of 6 at either of these values would not fit in 32 bits.
  constexpr std::int32_t kLow = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t kHigh = std::numeric_limits<std::int32_t>::max();
  GroupSpec margins;
  margins.params = Params(1, 0, 5, 1, 7);  // sharpening (2) over noise reduction (4)
  GroupSpec enlarged;
  enlarged.params = Params(-1, -1, 0, 0, 0);
  enlarged.correction = 0;
  enlarged.enlargement = 1;
  enlarged.mode = 1;
  enlarged.destination_height = 125;  // 30 rows at 300 dpi drawn on 125: enlarged by 3 to 88
  struct Case {
    const char* name;
    int direction;
    std::int32_t in[4];
    int code;
    std::int32_t out[4];
  };
  // The specification is held by reference, so the two declared above must live as long as this
  // array.
  struct Group {
    const char* name;
    const GroupSpec& spec;
    std::vector<Case> cases;
  } groups[] = {
      {"margins",
       margins,
       {{"the whole range", 0, {kLow, kLow, kHigh, kHigh}, 0, {0, 0, 29, 29}},
        {"a right edge at the top of the range", 0, {kHigh - 1, 0, kHigh, 5}, 0, {kHigh - 7, 0, 29, 11}},
        {"the image", 1, {0, 0, 29, 29}, 0, {6, 6, 23, 23}},
        {"a right edge at the bottom of the range", 1, {0, 0, kLow, 29}, -1, {0, 0, kLow, 29}},
        {"a left edge at the top of the range", 1, {kHigh - 3, 0, 29, 29}, -1, {kHigh - 3, 0, 29, 29}}}},
      {"enlarged",
       enlarged,
       {{"the whole range", 0, {kLow, kLow, kHigh, kHigh}, 0, {0, 0, 29, 29}},
        {"the image", 1, {0, 0, 29, 29}, 0, {3, 3, 83, 83}},
        {"a left edge at the top of the range", 1, {kHigh, 0, 29, 29}, -1, {kHigh, 0, 29, 29}},
        {"a right edge at the bottom of the range", 1, {0, 0, kLow, 29}, -1, {0, 0, kLow, 29}}}},
  };
  // Growing cuts the left edge only at 0 and the right edge only at the last pixel. A left edge of
  // kHigh - 1 therefore becomes kHigh - 7 while the right becomes 29, and the call still returns
  // 0.
  for (const Group& group : groups) {
    SCOPED_TRACE(group.name);
    ReadyGroup g(library.module(), group.spec, 30, 30);
    ASSERT_EQ(g.code(), 0);
    for (const Case& c : group.cases) {
      std::int32_t r[4] = {c.in[0], c.in[1], c.in[2], c.in[3]};
      EXPECT_EQ(PexMapRect(g.group(), c.direction, &r[0], &r[1], &r[2], &r[3]), c.code) << c.name;
      EXPECT_EQ(std::vector<std::int32_t>(r, r + 4), std::vector<std::int32_t>(c.out, c.out + 4)) << c.name;
    }
  }
}

// Refused requests must return 11, leave the caller's pixels untouched and add no tile. The
// accepted region in the corner shows that the limit itself is not refused.
TEST(PhotoPipeline, RefusesRegionsAndTilesThatDoNotFit) {
  DataLibrary library;
  GroupSpec spec;
  spec.params = Params(-1, -1, 0, 0, 0);
  ReadyGroup g(library.module(), spec, 30, 20);
  ASSERT_EQ(g.code(), 0);
  Picture source = MakePicture(30, 20, Noise);
  ASSERT_EQ(g.PutWhole(source), 0);
  struct Region {
    std::int32_t x, y, w, h;
  };
  // In a 30 x 20 image a 5 pixel wide region at x = 26 would need column 30, one past the last.
  // The list also has negative starts and sizes that are zero or negative.
  const Region outside[] = {{-1, 0, 5, 5}, {0, -1, 5, 5}, {0, 0, 0, 5}, {0, 0, 5, 0}, {0, 0, -3, 5},
                            {26, 0, 5, 5}, {0, 16, 5, 5}, {29, 19, 2, 1}, {30, 0, 1, 1}};
  for (const Region& r : outside) {
    // The buffer has room for far more than the regions ask, so a request that was wrongly
    // accepted would show up as changed bytes.
    std::vector<std::uint8_t> pixels(64 * 64 * 4, 0x33);
    PexImageInfo region{r.w, r.h, 24, 2, 64 * 4, {}};
    EXPECT_EQ(PexGetCorrected(g.group(), 0, 0, 0, 0, &region, pixels.data(), r.x, r.y), 11) << r.x << "," << r.y;
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0x33), static_cast<long>(pixels.size()));
  }
  std::vector<std::uint8_t> pixels(64, 0x33);
  // Five pixels of three bytes need 15 bytes a row, one more than the line length of 14.
  PexImageInfo short_rows{5, 2, 24, 2, 14, {}};
  EXPECT_EQ(PexGetCorrected(g.group(), 0, 0, 0, 0, &short_rows, pixels.data(), 0, 0), 11);
  Picture in;
  EXPECT_EQ(g.Get(25, 15, 5, 5, in), 0);

  // The last entry needs 4 * 3 = 12 bytes a row and gives 11; the others have no width, no height
  // or a negative width.
  const PexImageInfo bad_tiles[] = {{0, 2, 24, 2, 12, {}}, {2, 0, 24, 2, 12, {}}, {-1, 2, 24, 2, 12, {}},
                                    {4, 2, 24, 2, 11, {}}};
  for (const PexImageInfo& tile : bad_tiles) {
    EXPECT_EQ(PexPutSource(g.group(), 0, 0, &tile, pixels.data()), 11) << tile.width << "x" << tile.height;
  }
  EXPECT_EQ(HeldTileCount(g.group()->tile_source), 1);
}

// Fails the first allocation of a build, then the second and so on, until a build succeeds because
// it makes fewer than n allocations. Each failed build must return 7 with both results null and
// the live count back where it began.
TEST(PhotoPipeline, EveryBuildAllocationFailingGivesSevenAndKeepsNothing) {
  DataLibrary library;
  const PexParams settings[] = {Params(1, 0, 5, 1, 7), Params(1, 1, 10, 0, 7), Params(0, 2, 0, 0, 7)};
  for (const PexParams& params : settings) {
    GroupSpec spec;
    spec.params = params;
    ReadyGroup g(library.module(), spec, 60, 30);
    ASSERT_EQ(g.code(), 0);
    PexGroupContext& group = *g.group();
    // The group has a finished pipeline from its analysis. It is released before the live count is
    // taken, so that the count holds nothing that belongs to a build.
    ReleasePipeline(group.pipeline);
    group.pipeline = nullptr;
    group.tile_source = nullptr;
    std::size_t live = platform::LiveAllocationCount();
    int failures = 0;
    for (unsigned long n = 1; n < 200; ++n) {
      PexPipeline* pipeline = nullptr;
      PexStage* last = nullptr;
      platform::FailNthAllocation(n);
      int code = BuildPipeline(group, &pipeline, &last);
      // Switched off before the checks, so that a failure still waiting cannot hit an allocation
      // outside the build.
      platform::FailNthAllocation(0);
      if (code == 0) {
        // The successful build is handed to the group, which the region below needs and which
        // releases it at the end.
        group.pipeline = pipeline;
        group.tile_source = last;
        break;
      }
      ++failures;
      EXPECT_EQ(code, 7);
      EXPECT_EQ(pipeline, nullptr);
      EXPECT_EQ(last, nullptr);
      EXPECT_EQ(platform::LiveAllocationCount(), live) << n;
    }
    // Without this the test would pass even if the failures never reached the build and the first
    // attempt succeeded.
    EXPECT_GT(failures, 10);
    // Nothing is allocated while a region runs.
    Picture source = MakePicture(60, 30, Noise);
    ASSERT_EQ(g.PutWhole(source), 0);
    std::vector<std::uint8_t> pixels(60 * 30 * 3);
    PexImageInfo region{60, 30, 24, 2, 180, {}};
    // The pixel buffer and the tile are in place before this, so the first allocation made through
    // the platform while the region runs would fail and change the result.
    platform::FailNthAllocation(1);
    EXPECT_EQ(PexGetCorrected(g.group(), 0, 0, 0, 0, &region, pixels.data(), 0, 0), 0);
    platform::FailNthAllocation(0);
  }
}

// An output of (12000 - 1) * 3 + 1 = 35998 columns passes 32767, the most a signed 16-bit number
// holds.
TEST(PhotoPipeline, WideEnlargedImagesMapWithoutOverflow) {
  DataLibrary library;
  GroupSpec spec;
  spec.params = Params(-1, -1, 0, 0, 0);
  spec.correction = 0;
  spec.enlargement = 1;
  spec.mode = 1;
  spec.destination_height = 25;  // 6 rows at 300 dpi: 72 dpi, enlarged by 3
  ReadyGroup g(library.module(), spec, 12000, 6);
  ASSERT_EQ(g.code(), 0);
  ASSERT_EQ(g.scale(), 3);
  const std::int32_t out_width = g.output().width;
  ASSERT_EQ(out_width, 35998);
  std::int32_t r[4] = {0, 0, out_width - 1, g.output().height - 1};
  EXPECT_EQ(PexMapRect(g.group(), 0, &r[0], &r[1], &r[2], &r[3]), 0);
  EXPECT_EQ(r[2], 11999);
  // The expected values fit an output pixel X that reads source pixels X / 3 - 1 to X / 3 + 2. One
  // column to the left and two to the right of the image are thus enough for the whole output.
  std::int32_t s[4] = {-1, -1, 12001, 7};
  EXPECT_EQ(PexMapRect(g.group(), 1, &s[0], &s[1], &s[2], &s[3]), 0);
  EXPECT_EQ(s[0], 0);
  EXPECT_EQ(s[2], out_width - 1);
  std::int32_t t[4] = {11000, 0, 11999, 5};
  EXPECT_EQ(PexMapRect(g.group(), 1, &t[0], &t[1], &t[2], &t[3]), 0);
  // The first output column whose left neighbour is still inside is (11000 + 1) * 3 = 33003; the
  // last whose two right neighbours are inside is (11999 - 2) * 3 + 2 = 35993.
  EXPECT_EQ(t[0], 33003);
  EXPECT_EQ(t[2], 35993);
}

}  // namespace
}  // namespace replaycore::photo
