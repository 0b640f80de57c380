// The analysis's per-sample values worked out a run at a time, against the
// numeric helpers taken one sample at a time: every pair of two channels
// with the third at values that matter, in each channel order, with and
// without memory colours, in every way the processor has (one, eight and
// sixteen at a time) with the engine's weights, and one by one with other
// tables; the chosen way too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "analysis_statistics.h"
#include "numeric_helpers.h"
#include "pex_records.h"
#include "sample_values.h"

namespace replaycore::photo {
namespace {

struct Colour {
  int r, g, b;
};

// Three values of the third channel, 65536 pairs and three channel orders make 589824 colours,
// some of them more than once. The order matters as well, since each difference is taken from the
// colour before.
std::vector<Colour> ColourSweep() {
  std::vector<Colour> colours;
  for (int third : {0, 128, 255}) {
    for (int a = 0; a < 256; ++a) {
      for (int b = 0; b < 256; ++b) {
        colours.push_back({a, b, third});
        colours.push_back({third, a, b});
        colours.push_back({b, third, a});
      }
    }
  }
  return colours;
}

struct Expected {
  int luminance, difference, saturation, memory_colour;
};

// The plain model the fast ways are held to, one sample at a time. A negative previous luminance
// marks the start of a row, where there is nothing to compare with and the difference is set to
// 15.
Expected ExpectedOf(const LuminanceTables& tables, std::int32_t colour_type, const Colour& c, int previous) {
  const int y = static_cast<int>((tables.red[c.r] + tables.green[c.g] + tables.blue[c.b]) >> 7);
  const int saturation = HlsSat(c.r, c.g, c.b);
  int set = kNoMemoryColour;
  // Memory colours are looked for only at a luminance from 33 to 254 and a saturation above 16.
  // The hue ranges do not overlap, so at most one of the three tests below can set a value; the
  // one for skin wraps round 0, from 345 up to 45.
  if (saturation > 16 && y >= 33 && y != 255) {
    const int hue = HueDeg(c.r, c.g, c.b);
    if ((colour_type & kColourSkin) && saturation < 128 && y >= 161 && (hue > 344 || hue <= 45)) set = kSkinSet;
    if ((colour_type & kColourSky) && saturation > 32 && y >= 129 && hue >= 180 && hue <= 240) set = kSkySet;
    if ((colour_type & kColourGreen) && saturation > 32 && hue >= 60 && hue <= 120) set = kGreenSet;
  }
  return {y, previous < 0 ? 15 : std::abs(y - previous), saturation, set};
}

// Both sets of weights used here add up to 128, so the shift by 7 brings white back to 255 * 128 /
// 128 = 255.
LuminanceTables TablesOf(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
  LuminanceTables tables{};
  for (std::uint32_t v = 0; v < 256; ++v) tables.red[v] = red * v, tables.green[v] = green * v, tables.blue[v] = blue * v;
  return tables;
}

struct Way {
  const char* name;
  LuminanceTables tables;
  SampleLanes lanes;
  bool chosen;  // through WorkOutSampleValues
};

TEST(PhotoSampleValues, MatchTheNumericHelpersSampleBySample) {
  const std::vector<Colour> colours = ColourSweep();
  const LuminanceTables engine = TablesOf(38, 76, 14), other = TablesOf(40, 72, 16);
  EXPECT_TRUE(HasStandardWeights(engine));
  EXPECT_FALSE(HasStandardWeights(other));
  const Way ways[] = {{"one at a time", engine, SampleLanes::kOne, false},
                      {"eight at a time", engine, SampleLanes::kEight, false},
                      {"sixteen at a time", engine, SampleLanes::kSixteen, false},
                      {"chosen, engine weights", engine, SampleLanes::kOne, true},
                      {"chosen, other weights", other, SampleLanes::kOne, true}};
  for (const Way& way : ways) {
    // A way the processor lacks is left out without a failure. The chosen way runs on every
    // machine.
    if (!way.chosen && !ProcessorHas(way.lanes)) continue;
    for (std::int32_t colour_type : {0, 7}) {
      SCOPED_TRACE(::testing::Message() << way.name << ", colour type " << colour_type);
      // The model and the code under test each carry their own last luminance. They start out
      // different, which must not matter because the first run starts a row.
      int previous = -1, worked_previous = 0;
      RunCounts expected_counts, counts;
      // Runs of every length up to a full one; every 17th starts a row.
      std::size_t next = 0;
      int run_index = 0;
      // The length goes 1, 2, 3 up to kSampleRun and then back to 1, so that full runs and each
      // possible remainder both occur. The last run is cut to the colours that are left.
      for (std::int32_t length = 1; next < colours.size(); length = length % kSampleRun + 1) {
        const std::int32_t count = static_cast<std::int32_t>(std::min<std::size_t>(length, colours.size() - next));
        const bool row_start = run_index++ % 17 == 0;
        SampleRun run;
        for (std::int32_t i = 0; i < count; ++i) {
          run.red[i] = static_cast<std::uint8_t>(colours[next + i].r);
          run.green[i] = static_cast<std::uint8_t>(colours[next + i].g);
          run.blue[i] = static_cast<std::uint8_t>(colours[next + i].b);
        }
        // Only the model is reset here; the code under test learns of the new row through
        // row_start and must ignore the value it carried over.
        if (row_start) previous = -1;
        if (way.chosen) {
          WorkOutSampleValues(run, count, row_start, worked_previous, way.tables, colour_type,
                              HasStandardWeights(way.tables), counts);
        } else {
          WorkOutSampleValuesIn(way.lanes, run, count, row_start, worked_previous, way.tables, colour_type, counts);
        }
        for (std::int32_t i = 0; i < count; ++i) {
          const Colour& c = colours[next + i];
          const Expected e = ExpectedOf(way.tables, colour_type, c, previous);
          // Stored before the samples of luminance 0 and 255 are skipped below: they are left out
          // of the counts but still serve as the neighbour of the next sample.
          previous = e.luminance;
          ASSERT_EQ(run.luminance[i], e.luminance) << c.r << "," << c.g << "," << c.b;
          ASSERT_EQ(run.difference[i], e.difference) << c.r << "," << c.g << "," << c.b;
          ASSERT_EQ(run.saturation[i], e.saturation) << c.r << "," << c.g << "," << c.b;
          ASSERT_EQ(run.memory_colour[i], e.memory_colour) << c.r << "," << c.g << "," << c.b;
          if (e.luminance == 0 || e.luminance == 255) continue;
          ++expected_counts.all;
          expected_counts.saturated += e.saturation > 64 && e.luminance >= 33;
          expected_counts.bright += e.luminance >= 129 && e.saturation < 32;
          // A difference of 4 counts as distinct but not as detailed, while the 15 at the start of
          // a row counts as both.
          expected_counts.detailed += e.difference > 4;
          expected_counts.distinct += e.difference > 2;
        }
        // The last luminance must come back from each run, or the first difference of a run that
        // continues the row would be wrong.
        ASSERT_EQ(worked_previous, previous);
        next += static_cast<std::size_t>(count);
      }
      EXPECT_EQ(counts.all, expected_counts.all);
      EXPECT_EQ(counts.saturated, expected_counts.saturated);
      EXPECT_EQ(counts.bright, expected_counts.bright);
      EXPECT_EQ(counts.detailed, expected_counts.detailed);
      EXPECT_EQ(counts.distinct, expected_counts.distinct);
    }
  }
}

}  // namespace
}  // namespace replaycore::photo
