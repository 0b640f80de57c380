// The evaluations that turn a photograph's statistics into the analysis
// results, or decline to correct it.
#pragma once

#include <cstdint>

#include "analysis_statistics.h"
#include "pex_records.h"
#include "sampling_grid.h"

namespace replaycore::photo {

struct EvaluationContext {
  PexStatistics* statistics;
  std::int32_t* results;  // kAnalysisCount values
  PexModeRecord* mode;    // colour bits and the saturation flag may be cleared
  const PexPresets* presets;
  const PexSamplingGrid* grid;
};

using Evaluation = int (*)(const EvaluationContext& context);

// 0 to correct, 1 to decline. The joined evaluation finds the subject
// brightness from the zones, the mosaic evaluation from the reference mean.
int JoinedEvaluation(const EvaluationContext& context);
int MosaicEvaluation(const EvaluationContext& context);

// Replaces every bin above limit by the mean of its neighbours and adjusts
// the count by the change.
void FlattenSpikes(std::uint32_t* bins, int count_of_bins, std::uint64_t limit, std::uint64_t& count);

// Sum over the bins of count x ((j - mean)^2 / 10), in 64 bits.
std::uint64_t SpreadSum(const std::uint32_t* bins, int mean);

// The weighted subject brightness of the zone means against the reference
// level `darkest`: weight 3 for a zone at it, 2 for an inner zone less than
// 100 above it, 1 for an outer zone less than 50 above it, none below it;
// `fallback` when no zone carries weight. zone_present[k] marks zones 1..13.
std::int32_t WeighZones(const std::int32_t zone_mean[13], const bool zone_present[13], std::int32_t darkest,
                        std::int32_t fallback);

}  // namespace replaycore::photo
