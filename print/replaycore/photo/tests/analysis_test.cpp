// The analysis of photographs: sampling, declines, zones and tilings.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine_record.h"
#include "evaluations.h"
#include "group_context.h"
#include "numeric_helpers.h"
#include "pex_engine.h"
#include "photo_test_support.h"

namespace replaycore::photo {
namespace {

using testing::DataLibrary;
using testing::Image;
using testing::MakePhoto;
using testing::Params;
using testing::Photo;
using testing::Rgb;

using Results = std::array<std::int32_t, kAnalysisCount>;

// An engine and a group set up for a source of the given size (mode 0).
class AnalysedGroup {
 public:
  // Failures here are reported without stopping the test, because gtest's fatal assertions cannot
  // be used in a constructor. The destination has the source's size.
  AnalysedGroup(HMODULE module, std::int32_t width, std::int32_t height, int selector,
                PexParams params = Params(1, 1, 5, 0, 7)) {
    EXPECT_EQ(PexCreate(1, 0, &params, &engine_, module), 0);
    EXPECT_EQ(PexCreateGroup(engine_, nullptr, &group_), 0);
    PexImageInfo source = Image(width, height);
    PexImageInfo destination = source;
    std::int32_t resolution = 300 << 16;
    std::int32_t margins[4], scale;
    EXPECT_EQ(PexSetupGroup(group_, 0, &source, &destination, &resolution, 1, &margins[0], &margins[1], &margins[2],
                            &margins[3], &scale, selector, 0),
              0);
  }
  // The group was created from the engine, so it is destroyed first.
  ~AnalysedGroup() {
    PexDestroyGroup(group_);
    PexDestroy(engine_);
  }
  PexGroupContext* group() const { return group_; }
  // Returns a copy, so the results of two groups can be compared as plain values.
  Results results() const {
    Results r;
    std::memcpy(r.data(), group_->analysis, sizeof group_->analysis);
    return r;
  }
  // Analyses the photograph as bands of these heights (the last runs to the end).
  int Analyse(const Photo& photo, const std::vector<std::int32_t>& bands = {}) {
    std::int32_t top = 0;
    for (std::int32_t rows : bands) {
      PexImageInfo info = photo.BandInfo(rows);
      // A band that is refused ends the analysis with its code; the final flag is 0 here because
      // more rows follow.
      int code = PexAnalyzeTile(group_, 0, top, &info, photo.BandPixels(top, rows), 0);
      if (code != 0) return code;
      top += rows;
    }
    // The rows left over form the final tile, the one that carries the flag 1. With no bands
    // given, it is the whole photograph.
    std::int32_t rows = photo.height - top;
    PexImageInfo info = photo.BandInfo(rows);
    return PexAnalyzeTile(group_, 0, top, &info, photo.BandPixels(top, rows), 1);
  }

 private:
  PexEngine* engine_ = nullptr;
  PexGroupContext* group_ = nullptr;
};

// Mixes the coordinates into a repeatable pseudo-random value by unsigned wraparound, so a pixel
// gets the same grain whether it is drawn in a whole photograph, in a tile or transposed.
std::uint32_t Hash(std::int32_t x, std::int32_t y) {
  std::uint32_t h = static_cast<std::uint32_t>(x) * 0x9E3779B1u ^ static_cast<std::uint32_t>(y) * 0x85EBCA77u;
  h ^= h >> 13;
  h *= 0xC2B2AE3Du;
  return h ^ (h >> 16);
}

// The casts do not clamp, so callers keep v within 0 to 255.
Rgb Grey(int v) { return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v)}; }

