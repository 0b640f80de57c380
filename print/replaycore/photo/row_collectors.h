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

// A tile's counts before they join the statistics: every histogram the
// sampling loop counts in, and the luminance tables it reads, in one block,
// so that the loop reaches all of them from one register instead of keeping
// a pointer to each (the statistics' histograms are separate blocks).
struct TileSums {
  // The joined collector counts each sample's luminance only in its zone:
  // its luminance and reference histograms are the sum of the zones'.
  bool luminance_in_zones;
  std::uint32_t all[4][256];
  std::uint32_t bright[4][256];
  std::uint32_t reference[256];
  std::uint32_t zone[kZoneCount][256];
  std::uint32_t saturation[kSaturationBins];
  std::uint32_t detail[256];
  std::uint32_t colour[3][4][256];  // the memory-colour sets, as in the statistics
  std::uint64_t colour_count[3];
  LuminanceTables luminance;
  bool standard_weights;  // the luminance tables hold the engine's weights
};

// Clears the sums and copies the luminance tables in.
void StartTileSums(TileSums& sums, const LuminanceTables& luminance);
// Adds the sums into the statistics' histograms.
void AddTileSums(const TileSums& sums, PexStatistics& statistics);

struct CollectorContext {
  PexStatistics* statistics;  // the counts
  const PexModeRecord* mode;
  TileSums* sums;             // the other histograms, added to the statistics after the tile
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
