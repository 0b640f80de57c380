// The per-row collectors of the analysis: each sampled row of a tile goes
// into the histograms of the statistics.
#pragma once

#include <cstdint>

#include "analysis_statistics.h"
#include "engine_record.h"
#include "pixel_layouts.h"
#include "sampling_grid.h"

namespace replaycore::photo {

struct TileRow {
  const std::uint8_t* pixels;  // the row's first sampled pixel
  std::int32_t samples;        // samples in the row
  std::int32_t pixel_step;     // bytes from one sample to the next
  ChannelOffsets offsets;
  std::int64_t grid_column;    // grid position of the row's first sample
  std::int64_t grid_row;
};

struct CollectorContext {
  PexStatistics* statistics;
  const PexModeRecord* mode;
  const LuminanceTables* luminance;
  const PexSamplingGrid* grid;
  std::uint8_t* row_buffer;  // one luminance per sample of the row
};

using RowCollector = int (*)(const TileRow& row, const CollectorContext& context);

// Every sample counts in the reference histogram and in its zone's.
int JoinedCollector(const TileRow& row, const CollectorContext& context);
// Only samples that differ from their neighbour by more than 2 count in the
// reference histogram; no zones.
int MosaicCollector(const TileRow& row, const CollectorContext& context);

}  // namespace replaycore::photo
