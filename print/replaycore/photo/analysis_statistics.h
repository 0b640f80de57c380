// The histograms the analysis collects while a photograph's tiles arrive;
// they exist from the first tile to the evaluation.
#pragma once

#include <cstdint>

#include "global_blocks.h"
#include "sampling_grid.h"

namespace replaycore::photo {

struct Histogram {
  LockedBlock block;
  std::uint32_t* bins;  // 256 bins, 512 for the saturation histogram
};

constexpr int kSaturationBins = 512;

// Channel 0 is luminance (for the bright neutral set (R + G + B) / 3), then
// red, green and blue. Counts are 64-bit.
struct ChannelSet {
  Histogram channel[4];
  std::uint64_t count[4];
};

enum MemoryColour { kGreenSet = 0, kSkySet = 1, kSkinSet = 2 };

struct PexStatistics {
  LockedBlock self;
  ChannelSet all;
  ChannelSet bright;
  Histogram reference;
  std::uint64_t reference_count;
  Histogram zone[kZoneCount];  // zones 1..13 at 0..12
  std::uint64_t zone_count[kZoneCount];  // summed from the histograms at the evaluation
  ChannelSet colour[3];  // green, sky, skin; their counts are kept in count[0]
  Histogram saturation;
  std::uint64_t saturation_count;
  Histogram detail;
  std::uint64_t detail_count;
};

// Allocates the record and every histogram (cleared); null when memory runs
// out, with the blocks made so far freed.
PexStatistics* CreateStatistics();
void DestroyStatistics(PexStatistics*& statistics);

}  // namespace replaycore::photo
