#include "row_collectors.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "fast_colour.h"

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

// Counts a sample in the skin, sky or green set it belongs to (their hue
// ranges do not meet, so at most one takes it). Kept out of line: the main
// loop keeps its registers for the common work.
[[gnu::noinline]] void CountMemoryColours(TileSums& sums, std::int32_t colour_type, int r, int g, int b, int y,
                                          int high, int low, int saturation) {
  bool skin_candidate = (colour_type & kColourSkin) && saturation > 16 && saturation < 128 && y >= 161;
  bool sky_candidate = (colour_type & kColourSky) && saturation > 32 && y >= 129;
  bool green_candidate = (colour_type & kColourGreen) && saturation > 32 && y >= 33;
  if (!skin_candidate && !sky_candidate && !green_candidate) return;
  int hue = HueOf(r, g, b, high, low);
  int set;
  if (skin_candidate && (hue > 344 || hue <= 45)) set = kSkinSet;
  else if (sky_candidate && hue >= 180 && hue <= 240) set = kSkySet;
  else if (green_candidate && hue >= 60 && hue <= 120) set = kGreenSet;
  else return;
  std::uint32_t (&bins)[4][256] = sums.colour[set];
  ++bins[0][y];
  ++bins[1][r];
  ++bins[2][g];
  ++bins[3][b];
  ++sums.colour_count[set];
}

struct Counts {
  std::uint64_t all = 0, reference = 0, saturation = 0, bright = 0, detail = 0;
};

// One row's samples [first, end) that share a zone (`zone_bins` is null for
// the mosaic collector); `previous` carries the last luminance across
// segments. Every histogram and table is reached from the one TileSums
// register; the counts are locals and the row buffer is restricted: its byte
// stores could otherwise alias them and force a reload after every sample.
template <bool kJoined, bool kColours>
void CollectSegment(const TileRow& row, const CollectorContext& context, std::int32_t first, std::int32_t end,
                    std::uint32_t* zone_bins, int& previous_luminance, Counts& counts) {
  TileSums& sums = *context.sums;
  const std::int32_t colour_type = context.mode->colour_type;
  // Which memory colours can take a sample at all: a sample that none can
  // take skips the out-of-line count. Skin needs a saturation below 128 and
  // this luminance; sky or green a saturation above 32 and this one (256:
  // never).
  const int skin_floor = (colour_type & kColourSkin) ? 161 : 256;
  const int sky_or_green_floor = (colour_type & kColourGreen) ? 33 : (colour_type & kColourSky) ? 129 : 256;
  std::uint32_t* zone = zone_bins;
  std::uint8_t* __restrict luminances = context.row_buffer;
  const std::int32_t ro = row.offsets.red, go = row.offsets.green, bo = row.offsets.blue;
  const std::int32_t pixel_step = row.pixel_step;
  const std::uint8_t* pixel = row.pixels + static_cast<std::int64_t>(first) * pixel_step;
  std::uint64_t all_count = 0, reference_count = 0, saturation_count = 0, bright_count = 0, detail_count = 0;
  int previous = previous_luminance;
  for (std::int32_t i = first; i < end; ++i, pixel += pixel_step) {
    int r = pixel[ro];
    int g = pixel[go];
    int b = pixel[bo];
    int y = static_cast<int>((sums.luminance.red[r] + sums.luminance.green[g] + sums.luminance.blue[b]) >> 7);
    luminances[i] = static_cast<std::uint8_t>(y);
    int difference = i == 0 ? 15 : (y > previous ? y - previous : previous - y);
    previous = y;
    if (y == 0 || y == 255) continue;

    int high = std::max(r, std::max(g, b));
    int low = std::min(r, std::min(g, b));
    int saturation = SaturationOf(high, low);
    if (saturation > 64 && y >= 33) {
      ++sums.saturation[saturation];
      ++saturation_count;
    }
    if constexpr (kColours) {
      if (saturation > 16 && y >= 33) {
        const bool maybe = (saturation < 128 && y >= skin_floor) || (saturation > 32 && y >= sky_or_green_floor);
        if (maybe) CountMemoryColours(sums, colour_type, r, g, b, y, high, low, saturation);
      }
    }
    ++sums.all[1][r];
    ++sums.all[2][g];
    ++sums.all[3][b];
    ++all_count;
    if constexpr (kJoined) {
      ++zone[y];  // luminance and reference come from the zones after the tile
    } else {
      ++sums.all[0][y];
      // Grain makes the neighbour tests flip from sample to sample: they add
      // 0 or 1 instead of branching.
      std::uint32_t referenced = difference > 2;
      sums.reference[y] += referenced;
      reference_count += referenced;
    }
    if (y >= 129 && saturation < 32) {
      ++sums.bright[0][(r + g + b) / 3];
      ++sums.bright[1][r];
      ++sums.bright[2][g];
      ++sums.bright[3][b];
      ++bright_count;
    }
    std::uint32_t detailed = difference > 4;
    sums.detail[difference] += detailed;
    detail_count += detailed;
  }
  previous_luminance = previous;
  counts.all += all_count;
  counts.reference += kJoined ? all_count : reference_count;
  counts.saturation += saturation_count;
  counts.bright += bright_count;
  counts.detail += detail_count;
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