// The two gradients differ in their first column. A first sample of luminance 0 is left out of the
// counts together with its difference of 15; one of luminance 1 counts in each of the 100 rows,
// which is enough to turn code 20 into 0.
TEST(PhotoAnalysis, DeclinesPhotographsItCannotJudge) {
  DataLibrary library;
  struct Case {
    const char* what;
    testing::PixelRule rule;
    int code;
  } cases[] = {
      {"flat grey", [](std::int32_t, std::int32_t) { return Grey(128); }, 20},
      {"only black and white", [](std::int32_t x, std::int32_t y) { return Grey((x + y) % 2 ? 255 : 0); }, 20},
      {"40 levels of grain", [](std::int32_t x, std::int32_t y) { return Grey(100 + Hash(x, y) % 40); }, 20},
      {"no neighbour difference above 4 after a black first column",
       [](std::int32_t x, std::int32_t) { return Grey(x == 0 ? 0 : 1 + (x - 1) * 249 / 998); }, 20},
      {"a smooth gradient: each row's first sample counts as a difference of 15",
       [](std::int32_t x, std::int32_t) { return Grey(1 + x * 249 / 999); }, 0},
      {"70 levels of grain", [](std::int32_t x, std::int32_t y) { return Grey(100 + Hash(x, y) % 70); }, 0},
  };
  for (const Case& c : cases) {
    for (int selector : {0, 1}) {
      AnalysedGroup g(library.module(), 1000, 100, selector);
      Photo photo = MakePhoto(1000, 100, c.rule);
      EXPECT_EQ(g.Analyse(photo), c.code) << c.what << ", selector " << selector;
      // A photograph the analysis accepts gets its pipeline at once.
      EXPECT_EQ(g.group()->state, c.code == 20 ? kGroupAnalysed : kGroupReady) << c.what;
      EXPECT_EQ(g.group()->correction_on, c.code == 20 ? 0 : 1) << c.what;
      // The statistics are gone after the final tile, whether the photograph was accepted or
      // declined.
      EXPECT_EQ(g.group()->statistics, nullptr) << c.what;
    }
  }
}

// The band heights are even, so every band starts on a sampled row of the step-2 grid and the
// bands together take the same samples as the whole. The heights listed leave 300 and 384 rows for
// the final tile.
TEST(PhotoAnalysis, BandsAndRowOrderGiveTheSameResults) {
  DataLibrary library;
  const std::int32_t width = 2400, height = 1600;  // step 2
  auto rule = [&](std::int32_t x, std::int32_t y) { return testing::Scenery(x, y, width, height); };
  Photo top_down = MakePhoto(width, height, rule);
  Photo bottom_up = MakePhoto(width, height, rule, true);
  for (int selector : {0, 1}) {
    AnalysedGroup whole(library.module(), width, height, selector);
    ASSERT_EQ(whole.Analyse(top_down), 0);
    Results expected = whole.results();
    PexModeRecord mode = whole.group()->mode;
    // These two checks keep the comparison below meaningful: results that were all zero would
    // match in every tiling.
    EXPECT_GT(expected[kResultGain], 0);
    EXPECT_GT(expected[kResultDetailLevel], 4);
    struct Tiling {
      const char* what;
      const Photo* photo;
      std::vector<std::int32_t> bands;
    } tilings[] = {
        {"bottom-up, one tile", &bottom_up, {}},
        {"top-down bands", &top_down, {200, 400, 2, 598, 100}},
        {"bottom-up bands", &bottom_up, {600, 600, 16}},
    };
    for (const Tiling& t : tilings) {
      AnalysedGroup banded(library.module(), width, height, selector);
      ASSERT_EQ(banded.Analyse(*t.photo, t.bands), 0) << t.what;
      EXPECT_EQ(banded.results(), expected) << t.what << ", selector " << selector;
      // Compares raw bytes, so any padding in the mode record has to match as well.
      EXPECT_EQ(std::memcmp(&banded.group()->mode, &mode, sizeof mode), 0) << t.what;
    }
  }
}

