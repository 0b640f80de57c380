// Stages seen through the entries: the texture's pattern choice, the
// enlargement's pixels and mappings, and tiles hanging past the image's
// bottom-right corner.
#include <gtest/gtest.h>

#include <algorithm>

#include "pattern_resources.h"
#include "pex_engine.h"
#include "pipeline_test_support.h"
#include "stage_kernels.h"

namespace replaycore::photo {
namespace {

using testing::DataLibrary;
using testing::GroupSpec;
using testing::MakePicture;
using testing::Params;
using testing::Picture;
using testing::ReadyGroup;
using testing::Rgb;

// The colour depends on the coordinates alone, so a test can work out a pixel again at any time.
// The casts to unsigned come before the multiplications, which therefore wrap in a defined way
// instead of overflowing.
Rgb Grain(std::int32_t x, std::int32_t y) {
  std::uint32_t h = static_cast<std::uint32_t>(x) * 2246822519u ^ static_cast<std::uint32_t>(y) * 3266489917u;
  h ^= h >> 15;
  h *= 668265263u;
  return Rgb{static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(h >> 8), static_cast<std::uint8_t>(h >> 16)};
}

TEST(PhotoStages, TextureTakesThePatternOfItsEffectAndResolution) {
  DataLibrary library;
  // For effect 2 the resource changes with the resolution, from 3 through 2 to 1 as the dots per
  // inch fall. Effect 3 takes resource 4 at both resolutions tried here.
  struct Case {
    int effect;
    std::int32_t destination_height;  // for 20 rows at 300 dpi
    int level;
    int resource;
  };
  // 20 rows into 40 dots: 150 dpi, k = 1; into 60: 100 dpi, k = 2; into 150: 40 dpi, k = 4.
  const Case cases[] = {{2, 40, 0, 3}, {2, 60, 5, 2}, {2, 150, 10, 1}, {3, 40, 0, 4}, {3, 150, 5, 4}};
  for (const Case& c : cases) {
    GroupSpec spec;
    spec.params = Params(-1, c.effect, c.level, 0, 0);
    spec.destination_height = c.destination_height;
    ReadyGroup g(library.module(), spec, 300, 20);
    ASSERT_EQ(g.code(), 0);
    // With the texture as the one stage above the tiles, the output must equal the kernel's own
    // result on the source, and no other stage can hide a difference.
    ASSERT_EQ(testing::ChainOf(*g.group()), (std::vector<StageKind>{StageKind::kTexture, StageKind::kTileSource}));
    Picture source = MakePicture(300, 20, Grain);
    ASSERT_EQ(g.PutWhole(source), 0);
    Picture out;
    ASSERT_EQ(g.Get(0, 0, 300, 20, out), 0);
    PexPattern pattern{};
    ASSERT_TRUE(LoadPattern(library.module(), c.resource, pattern));
    TextureState state{};
    // The kernel state borrows the pixels of the loaded resource, so the pattern may be released
    // only after the last row has been computed.
    state.pattern = pattern.bytes + kPatternPixelOffset;
    state.side = pattern.side;
    // The level picks the curve's contrast: 20 for level 0, 40 for level 5 and 60 for level 10.
    BuildTextureCurve(c.level == 0 ? 20 : c.level == 5 ? 40 : 60, state.curve);
    for (std::int32_t y = 0; y < 20; ++y) {
      std::uint8_t in[3 * 300], want[3 * 300];
      for (std::int32_t x = 0; x < 300; ++x) {
        Rgb p = source.At(x, y);
        in[3 * x] = p.r, in[3 * x + 1] = p.g, in[3 * x + 2] = p.b;
      }
      TextureKernel(0, y, 300, in, want, state);
      for (std::int32_t x = 0; x < 300; ++x) {
        Rgb got = out.At(x, y);
        ASSERT_TRUE(got.r == want[3 * x] && got.g == want[3 * x + 1] && got.b == want[3 * x + 2])
            << "effect " << c.effect << " resource " << c.resource << " at " << x << "," << y;
      }
    }
    ReleasePattern(pattern);
  }
}

TEST(PhotoStages, EnlargedGridPixelsAreTheSourcePixels) {
  DataLibrary library;
  // One destination height for each scale: with 20 source rows these give scales 2, 3 and 4, as
  // the check on scale() confirms.
  const std::int32_t heights[] = {60, 83, 150};
  for (std::int32_t s = 2; s <= 4; ++s) {
    for (int effect : {-1, 0}) {
      for (int bytes_per_pixel : {3, 4}) {
        GroupSpec spec;
        spec.params = Params(1, effect, 5, 0, 7);
        spec.correction = 0;
        spec.enlargement = 1;
        spec.mode = 1;
        spec.destination_height = heights[s - 2];
        spec.bytes_per_pixel = bytes_per_pixel;
        spec.layout = bytes_per_pixel == 4 ? 8 : 1;
        ReadyGroup g(library.module(), spec, 30, 20);
        ASSERT_EQ(g.code(), 0);
        ASSERT_EQ(g.scale(), s);
        // Thirty source columns have 29 gaps of s pixels each, and the last column adds a single
        // pixel: 59 at s = 2 and 117 at s = 4.
        ASSERT_EQ(g.output().width, 29 * s + 1);
        Picture source = MakePicture(30, 20, Grain, bytes_per_pixel, spec.layout);
        source.Set(7, 5, Rgb{0, 0, 255});
        ASSERT_EQ(g.PutWhole(source), 0);
        Picture out;
        ASSERT_EQ(g.Get(0, 0, g.output().width, g.output().height, out, false, 0x77), 0);
        for (std::int32_t j = 0; j < 20; ++j) {
          for (std::int32_t i = 0; i < 30; ++i) {
            Rgb p = source.At(i, j);
            // Red and blue return exactly, since y is subtracted and added again. Green is derived
            // from rounded values and may be off by a little: (100, 150, 100) has y = 129 and both
            // differences -29, so green comes back as 149. That is why the test computes the
            // expected green instead of using p.g.
            int y = (38 * p.r + 76 * p.g + 14 * p.b) >> 7, c1 = p.r - y, c2 = p.b - y;
            int g_want = std::clamp(y - ((32 * c1 + 12 * c2) >> 6), 0, 255);
            Rgb q = out.At(s * i, s * j);
            ASSERT_EQ(q.r, p.r) << s << " " << i << "," << j;
            ASSERT_EQ(q.b, p.b);
            ASSERT_EQ(q.g, g_want);
          }
        }
        EXPECT_EQ(out.At(7 * s, 5 * s).g, 0);  // pure blue: 27 - 29, clamped
        if (bytes_per_pixel == 4) {
          for (std::int32_t x = 0; x < g.output().width; ++x) ASSERT_EQ(out.Row(3)[4 * x + 3], 0);
        }
      }
    }
  }
}

TEST(PhotoStages, EnlargementMapsRectangles) {
  DataLibrary library;
  const std::int32_t heights[] = {60, 83, 150};
  for (std::int32_t s = 2; s <= 4; ++s) {
    GroupSpec spec;
    spec.params = Params(-1, -1, 0, 0, 0);
    spec.correction = 0;
    spec.enlargement = 1;
    spec.mode = 1;
    spec.destination_height = heights[s - 2];
    ReadyGroup g(library.module(), spec, 30, 20);
    ASSERT_EQ(g.code(), 0);
    ASSERT_EQ(g.scale(), s);
    const std::int32_t ow = g.output().width, oh = g.output().height;
    struct Case {
      std::int32_t in[4];
      int code;
      std::int32_t out[4];
    };
    // The expected values fit a block that needs one source pixel before it and two after it. From
    // columns 0 to 29 the blocks 1 to 27 can be made, which end at 28 x s - 1. Columns -1 to 31
    // are the widest range accepted and cover the whole output. Columns 5 to 7 leave the first
    // block, 6, behind the last, 5, so the call fails.
    const Case cases[] = {
        {{0, 0, 29, 19}, 0, {s, s, 28 * s - 1, 18 * s - 1}},
        {{-1, -1, 31, 21}, 0, {0, 0, ow - 1, oh - 1}},
        {{-2, 0, 29, 19}, -1, {-2, 0, 29, 19}},
        {{0, -2, 29, 19}, -1, {0, -2, 29, 19}},
        {{0, 0, 32, 19}, -1, {0, 0, 32, 19}},
        {{5, 5, 7, 7}, -1, {5, 5, 7, 7}},
    };
    for (const Case& c : cases) {
      // The mapping writes its result through the pointers, so each case works on a copy. In the
      // failing cases the expected output equals the input: a refused rectangle must stay
      // untouched.
      std::int32_t r[4] = {c.in[0], c.in[1], c.in[2], c.in[3]};
      EXPECT_EQ(PexMapRect(g.group(), 1, &r[0], &r[1], &r[2], &r[3]), c.code) << s << " " << c.in[0];
      EXPECT_EQ(std::vector<std::int32_t>(r, r + 4), std::vector<std::int32_t>(c.out, c.out + 4)) << s;
    }
    std::int32_t whole[4] = {0, 0, ow - 1, oh - 1};
    // Direction 0 goes from output back to source. The result is clipped to the image, so the
    // extra neighbours around the edge do not appear in it.
    EXPECT_EQ(PexMapRect(g.group(), 0, &whole[0], &whole[1], &whole[2], &whole[3]), 0);
    EXPECT_EQ(std::vector<std::int32_t>(whole, whole + 4), (std::vector<std::int32_t>{0, 0, 29, 19}));
    // s = 2 from row 5: the first line is the second of source row 2's block.
    if (s == 2) {
      Picture source = MakePicture(30, 20, Grain);
      ASSERT_EQ(g.PutWhole(source), 0);
      Picture all, part;
      ASSERT_EQ(g.Get(0, 0, ow, oh, all), 0);
      // Column 3 starts in the middle of a block too, as the second pixel of source column 1. A
      // part fetched from such a place must match the same area of the whole picture.
      ASSERT_EQ(g.Get(3, 5, 9, 4, part), 0);
      for (std::int32_t y = 0; y < 4; ++y)
        for (std::int32_t x = 0; x < 9; ++x) ASSERT_EQ(part.At(x, y).g, all.At(3 + x, 5 + y).g);
    }
  }
}

TEST(PhotoStages, TilesPastTheBottomRightSkipNothingTheyShow) {
  DataLibrary library;
  // In a bottom-up bitmap the rows that hang out below come first in memory, in a top-down one
  // last, so the cropping has to skip them at different ends.
  for (bool bottom_up : {false, true}) {
    GroupSpec spec;
    spec.params = Params(-1, -1, 0, 0, 0);
    spec.bottom_up = bottom_up;
    ReadyGroup g(library.module(), spec, 20, 16);
    ASSERT_EQ(g.code(), 0);
    Picture tile = MakePicture(9, 8, Grain, 3, 2, bottom_up);
    PexImageInfo info = tile.Info();
    ASSERT_EQ(PexPutSource(g.group(), 14, 11, &info, tile.bytes.data()), 0);  // 3 columns and 3 rows hang out
    Picture out;
    ASSERT_EQ(g.Get(0, 0, 20, 16, out), 0);
    for (std::int32_t y = 11; y < 16; ++y)
      for (std::int32_t x = 14; x < 20; ++x) {
        Rgb want = tile.At(x - 14, y - 11), got = out.At(x, y);
        ASSERT_TRUE(want.r == got.r && want.g == got.g && want.b == got.b) << bottom_up << " " << x << "," << y;
      }
    // Column 13 is just left of the tile. No tile covers it, so it reads 255, which also shows
    // that the tile did not spill over.
    EXPECT_EQ(out.At(13, 15).r, 255);
  }
}

}  // namespace
}  // namespace replaycore::photo
