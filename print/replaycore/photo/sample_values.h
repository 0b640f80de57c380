// The per-sample values of the analysis (luminance, its difference from the
// previous sample, saturation and the memory-colour set that takes the
// sample), worked out for a run of samples before the histograms count
// them: the counting loop then only reads them.
#pragma once

#include <cstdint>

#include "engine_record.h"

namespace replaycore::photo {

constexpr std::int32_t kSampleRun = 64;
constexpr std::uint8_t kNoMemoryColour = 3;

struct SampleRun {
  alignas(16) std::uint8_t red[kSampleRun];
  alignas(16) std::uint8_t green[kSampleRun];
  alignas(16) std::uint8_t blue[kSampleRun];
  alignas(16) std::uint8_t luminance[kSampleRun];
  alignas(16) std::uint8_t difference[kSampleRun];  // from the previous sample's luminance; 15 for a row's first
  alignas(16) std::int16_t saturation[kSampleRun];   // HlsSat
  alignas(16) std::uint8_t memory_colour[kSampleRun];  // kGreenSet, kSkySet, kSkinSet or kNoMemoryColour
};

// How many samples of a run count in each set: every sample whose luminance
// is neither 0 nor 255 counts in `all`; of those, `saturated` have a
// saturation above 64 and a luminance of 33 or more, `bright` a luminance of
// 129 or more and a saturation below 32, `detailed` a difference above 4 and
// `distinct` a difference above 2.
struct RunCounts {
  std::uint64_t all = 0, saturated = 0, bright = 0, detailed = 0, distinct = 0;
};

// Fills the values of the first `count` samples from their channels and
// adds the run's counts. `previous` is the luminance before the run (none
// when `row_start`) and becomes the run's last. A sample joins a memory
// colour of `colour_type` when its saturation, luminance and hue are in that
// colour's ranges (the ranges never meet); `standard_weights` says the
// tables hold HasStandardWeights' values.
void WorkOutSampleValues(SampleRun& run, std::int32_t count, bool row_start, int& previous,
                         const LuminanceTables& luminance, std::int32_t colour_type, bool standard_weights,
                         RunCounts& counts);

// The ways of working the values out: one sample at a time (any tables),
// or eight or sixteen at a time (the engine's weights only), as far as the
// processor has them; WorkOutSampleValues takes the widest.
enum class SampleLanes { kOne, kEight, kSixteen };
bool ProcessorHas(SampleLanes lanes);
void WorkOutSampleValuesIn(SampleLanes lanes, SampleRun& run, std::int32_t count, bool row_start, int& previous,
                           const LuminanceTables& luminance, std::int32_t colour_type, RunCounts& counts);

}  // namespace replaycore::photo