// Transposing swaps columns and rows, so the landscape's middle row of zones 4, 5, 6 becomes the
// portrait's middle column 7, 5, 2, and each pair holds the same samples.
TEST(PhotoAnalysis, LandscapeAndPortraitTakeTheirOwnMiddleZones) {
  DataLibrary library;
  // Zone 4 (middle-left) of a 600 x 400 landscape is darker; transposed, the
  // same samples form zone 7 (top-centre) of the portrait.
  auto landscape_rule = [](std::int32_t x, std::int32_t y) {
    int v = 90 + static_cast<int>(Hash(x, y) % 90);
    // These are exactly zone 4's samples: the column bound 120 is exclusive and 240 opens the next
    // band, while rows 160 to 239 form the middle band. Greys of 90 to 179 drop to 20 to 109
    // there.
    if (x > 120 && x < 240 && y >= 160 && y < 240) v -= 70;
    return Grey(v);
  };
  Photo landscape = MakePhoto(600, 400, landscape_rule);
  Photo portrait = MakePhoto(400, 600, [&](std::int32_t x, std::int32_t y) { return landscape_rule(y, x); });
  AnalysedGroup wide(library.module(), 600, 400, 1);
  AnalysedGroup tall(library.module(), 400, 600, 1);
  ASSERT_EQ(wide.Analyse(landscape), 0);
  ASSERT_EQ(tall.Analyse(portrait), 0);
  Results w = wide.results();
  Results t = tall.results();
  // The mean of zone k lies k places after the subject value, for k from 1 to 13.
  auto zone = [](const Results& r, int k) { return r[kResultSubject + k]; };
  EXPECT_EQ(zone(w, 4), zone(t, 7));
  EXPECT_EQ(zone(w, 5), zone(t, 5));
  EXPECT_EQ(zone(w, 6), zone(t, 2));
  // The zones differ by 70 levels before grain, so a gap of 40 leaves ample room for it.
  EXPECT_LT(zone(w, 4) + 40, zone(w, 5));
  EXPECT_EQ(w[kResultSubject], t[kResultSubject]);

  std::int32_t means[kZoneCount];
  bool present[kZoneCount];
  for (int k = 0; k < kZoneCount; ++k) {
    means[k] = zone(t, k + 1);
    present[k] = true;
  }
  // Weighs the portrait's zones again with zone 7, the darkest of its middle column, as the
  // reference level, and expects the analysis to have done the same.
  EXPECT_EQ(t[kResultSubject], WeighZones(means, present, zone(t, 7), 128));
  // Had the portrait taken the middle row, the darkest would be another zone.
  std::int32_t middle_row = std::min({zone(t, 4), zone(t, 5), zone(t, 6)});
  // Zone 7 is not in the middle row, so that row's minimum is much brighter; the different result
  // proves that the check above can tell the two choices apart.
  EXPECT_NE(t[kResultSubject], WeighZones(means, present, middle_row, 128));
}

// The cases sit on either side of each limit. An inner zone at 150 against 100 gives (300 + 300) /
// 5 = 120, and an outer zone at 149 gives 449 / 4 = 112 in whole numbers.
TEST(PhotoAnalysis, ZoneWeights) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, std::int32_t>> zones;  // zone number, mean
    std::int32_t darkest;
    std::int32_t expected;
  } cases[] = {
      {"the zone at the reference level weighs 3", {{5, 100}}, 100, 100},
      {"inner zones less than 100 above weigh 2", {{5, 100}, {1, 150}}, 100, (3 * 100 + 2 * 150) / 5},
      {"inner zones 100 above weigh nothing", {{5, 100}, {1, 200}}, 100, 100},
      {"outer zones less than 50 above weigh 1", {{5, 100}, {12, 149}}, 100, (300 + 149) / 4},
      {"outer zones 50 above weigh nothing", {{5, 100}, {12, 150}}, 100, 100},
      {"zones below weigh nothing", {{5, 100}, {2, 60}, {11, 90}}, 100, 100},
      {"no zone with weight: the target", {{2, 60}, {9, 250}}, 100, 128},
  };
  for (const Case& c : cases) {
    // Zones a case does not name stay absent. The reference level is passed separately, so a case
    // can have no zone at that level.
    std::int32_t means[kZoneCount] = {};
    bool present[kZoneCount] = {};
    for (auto [k, mean] : c.zones) {
      means[k - 1] = mean;
      present[k - 1] = true;
    }
    EXPECT_EQ(WeighZones(means, present, c.darkest, 128), c.expected) << c.what;
  }
}

