// Region invariance: every region of the output corrects to exactly the
// pixels the whole image gives there, for every kind of chain, with the
// source given as overlapping tiles with gaps and tiles outside the image.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "pex_engine.h"
#include "pipeline_test_support.h"

namespace replaycore::photo {
namespace {

using testing::DataLibrary;
using testing::GroupSpec;
using testing::MakePicture;
using testing::Params;
using testing::Picture;
using testing::ReadyGroup;
using testing::Rgb;

// The framed picture is 2 * 3 = 6 pixels wider and higher than the image, and image pixel (0, 0)
// is its pixel (3, 3).
constexpr std::int32_t kPad = 3;

// The photograph with grain, inside a frame of kPad pixels that tiles
// reaching outside the image take their bytes from.
Picture FramedSource(std::int32_t w, std::int32_t h, const GroupSpec& spec) {
  return MakePicture(w + 2 * kPad, h + 2 * kPad, [w, h](std::int32_t x, std::int32_t y) {
    Rgb c = testing::Scenery(x - kPad, y - kPad, w, h);
    std::uint32_t n = static_cast<std::uint32_t>(x * 7919 + y * 104729);
    n ^= n >> 7;
    n *= 0x2545F491u;
    // About one pixel in 53 becomes a speck with full blue. Such isolated jumps make a stage that
    // reads a wrong neighbouring row or column show up in the comparison.
    if ((n >> 20) % 53 == 0) c = Rgb{static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8), 255};
    return c;
  }, spec.bytes_per_pixel, spec.layout, spec.bottom_up);
}

// Four overlapping tiles of the framed source that leave two gaps.
void PutTiles(PexGroupContext* group, const Picture& framed) {
  // For a 61 x 37 image the frame is 67 x 43, with mx = 33 and my = 21. The gaps are then columns
  // 29 to 32 from row 23 down, and row 21 from column 35 to the right edge.
  const std::int32_t fw = framed.width, fh = framed.height, mx = fw / 2, my = fh / 2;
  struct Tile {
    std::int32_t x, y, w, h;
  };
  const Tile tiles[] = {{0, 0, mx + 2, my + 2}, {mx - 2, 0, fw - mx + 2, my}, {0, my, mx - 4, fh - my},
                        {mx, my + 1, fw - mx, fh - my - 1}};
  for (const Tile& t : tiles) {
    PexImageInfo info = framed.TileInfo(t.w, t.h);
    // Taking kPad off moves the frame outside the image, so tiles start at -3 and reach 3 pixels
    // past the far edges.
    ASSERT_EQ(PexPutSource(group, t.x - kPad, t.y - kPad, &info, framed.TilePixels(t.x, t.y, t.h)), 0);
  }
}

struct Rect {
  std::int32_t x, y, w, h;
};

// Corners, edges, single pixels, an inset and full rows put each border of the image both inside
// and outside the reach of a stage. The fixed sizes need an image of at least 11 columns and 7
// rows. The bands cut the image as a caller working downwards would: 1030 rows become 512, 512 and
// 6.
std::vector<Rect> RegionsOf(std::int32_t w, std::int32_t h) {
  std::vector<Rect> regions = {
      {0, 0, 5, 4},         {w - 5, 0, 5, 4},         {0, h - 4, 5, 4},     {w - 5, h - 4, 5, 4},
      {0, h / 3, 3, 5},     {w - 3, h / 3, 3, 5},     {w / 3, 0, 7, 2},     {w / 3, h - 2, 7, 2},
      {0, 0, 1, 1},         {w - 1, h - 1, 1, 1},     {w - 1, 0, 1, 1},     {0, h - 1, 1, 1},
      {w / 2, h / 2, 1, 1}, {1, 1, w - 2, h - 2},     {0, 0, w, 1},         {0, h - 1, w, 1},
      {w / 2 - 3, 1, 9, h - 1},
  };
  // Bands of 512 rows, the last one shorter.
  for (std::int32_t top = 0; top < h; top += 512) regions.push_back({0, top, w, std::min(512, h - top)});
  // Bands of 7 rows.
  for (std::int32_t top = 0; top < h && top < 40; top += 7) regions.push_back({0, top, w, std::min(7, h - top)});
  return regions;
}

// The whole image is corrected once and each region is compared with the same cut of it, so no
// expected pixels need to be stored. A fatal check leaves only this function, which is why it
// returns void.
void ExpectRegionsMatch(ReadyGroup& g, const std::string& what) {
  const std::int32_t w = g.output().width, h = g.output().height;
  Picture whole;
  ASSERT_EQ(g.Get(0, 0, w, h, whole), 0) << what;
  bool bottom_up = false;
  for (const Rect& r : RegionsOf(w, h)) {
    // Regions alternate between bottom-up and top-down destinations; Get returns both top-down, so
    // the rows compare directly.
    bottom_up = !bottom_up;
    Picture part;
    ASSERT_EQ(g.Get(r.x, r.y, r.w, r.h, part, bottom_up), 0) << what;
    for (std::int32_t y = 0; y < r.h; ++y) {
      const std::uint8_t* got = part.Row(y);
      const std::uint8_t* want = whole.Row(r.y + y) + r.x * whole.bytes_per_pixel;
      // With four bytes a pixel the unused byte is compared too; it equals because both
      // destinations start from the same fill. The padding at the end of a row is left out.
      ASSERT_EQ(std::memcmp(got, want, static_cast<std::size_t>(r.w) * whole.bytes_per_pixel), 0)
          << what << ": region " << r.x << "," << r.y << " " << r.w << "x" << r.h << " row " << y;
    }
  }
}

// The scale is what the set-up must report for the case, 1 where nothing is enlarged.
struct Case {
  std::string what;
  GroupSpec spec;
  std::int32_t width, height;
  std::int32_t scale = 1;
};

GroupSpec Spec(PexParams params, std::int32_t bytes_per_pixel = 3, std::int32_t layout = 2, bool bottom_up = false) {
  GroupSpec spec;
  spec.params = params;
  spec.bytes_per_pixel = bytes_per_pixel;
  spec.layout = layout;
  spec.bottom_up = bottom_up;
  return spec;
}

GroupSpec Enlarging(PexParams params, std::int32_t destination_height, int correction = 1) {
  GroupSpec spec = Spec(params);
  spec.correction = correction;
  spec.enlargement = 1;
  spec.mode = 1;
  spec.destination_height = destination_height;
  return spec;
}

std::vector<Case> Cases() {
  std::vector<Case> cases = {
      {"noise 3x3", Spec(Params(-1, -1, 0, 1, 0)), 61, 37},
      {"noise 7x7 with tone", Spec(Params(1, -1, 0, 1, 7), 3, 2, true), 500, 14},
      {"noise 9x9 under sharpening, 512-row bands", Spec(Params(1, 0, 5, 1, 7)), 23, 1030},
      {"sharpening level 0", Spec(Params(0, 0, 0, 0, 1), 4, 4)},
      {"sharpening level 10", Spec(Params(2, 0, 10, 0, 6), 4, 8, true)},
  };
  // The two sharpening cases above leave out their size, which makes it 0 until it is set here by
  // position. An entry added ahead of them would shift these indexes.
  cases[3].width = cases[4].width = 45;
  cases[3].height = cases[4].height = 33;
  // The values 0 to 7 run through every combination of the three low bits of the colour type.
  for (int colour = 0; colour <= 7; ++colour)
    cases.push_back({"tone, colour type " + std::to_string(colour), Spec(Params(1, -1, 0, 0, colour)), 41, 29});
  for (int scene : {3, 4}) cases.push_back({"monochrome scene " + std::to_string(scene), Spec(Params(scene, -1, 0, 0, 0)), 41, 29});
  for (int level : {0, 5, 10}) {
    cases.push_back({"glow level " + std::to_string(level), Spec(Params(1, 1, level, 0, 7), 3, 1), 43, 31});
    cases.push_back({"texture 2 level " + std::to_string(level), Spec(Params(1, 2, level, 0, 7)), 300, 20});
    cases.push_back({"texture 3 level " + std::to_string(level), Spec(Params(1, 3, level, 0, 7), 3, 2, true), 300, 20});
  }
  const std::int32_t heights[] = {60, 83, 150};  // 100, 72 and 40 dpi from 20 rows at 300 dpi
  for (std::int32_t s = 2; s <= 4; ++s) {
    std::int32_t destination = heights[s - 2];
    cases.push_back({"upscaling s=" + std::to_string(s) + " plain", Enlarging(Params(1, -1, 0, 0, 7), destination), 30, 20, s});
    cases.push_back({"upscaling s=" + std::to_string(s) + " plain, correction off", Enlarging(Params(1, 0, 5, 0, 7), destination, 0), 30, 20, s});
    // The comparison passes 1 as the noise setting for s = 3 and 0 otherwise, so noise reduction
    // under the upscaler is covered at one scale.
    for (int level : {0, 5, 10})
      cases.push_back({"upscaling s=" + std::to_string(s) + " sharp " + std::to_string(level),
                       Enlarging(Params(1, 0, level, s == 3, 7), destination), 30, 20, s});
  }
  return cases;
}

// The group is analysed with the plain photograph and then corrects the grained one, given as
// tiles in source coordinates, while the regions are in output coordinates. Checking the scale
// first makes sure that an enlarging case really enlarges by the factor it names.
TEST(PhotoRegionInvariance, EveryRegionEqualsTheWholeImageCut) {
  DataLibrary library;
  for (const Case& c : Cases()) {
    ReadyGroup g(library.module(), c.spec, c.width, c.height);
    ASSERT_EQ(g.code(), 0) << c.what;
    ASSERT_EQ(g.scale(), c.scale) << c.what;
    Picture framed = FramedSource(c.width, c.height, c.spec);
    PutTiles(g.group(), framed);
    ExpectRegionsMatch(g, c.what);
  }
}

TEST(PhotoRegionInvariance, NoiseStraightUnderGlowKeepsNineLines) {
  DataLibrary library;
  GroupSpec spec = Spec(Params(-1, 1, 5, 0, 0));
  ReadyGroup g(library.module(), spec, 47, 35);
  ASSERT_EQ(g.code(), 0);
  // The set-up switches noise off under effects when printing; the chain
  // itself must still hold nine lines of noise output for the glow.
  PexGroupContext& group = *g.group();
  // The analysis has already built a chain without noise. It has to be released before
  // BuildPipeline overwrites the group's pointers with the new one.
  ReleasePipeline(group.pipeline);
  group.mode.noise_flag = 1;
  // The set-up does not run again, so the margins are given by hand: glow and noise each read 9
  // lines, 4 on either side, which makes 4 + 4 = 8.
  group.margin_left = group.margin_top = group.margin_right = group.margin_bottom = 8;
  ASSERT_EQ(BuildPipeline(group, &group.pipeline, &group.tile_source), 0);
  ASSERT_EQ(testing::ChainOf(group), (std::vector<StageKind>{StageKind::kGlow, StageKind::kNoise, StageKind::kTileSource}));
  // Glow reads nine lines of noise output and noise reads nine lines of source, while the glow
  // itself keeps only the line it hands out.
  ASSERT_EQ(testing::LinesKeptOf(group), (std::vector<std::int32_t>{1, 9, 9}));
  Picture framed = FramedSource(47, 35, spec);
  PutTiles(g.group(), framed);
  ExpectRegionsMatch(g, "noise under glow");
}

}  // namespace
}  // namespace replaycore::photo
