#include "row_collectors.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "sample_values.h"

namespace replaycore::photo {
namespace {

// Column and row codes of the zones: the inner band (0..2) or 3 outside the
// inner zones, plus 4 right of the centre column or below the centre row.
int ZoneCode(std::int64_t position, const std::int32_t* bounds, std::int32_t centre) {
  int band = 3;
  if (bounds[1] < position && position < bounds[4]) band = position < bounds[2] ? 0 : position < bounds[3] ? 1 : 2;
  return band + (position >= centre ? 4 : 0);
}

// Zone index 0..12 of a row code and a column code.
struct ZoneTable {
  std::uint8_t zone[8][8];  // [row code][column code]
  constexpr ZoneTable() : zone{} {
    constexpr int kInner[3][3] = {{8, 7, 9}, {4, 5, 6}, {1, 2, 3}};
    for (int row = 0; row < 8; ++row) {
      for (int column = 0; column < 8; ++column) {
        int row_band = row & 3, column_band = column & 3;
        bool lower = row >= 4, right = column >= 4;
        int number;
        if (row_band < 3 && column_band < 3) number = kInner[row_band][column_band];
        else if (!right) number = lower ? 10 : 12;
        else number = lower ? 11 : 13;
        zone[row][column] = static_cast<std::uint8_t>(number - 1);
      }
    }
  }
};
constexpr ZoneTable kZones;

struct Counts {
  std::uint64_t all = 0, reference = 0, saturation = 0, bright = 0, detail = 0;
};

// One row's samples [first, end) that share a zone (`zone_bins` is null for
// the mosaic collector); `previous_luminance` carries the last luminance
// across segments. The samples go in runs: their values and counts are
// worked out for the whole run first, then the histograms count them, every
// one reached from the one TileSums register.
template <bool kJoined, bool kColours>
void CollectSegment(const TileRow& row, const CollectorContext& context, std::int32_t first, std::int32_t end,
                    std::uint32_t* zone_bins, int& previous_luminance, Counts& counts) {
  TileSums& sums = *context.sums;
  const std::int32_t colour_type = kColours ? context.mode->colour_type : 0;
  std::uint32_t* zone = zone_bins;
  const std::int32_t ro = row.offsets.red, go = row.offsets.green, bo = row.offsets.blue;
  const std::int32_t pixel_step = row.pixel_step;
  RunCounts run_counts;
  SampleRun run;
  for (std::int32_t start = first; start < end; start += kSampleRun) {
    const std::int32_t n = std::min(end - start, kSampleRun);
    const std::uint8_t* pixel = row.pixels + static_cast<std::int64_t>(start) * pixel_step;
    for (std::int32_t j = 0; j < n; ++j, pixel += pixel_step) {
      run.red[j] = pixel[ro];
      run.green[j] = pixel[go];
      run.blue[j] = pixel[bo];
    }
    WorkOutSampleValues(run, n, start == 0, previous_luminance, sums.luminance, colour_type, sums.standard_weights,
                        run_counts);
    std::memcpy(context.row_buffer + start, run.luminance, static_cast<std::size_t>(n));
    for (std::int32_t j = 0; j < n; ++j) {
      const int y = run.luminance[j];
      if (y == 0 || y == 255) continue;
      const int r = run.red[j], g = run.green[j], b = run.blue[j];
      const int saturation = run.saturation[j];
      const int difference = run.difference[j];
      if (saturation > 64 && y >= 33) ++sums.saturation[saturation];
      if constexpr (kColours) {
        const int set = run.memory_colour[j];
        if (set != kNoMemoryColour) {
          std::uint32_t (&bins)[4][256] = sums.colour[set];
          ++bins[0][y];
          ++bins[1][r];
          ++bins[2][g];
          ++bins[3][b];
          ++sums.colour_count[set];
        }
      }
      ++sums.all[1][r];
      ++sums.all[2][g];
      ++sums.all[3][b];
      if constexpr (kJoined) {
        ++zone[y];  // luminance and reference come from the zones after the tile
      } else {
        ++sums.all[0][y];
        // Grain makes the neighbour tests flip from sample to sample: they
        // add 0 or 1 instead of branching.
        sums.reference[y] += difference > 2;
      }
      if (y >= 129 && saturation < 32) {
        ++sums.bright[0][(r + g + b) / 3];
        ++sums.bright[1][r];
        ++sums.bright[2][g];
        ++sums.bright[3][b];
      }
      sums.detail[difference] += difference > 4;
    }
  }
  counts.all += run_counts.all;
  counts.reference += kJoined ? run_counts.all : run_counts.distinct;
  counts.saturation += run_counts.saturated;
  counts.bright += run_counts.bright;
  counts.detail += run_counts.detailed;
}

template <bool kJoined, bool kColours>
void CollectRow(const TileRow& row, const CollectorContext& context) {
  PexStatistics& s = *context.statistics;
  Counts counts;
  int previous = 0;
  if constexpr (kJoined) {
    // The row falls into runs of samples of one zone; the runs end where the
    // grid column crosses a band bound or the centre column.
    const PexSamplingGrid& grid = *context.grid;
    const std::uint8_t* zone_of_column = kZones.zone[ZoneCode(row.grid_row, grid.row_bounds, grid.centre_row)];
    std::int64_t breaks[] = {grid.column_bounds[1] + 1LL, grid.column_bounds[2], grid.column_bounds[3],
                             grid.column_bounds[4], grid.centre_column};
    std::sort(std::begin(breaks), std::end(breaks));
    std::int32_t first = 0;
    for (int k = 0; k <= 5 && first < row.samples; ++k) {
      std::int64_t end = k < 5 ? std::clamp<std::int64_t>(breaks[k] - row.grid_column, first, row.samples)
                               : row.samples;
      if (end == first) continue;
      int zone = zone_of_column[ZoneCode(row.grid_column + first, grid.column_bounds, grid.centre_column)];
      CollectSegment<true, kColours>(row, context, first, static_cast<std::int32_t>(end), context.sums->zone[zone], previous,
                                     counts);
      first = static_cast<std::int32_t>(end);
    }
  } else {
    CollectSegment<false, kColours>(row, context, 0, row.samples, nullptr, previous, counts);
  }
  s.all.count[0] += counts.all;
  s.reference_count += counts.reference;
  s.saturation_count += counts.saturation;
  s.bright.count[0] += counts.bright;
  s.detail_count += counts.detail;
}

template <bool kJoined>
int Collect(const TileRow& row, const CollectorContext& context) {
  context.sums->luminance_in_zones = kJoined;
  if (context.mode->colour_type != 0) CollectRow<kJoined, true>(row, context);
  else CollectRow<kJoined, false>(row, context);
  return 0;
}

}  // namespace

void StartTileSums(TileSums& sums, const LuminanceTables& luminance) {
  std::memset(&sums, 0, offsetof(TileSums, luminance));
  sums.luminance = luminance;
  sums.standard_weights = HasStandardWeights(luminance);
}

namespace {

void AddBins(std::uint32_t* to, const std::uint32_t* from, int bins) {
  for (int i = 0; i < bins; ++i) to[i] += from[i];
}

}  // namespace

void AddTileSums(const TileSums& sums, PexStatistics& statistics) {
  if (sums.luminance_in_zones) {
    std::uint32_t luminance[256] = {};
    for (int z = 0; z < kZoneCount; ++z) AddBins(luminance, sums.zone[z], 256);
    AddBins(statistics.all.channel[0].bins, luminance, 256);
    AddBins(statistics.reference.bins, luminance, 256);
  } else {
    AddBins(statistics.all.channel[0].bins, sums.all[0], 256);
    AddBins(statistics.reference.bins, sums.reference, 256);
  }
  for (int c = 1; c < 4; ++c) AddBins(statistics.all.channel[c].bins, sums.all[c], 256);
  for (int c = 0; c < 4; ++c) AddBins(statistics.bright.channel[c].bins, sums.bright[c], 256);
  for (int z = 0; z < kZoneCount; ++z) AddBins(statistics.zone[z].bins, sums.zone[z], 256);
  AddBins(statistics.saturation.bins, sums.saturation, kSaturationBins);
  AddBins(statistics.detail.bins, sums.detail, 256);
  for (int set = 0; set < 3; ++set) {
    for (int c = 0; c < 4; ++c) AddBins(statistics.colour[set].channel[c].bins, sums.colour[set][c], 256);
    statistics.colour[set].count[0] += sums.colour_count[set];
  }
}

int JoinedCollector(const TileRow& row, const CollectorContext& context) { return Collect<true>(row, context); }
int MosaicCollector(const TileRow& row, const CollectorContext& context) { return Collect<false>(row, context); }

}  // namespace replaycore::photo