// Covers the edges as well as the middles: column 120 and row 80 lie on exclusive bounds and so
// fall to outer zones, column 300 counts as right of centre, and a negative column still gets a
// left-hand zone.
TEST(PhotoAnalysis, ZonesOfTheGrid) {
  PexSamplingGrid grid = BuildSamplingGrid(600, 400);  // bounds 0,120,..,600 and 0,80,..,400
  struct Case {
    std::int64_t l, m;
    int zone;
  } cases[] = {{121, 81, 8},  {300, 81, 7},  {479, 81, 9},  {121, 200, 4}, {300, 200, 5}, {479, 200, 6},
               {121, 319, 1}, {300, 319, 2}, {479, 319, 3}, {120, 200, 10}, {0, 0, 12},   {599, 0, 13},
               {599, 399, 11}, {-5, 300, 10}, {300, 80, 13}};
  for (const Case& c : cases) EXPECT_EQ(ZoneOf(grid, c.l, c.m), c.zone) << c.l << "," << c.m;
}

TEST(PhotoAnalysis, JoinedSamplesLandInTheirZones) {
  DataLibrary library;
  // Tiles of a 600 x 400 photograph (step 1) placed side by side at uneven
  // columns; every sample's zone comes from ZoneOf here.
  const std::int32_t width = 600, height = 400;
  AnalysedGroup g(library.module(), width, height, 1);
  // Greys of 1 to 254 avoid the luminances 0 and 255, which are not counted, so every pixel must
  // turn up in exactly one zone.
  auto rule = [](std::int32_t x, std::int32_t y) { return Grey(1 + static_cast<int>(Hash(x, y) % 254)); };
  std::uint64_t expected[kZoneCount] = {};
  const std::int32_t columns[] = {0, 121, 250, 300, 301, 479, 480, 600};
  for (int t = 0; t + 1 < 8; ++t) {
    std::int32_t x0 = columns[t], tile_width = columns[t + 1] - columns[t];
    Photo tile = MakePhoto(tile_width, height, [&](std::int32_t x, std::int32_t y) { return rule(x0 + x, y); });
    PexImageInfo info = tile.Info();
    // The final flag stays 0, because the statistics read below are released once the analysis is
    // finished.
    ASSERT_EQ(PexAnalyzeTile(g.group(), x0, 0, &info, tile.pixels.data(), 0), 0);
    for (std::int32_t y = 0; y < height; ++y) {
      // With step 1 a pixel's place in the photograph is also its grid position; ZoneOf counts
      // from 1, the array from 0.
      for (std::int32_t x = 0; x < tile_width; ++x) ++expected[ZoneOf(g.group()->grid, x0 + x, y) - 1];
    }
  }
  const PexStatistics& s = *g.group()->statistics;
  for (int k = 0; k < kZoneCount; ++k) {
    std::uint64_t sum = 0;
    for (int j = 0; j < 256; ++j) sum += s.zone[k].bins[j];
    EXPECT_EQ(sum, expected[k]) << "zone " << k + 1;
  }
}

