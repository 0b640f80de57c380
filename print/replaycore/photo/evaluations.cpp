/*
 * Reduces the histograms of a photograph to the levels, gains and means that the curve builder
 * reads, or declines the correction. Both evaluations first flatten spikes and derive one linear
 * mapping from the luminance range, then find the subject brightness in their own way, and finish
 * with the colour and detail results. They change the statistics in place and may clear mode bits,
 * so the same statistics should not be evaluated twice. Results already written stay there when an
 * evaluation declines.
 */
#include "evaluations.h"

#include <algorithm>

#include "analysis_results.h"
#include "numeric_helpers.h"

namespace replaycore::photo {
namespace {

// Results shared by both evaluations up to the subject brightness.
struct Mapping {
  std::int32_t gain;
  std::int32_t offset;
  std::int32_t black;
};

// With gain 320, offset 25 and black level 5, a mean of 100 maps to 5 + 125 - 25 = 105. The value
// is not clamped and may fall below 0.
std::int32_t Mapped(const Mapping& m, int mean) {
  return m.black + static_cast<std::int32_t>(static_cast<std::int64_t>(mean) * m.gain / 256) - m.offset;
}

void FlattenSet(ChannelSet& set) {
  for (int c = 1; c < 4; ++c) set.count[c] = set.count[0];
  // The limit is 5 percent of the luminance count, taken before flattening changes that count:
  // 10000 samples allow 500 in a bin. Each channel then keeps its own adjusted count.
  std::uint64_t limit = set.count[0] / 20;
  for (int c = 0; c < 4; ++c) FlattenSpikes(set.channel[c].bins, 256, limit, set.count[c]);
}

// Steps 1 to 8 of the evaluation; false to decline.
bool EvaluateLevels(const EvaluationContext& context, Mapping& mapping) {
  PexStatistics& s = *context.statistics;
  std::int32_t* results = context.results;
  const PexPresets& presets = *context.presets;

  FlattenSet(s.all);
  FlattenSet(s.bright);
  FlattenSpikes(s.saturation.bins, kSaturationBins, s.saturation_count / 20, s.saturation_count);

  // Flattening can empty a histogram: a picture of one flat tone has a single filled bin, which is
  // replaced by the mean of its empty neighbours. Declining here also keeps the later divisions by
  // the count valid.
  for (std::uint64_t count : s.all.count) {
    if (count == 0) return false;
  }
  int levels = 0;
  // Only levels 0 to 254 are counted, so pure white does not help to reach the 64 levels required.
  for (int j = 0; j < 255; ++j) levels += s.all.channel[0].bins[j] != 0;
  if (levels < 64) return false;

  if (s.saturation_count == 0) context.mode->flags &= ~kFlagSaturation;

  int means[4];
  for (int c = 0; c < 4; ++c) {
    const ChannelSet& source = s.bright.count[0] != 0 ? s.bright : s.all;
    const std::uint32_t* all = s.all.channel[c].bins;
    results[kResultLowLevel + c] = HistLowLevel(all, s.all.count[c], presets.low_divisor);
    results[kResultHighLevel + c] = HistHighLevel(all, s.all.count[c], presets.high_divisor);
    means[c] = HistMean(source.channel[c].bins, source.count[c]);
  }
  // These bounds keep high - low at 200 or more, so the division below is always by a positive
  // number. A range of 255 over 200 would give gain 326, which is then cut to 320.
  results[kResultLowLevel] = std::min(results[kResultLowLevel], 25);
  results[kResultHighLevel] = std::max(results[kResultHighLevel], 225);

  int reference_mean = HistMean(s.reference.bins, s.reference_count);
  std::uint64_t luminance_count = s.all.count[0];
  std::uint64_t spread_sum = SpreadSum(s.all.channel[0].bins, reference_mean);
  // The factor 10 makes up for the division by 10 inside SpreadSum, so the root is a deviation in
  // levels around the reference mean.
  std::uint32_t spread = ISqrt(static_cast<std::uint32_t>(spread_sum / luminance_count * 10));

  std::int32_t low = results[kResultLowLevel];
  std::int32_t high = results[kResultHighLevel];
  std::int32_t gain = ((presets.white_level - presets.black_level) * 256) / (high - low);
  gain = std::min(gain, 320);
  // The offset is the low level after the gain, so the low level lands on the black level: low 20
  // with gain 320 gives offset 25.
  std::int32_t offset = (gain * low) >> 8;
  for (int c = 0; c < 4; ++c) {
    results[kResultGain + c] = gain;
    results[kResultOffset + c] = offset;
    results[kResultBrightMean + c] = presets.black_level + ((gain * means[c]) >> 8) - offset;
  }
  results[kResultSpread] = static_cast<std::int32_t>((static_cast<std::int64_t>(spread) * gain) >> 8);
  mapping = Mapping{gain, offset, presets.black_level};
  return true;
}

// Steps 10 to 13; false to decline.
bool EvaluateColours(const EvaluationContext& context) {
  PexStatistics& s = *context.statistics;
  std::int32_t* results = context.results;
  PexModeRecord& mode = *context.mode;
  std::uint64_t total = s.all.count[0];

  struct Kept {
    std::int32_t bit;
    MemoryColour set;
    std::uint64_t minimum_percent;
    int first_result;
  };
  static constexpr Kept kSets[] = {
      {kColourSkin, kSkinSet, 1, kResultSkinMeans},
      {kColourSky, kSkySet, 10, kResultSkyMeans},
      {kColourGreen, kGreenSet, 1, kResultGreenMeans},
  };
  for (const Kept& kept : kSets) {
    if (!(mode.colour_type & kept.bit)) continue;
    ChannelSet& set = s.colour[kept.set];
    // A colour covering too little of the picture loses its bit, and the curve builder then skips
    // its set. Sky at 5 percent is dropped, while skin or green at 5 percent is kept.
    if (set.count[0] * 100 / total < kept.minimum_percent) {
      mode.colour_type &= ~kept.bit;
      continue;
    }
    for (int c = 0; c < 4; ++c) results[kept.first_result + c] = HistMean(set.channel[c].bins, set.count[0]);
  }

  results[kResultSaturation] = HistMean(s.saturation.bins, s.saturation_count, 256);
  results[kResultDetailRatio] = static_cast<std::int32_t>(s.detail_count * 100 / total);
  if (s.detail_count == 0) return false;
  results[kResultDetailLevel] = HistHighLevel(s.detail.bins, s.detail_count, 1000);

  // Copying the luminance values to the channels removes any difference between them, so the curve
  // builder derives no colour balance from the means.
  if (s.bright.count[0] == 0 || mode.scene_mode == 3 || mode.scene_mode == 4) {
    for (int c = 1; c < 4; ++c) {
      results[kResultBrightMean + c] = results[kResultBrightMean];
      results[kResultGain + c] = results[kResultGain];
      results[kResultOffset + c] = results[kResultOffset];
    }
  }
  return true;
}

}  // namespace

// Bins are changed from left to right, so a left neighbour may already be flattened. With limit
// 100, the bins 40, 500, 60 become 40, 50, 60 and the count drops by 450. At least two bins are
// needed, as the end bins copy their single neighbour.
void FlattenSpikes(std::uint32_t* bins, int count_of_bins, std::uint64_t limit, std::uint64_t& count) {
  for (int i = 0; i < count_of_bins; ++i) {
    if (bins[i] <= limit) continue;
    std::uint64_t replacement;
    if (i == 0) replacement = bins[1];
    else if (i == count_of_bins - 1) replacement = bins[count_of_bins - 2];
    else replacement = (static_cast<std::uint64_t>(bins[i - 1]) + bins[i + 1]) >> 1;
    count = count - bins[i] + replacement;
    bins[i] = static_cast<std::uint32_t>(replacement);
  }
}

std::uint64_t SpreadSum(const std::uint32_t* bins, int mean) {
  std::uint64_t sum = 0;
  for (int j = 0; j < 256; ++j) {
    std::int64_t distance = j - mean;
    // The integer division drops distances of up to 3 levels, since 9 / 10 is 0; a distance of 20
    // adds 40 per sample.
    sum += static_cast<std::uint64_t>(bins[j]) * static_cast<std::uint64_t>(distance * distance / 10);
  }
  return sum;
}

// With darkest 60, an inner zone at 60, an inner zone at 100 and an outer zone at 100 weigh 3, 2
// and 1, giving (180 + 200 + 100) / 6 = 80.
std::int32_t WeighZones(const std::int32_t zone_mean[13], const bool zone_present[13], std::int32_t darkest,
                        std::int32_t fallback) {
  std::int64_t weighted = 0;
  std::int64_t weights = 0;
  for (int k = 0; k < kZoneCount; ++k) {
    if (!zone_present[k]) continue;
    std::int32_t above = zone_mean[k] - darkest;
    bool inner = k < 9;
    int weight = 0;
    if (above == 0) weight = 3;
    else if (above > 0 && inner && above < 100) weight = 2;
    else if (above > 0 && !inner && above < 50) weight = 1;
    weighted += static_cast<std::int64_t>(weight) * zone_mean[k];
    weights += weight;
  }
  if (weights == 0) return fallback;
  return static_cast<std::int32_t>(weighted / weights);
}

int MosaicEvaluation(const EvaluationContext& context) {
  Mapping mapping{};
  if (!EvaluateLevels(context, mapping)) return 1;
  const PexStatistics& s = *context.statistics;
  context.results[kResultSubject] = Mapped(mapping, HistMean(s.reference.bins, s.reference_count));
  return EvaluateColours(context) ? 0 : 1;
}

int JoinedEvaluation(const EvaluationContext& context) {
  Mapping mapping{};
  if (!EvaluateLevels(context, mapping)) return 1;
  PexStatistics& s = *context.statistics;
  for (int k = 0; k < kZoneCount; ++k) {
    s.zone_count[k] = 0;
    for (int j = 0; j < 256; ++j) s.zone_count[k] += s.zone[k].bins[j];
  }
  std::int32_t* results = context.results;
  const PexPresets& presets = *context.presets;
  // Index 0 is the reference histogram, 1..13 the zones.
  for (int k = 0; k <= kZoneCount; ++k) {
    const Histogram& h = k == 0 ? s.reference : s.zone[k - 1];
    std::uint64_t count = k == 0 ? s.reference_count : s.zone_count[k - 1];
    // An empty zone leaves its results untouched, so zone_present must be checked before its mean
    // is used.
    if (count == 0) continue;
    results[kResultZoneLow + k] = HistLowLevel(h.bins, count, presets.low_divisor);
    results[kResultZoneHigh + k] = HistHighLevel(h.bins, count, presets.high_divisor);
    results[kResultSubject + k] = Mapped(mapping, HistMean(h.bins, count));
  }
  std::int32_t zone_mean[kZoneCount];
  bool zone_present[kZoneCount];
  for (int k = 0; k < kZoneCount; ++k) {
    zone_mean[k] = results[kResultSubject + 1 + k];
    zone_present[k] = s.zone_count[k] != 0;
  }
  // The reference level: the darkest zone of the middle row (landscape) or
  // the middle column (portrait).
  static constexpr int kLandscapeMiddle[3] = {4, 5, 6};
  static constexpr int kPortraitMiddle[3] = {7, 5, 2};
  const int* middle = context.grid->portrait ? kPortraitMiddle : kLandscapeMiddle;
  bool found = false;
  std::int32_t darkest = 0;
  for (int i = 0; i < 3; ++i) {
    // The tables number zones from 1, while the arrays start at 0.
    int k = middle[i] - 1;
    if (!zone_present[k]) continue;
    if (!found || zone_mean[k] < darkest) darkest = zone_mean[k];
    found = true;
  }
  // This replaces the reference mean that the loop above stored at the same index. If the middle
  // zones are all empty, the subject equals the target, and AdjustGamma then does not lower the
  // gamma.
  results[kResultSubject] = found ? WeighZones(zone_mean, zone_present, darkest, presets.target_mean)
                                  : presets.target_mean;
  return EvaluateColours(context) ? 0 : 1;
}

}  // namespace replaycore::photo