// Every histogram and count the collectors fill, against a plain reference
// that takes each sample as the analysis describes it: random colours with
// greys, extremes and strong hues, given as tiles side by side (each tile
// row starts its neighbour differences afresh), joined and mosaic, with
// every memory colour wanted.
TEST(PhotoAnalysis, CollectedHistogramsMatchAPlainPerSampleReference) {
  DataLibrary library;
  const std::int32_t width = 300, height = 90;  // step 1: every pixel is a sample
  for (unsigned seed = 1; seed <= 4; ++seed) {
    for (int selector = 0; selector <= 1; ++selector) {
      SCOPED_TRACE(::testing::Message() << "seed " << seed << " selector " << selector);
      AnalysedGroup g(library.module(), width, height, selector);
      std::uint32_t state = seed * 0x9E3779B9u;
      // A fixed linear congruential generator, so a failing seed can be repeated. The low 8 bits
      // are dropped because they repeat after short periods.
      auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
      };
      std::vector<Rgb> pixels(static_cast<std::size_t>(width) * height);
      for (Rgb& p : pixels) {
        switch (next() % 4) {
          case 0: {  // grey, now and then black or white
            // One grey in eight becomes pure black or white, to exercise samples that are not
            // counted but still serve as the neighbour of the next one.
            const int v = static_cast<int>(next() % 8 == 0 ? (next() % 2) * 255 : next() % 256);
            p = Grey(v);
            break;
          }
          case 1:  // near grey, as grain on a photograph
            // Braced initialisers are evaluated left to right, so the three draws are taken in a
            // fixed order.
            p = {static_cast<std::uint8_t>(100 + next() % 120), static_cast<std::uint8_t>(95 + next() % 120),
                 static_cast<std::uint8_t>(90 + next() % 120)};
            break;
          default:
            p = {static_cast<std::uint8_t>(next()), static_cast<std::uint8_t>(next()), static_cast<std::uint8_t>(next())};
        }
      }
      // The tile widths are 7, 143, 1, 148 and 1; none is a multiple of eight, sixteen or the run
      // length of 64, so partly filled runs are covered too.
      const std::int32_t columns[] = {0, 7, 150, 151, 299, 300};
      for (int t = 0; t + 1 < 6; ++t) {
        const std::int32_t x0 = columns[t], tile_width = columns[t + 1] - columns[t];
        Photo tile = MakePhoto(tile_width, height, [&](std::int32_t x, std::int32_t y) {
          return pixels[static_cast<std::size_t>(y) * width + x0 + x];
        });
        PexImageInfo info = tile.Info();
        ASSERT_EQ(PexAnalyzeTile(g.group(), x0, 0, &info, tile.pixels.data(), 0), 0);
      }

      // Holds four histograms of 256 bins end to end, in the order luminance, red, green, blue;
      // the `channels` helper below lays out the collected sets the same way for comparison.
      struct Set {
        std::vector<std::uint32_t> bins = std::vector<std::uint32_t>(4 * 256);
        std::uint64_t count = 0;
        void Add(int y, int r, int gr, int b) {
          ++bins[static_cast<std::size_t>(y)];
          ++bins[256 + static_cast<std::size_t>(r)];
          ++bins[512 + static_cast<std::size_t>(gr)];
          ++bins[768 + static_cast<std::size_t>(b)];
          ++count;
        }
      };
      Set all, bright, colour[3];
      std::vector<std::uint32_t> reference(256), saturation(kSaturationBins), detail(256);
      std::vector<std::vector<std::uint32_t>> zone(kZoneCount, std::vector<std::uint32_t>(256));
      std::uint64_t reference_count = 0, saturation_count = 0, detail_count = 0;
      // The weights come from the group itself, so the reference rounds luminance exactly as the
      // collectors do.
      const LuminanceTables& lum = g.group()->luminance;
      for (int t = 0; t + 1 < 6; ++t) {
        for (std::int32_t y = 0; y < height; ++y) {
          // Reset for each row of each tile, so the first sample there takes the difference 15.
          int previous = -1;
          for (std::int32_t x = columns[t]; x < columns[t + 1]; ++x) {
            const Rgb p = pixels[static_cast<std::size_t>(y) * width + x];
            const int luminance = static_cast<int>((lum.red[p.r] + lum.green[p.g] + lum.blue[p.b]) >> 7);
            const int difference = previous < 0 ? 15 : std::abs(luminance - previous);
            // Updated before the skip below, so a black or white sample still counts as a
            // neighbour: in 100, 0, 103 the last difference is 103, not 3.
            previous = luminance;
            if (luminance == 0 || luminance == 255) continue;
            const int sat = HlsSat(p.r, p.g, p.b);
            if (sat > 64 && luminance >= 33) {
              ++saturation[static_cast<std::size_t>(sat)];
              ++saturation_count;
            }
            // The hue ranges are disjoint (above 344 or up to 45, 180 to 240, 60 to 120), so a
            // sample joins at most one colour set.
            if (sat > 16 && luminance >= 33) {
              const int hue = HueDeg(p.r, p.g, p.b);
              if (sat < 128 && luminance >= 161 && (hue > 344 || hue <= 45)) colour[kSkinSet].Add(luminance, p.r, p.g, p.b);
              if (sat > 32 && luminance >= 129 && hue >= 180 && hue <= 240) colour[kSkySet].Add(luminance, p.r, p.g, p.b);
              if (sat > 32 && hue >= 60 && hue <= 120) colour[kGreenSet].Add(luminance, p.r, p.g, p.b);
            }
            all.Add(luminance, p.r, p.g, p.b);
            // Selector 1 takes every counted sample into the reference histogram and into its
            // zone; selector 0 takes only samples that differ from their neighbour by more than 2,
            // and fills no zones.
            if (selector == 1) {
              ++reference[static_cast<std::size_t>(luminance)];
              ++reference_count;
              ++zone[static_cast<std::size_t>(ZoneOf(g.group()->grid, x, y) - 1)][static_cast<std::size_t>(luminance)];
            } else if (difference > 2) {
              ++reference[static_cast<std::size_t>(luminance)];
              ++reference_count;
            }
            // This set files its first channel under the plain mean of the three colours, not the
            // luminance: 200, 210, 220 goes to bin 210.
            if (luminance >= 129 && sat < 32) bright.Add((p.r + p.g + p.b) / 3, p.r, p.g, p.b);
            // Indexed by the difference itself, so the first samples of tile rows gather in bin
            // 15.
            if (difference > 4) {
              ++detail[static_cast<std::size_t>(difference)];
              ++detail_count;
            }
          }
        }
      }

      const PexStatistics& s = *g.group()->statistics;
      auto bins = [](const Histogram& h, int count) { return std::vector<std::uint32_t>(h.bins, h.bins + count); };
      auto channels = [&](const ChannelSet& set) {
        std::vector<std::uint32_t> v;
        for (int c = 0; c < 4; ++c) {
          auto b = bins(set.channel[c], 256);
          v.insert(v.end(), b.begin(), b.end());
        }
        return v;
      };
      EXPECT_EQ(channels(s.all), all.bins);
      EXPECT_EQ(s.all.count[0], all.count);
      EXPECT_EQ(channels(s.bright), bright.bins);
      EXPECT_EQ(s.bright.count[0], bright.count);
      for (int set = 0; set < 3; ++set) {
        EXPECT_EQ(channels(s.colour[set]), colour[set].bins) << "memory colour " << set;
        EXPECT_EQ(s.colour[set].count[0], colour[set].count) << "memory colour " << set;
      }
      EXPECT_EQ(bins(s.reference, 256), reference);
      EXPECT_EQ(s.reference_count, reference_count);
      for (int k = 0; k < kZoneCount; ++k) EXPECT_EQ(bins(s.zone[k], 256), zone[static_cast<std::size_t>(k)]) << "zone " << k + 1;
      EXPECT_EQ(bins(s.saturation, kSaturationBins), saturation);
      EXPECT_EQ(s.saturation_count, saturation_count);
      EXPECT_EQ(bins(s.detail, 256), detail);
      EXPECT_EQ(s.detail_count, detail_count);
    }
  }
}

// 3000 / 1000 + 1 gives step 4, wider than the strip. Its 3000 rows yield 750 samples, all from
// column 0; the 200s beside it would show up if another column were read.
TEST(PhotoAnalysis, NarrowTilesAreSampledAtTheirFirstColumn) {
  DataLibrary library;
  AnalysedGroup g(library.module(), 3000, 3000, 1);  // step 4
  Photo strip = MakePhoto(3, 3000, [](std::int32_t x, std::int32_t) { return Grey(x == 0 ? 100 : 200); });
  PexImageInfo info = strip.Info();
  ASSERT_EQ(PexAnalyzeTile(g.group(), 0, 0, &info, strip.pixels.data(), 0), 0);
  ASSERT_NE(g.group()->statistics, nullptr);
  EXPECT_EQ(g.group()->state, kGroupCollecting);
  EXPECT_EQ(g.group()->statistics->all.count[0], 750u);
  EXPECT_EQ(g.group()->statistics->all.channel[0].bins[100], 750u);
  // A tile lower than the step is sampled once.
  Photo dot = MakePhoto(3, 2, [](std::int32_t, std::int32_t) { return Grey(50); });
  info = dot.Info();
  ASSERT_EQ(PexAnalyzeTile(g.group(), 4, 3000, &info, dot.pixels.data(), 0), 0);
  // The tile has six pixels but is smaller than the step both ways, so it adds a single sample.
  EXPECT_EQ(g.group()->statistics->all.channel[0].bins[50], 1u);
}

TEST(PhotoAnalysis, TilesThatCannotHoldTheirRowsAreRefused) {
  DataLibrary library;
  AnalysedGroup g(library.module(), 100, 100, 1);
  // Twelve bytes hold exactly one row of four 3-byte pixels; five such pixels would need 15 bytes,
  // and four 4-byte ones 16.
  std::vector<std::uint8_t> pixels(12, 128);
  struct Case {
    const char* what;
    PexImageInfo tile;
  } cases[] = {
      {"width 0", {0, 4, 24, 2, 12, {}}},
      {"height -1", {4, -1, 24, 2, 12, {}}},
      {"rows shorter than three bytes a pixel", {5, 1, 24, 2, 12, {}}},
      {"rows shorter than four bytes a pixel", {4, 1, 32, 8, 12, {}}},
      {"negative bytes per line", {1, 1, 24, 2, -12, {}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PexAnalyzeTile(g.group(), 0, 0, &c.tile, pixels.data(), 1), 11) << c.what;
    // The group is shared by all the cases, so a refused tile must leave it as new, even when it
    // was flagged as the final one.
    EXPECT_EQ(g.group()->state, kGroupNew) << c.what;
    EXPECT_EQ(g.group()->statistics, nullptr) << c.what;
  }
  PexImageInfo fits{4, 1, 24, 2, 12, {}};
  // The exact fit is accepted, which also shows that the earlier refusals did not spoil the group.
  EXPECT_EQ(PexAnalyzeTile(g.group(), 0, 0, &fits, pixels.data(), 0), 0);
}

// Every row alike, 200 levels, every neighbour difference above 4.
Photo RepeatedRows(std::int32_t rows) {
  // From an even column to an odd one the grey rises by 9, then falls by 7, and at each wrap it
  // falls by 207. Values stay between 30 and 237, so no sample is skipped.
  return MakePhoto(20000, rows, [](std::int32_t x, std::int32_t) { return Grey(30 + x % 200 + 8 * (x & 1)); });
}

TEST(PhotoAnalysis, LargeSampleCountsGiveTheResultsOfOneRow) {
  DataLibrary library;
  // 20000 x 999 samples (step 1): the spread sum passes 2^32.
  AnalysedGroup one_row(library.module(), 20000, 1, 0);
  ASSERT_EQ(one_row.Analyse(RepeatedRows(1)), 0);
  Photo band = RepeatedRows(111);
  // 999 is the greatest height that keeps step 1, so all 19,980,000 pixels are sampled; 1000 rows
  // would give step 2.
  AnalysedGroup tall(library.module(), 20000, 999, 0);
  PexImageInfo info = band.Info();
  // The same 111 rows are handed in nine times at successive heights, which avoids holding the
  // full photograph in memory.
  for (int i = 0; i < 9; ++i) {
    ASSERT_EQ(PexAnalyzeTile(tall.group(), 0, i * 111, &info, band.pixels.data(), i == 8), 0) << i;
  }
  // Repeating a row scales every count alike, so the results must not change unless a sum
  // overflows.
  EXPECT_EQ(tall.results(), one_row.results());
  // The analysis's ratio of 100, scaled in place by the curve builder when
  // the pipeline is built.
  EXPECT_EQ(tall.results()[kResultDetailRatio], 121);
  // A spread well above zero shows that the large sum was really exercised.
  EXPECT_GT(tall.results()[kResultSpread], 50);
}

}  // namespace
}  // namespace replaycore::photo
