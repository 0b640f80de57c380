#include "row_collectors.h"

#include <algorithm>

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

struct Bins {
  std::uint32_t* y;
  std::uint32_t* r;
  std::uint32_t* g;
  std::uint32_t* b;
  explicit Bins(ChannelSet& set)
      : y(set.channel[0].bins), r(set.channel[1].bins), g(set.channel[2].bins), b(set.channel[3].bins) {}
};

// Counts a sample in the skin, sky and green sets it belongs to. Kept out of
// line: the main loop keeps its registers for the common work.
[[gnu::noinline]] void CountMemoryColours(PexStatistics& s, std::int32_t colour_type, int r, int g, int b, int y,
                                          int high, int low, int saturation) {
  bool skin_candidate = (colour_type & kColourSkin) && saturation > 16 && saturation < 128 && y >= 161;
  bool sky_candidate = (colour_type & kColourSky) && saturation > 32 && y >= 129;
  bool green_candidate = (colour_type & kColourGreen) && saturation > 32 && y >= 33;
  if (!skin_candidate && !sky_candidate && !green_candidate) return;
  int hue = HueOf(r, g, b, high, low);
  ChannelSet* sets[3] = {nullptr, nullptr, nullptr};
  if (skin_candidate && (hue > 344 || hue <= 45)) sets[0] = &s.colour[kSkinSet];
  if (sky_candidate && hue >= 180 && hue <= 240) sets[1] = &s.colour[kSkySet];
  if (green_candidate && hue >= 60 && hue <= 120) sets[2] = &s.colour[kGreenSet];
  for (ChannelSet* set : sets) {
    if (!set) continue;
    ++set->channel[0].bins[y];
    ++set->channel[1].bins[r];
    ++set->channel[2].bins[g];
    ++set->channel[3].bins[b];
    ++set->count[0];
  }
}

struct Counts {
  std::uint64_t all = 0, reference = 0, saturation = 0, bright = 0, detail = 0;
};

// One row's samples [first, end) that share a zone (`zone` is null for the
// mosaic collector); `previous` carries the last luminance across segments.
template <bool kJoined, bool kColours>
void CollectSegment(const TileRow& row, const CollectorContext& context, std::int32_t first, std::int32_t end,
                    std::uint32_t* zone, int& previous, Counts& counts) {
  PexStatistics& s = *context.statistics;
  const std::uint32_t* lum_r = context.luminance->red;
  const std::uint32_t* lum_g = context.luminance->green;
  const std::uint32_t* lum_b = context.luminance->blue;
  const std::int32_t colour_type = context.mode->colour_type;
  Bins all(s.all), bright(s.bright);
  std::uint32_t* reference = s.reference.bins;
  std::uint32_t* saturation_bins = s.saturation.bins;
  std::uint32_t* detail = s.detail.bins;
  const std::int32_t ro = row.offsets.red, go = row.offsets.green, bo = row.offsets.blue;
  const std::uint8_t* pixel = row.pixels + static_cast<std::int64_t>(first) * row.pixel_step;
  for (std::int32_t i = first; i < end; ++i, pixel += row.pixel_step) {
    int r = pixel[ro];
    int g = pixel[go];
    int b = pixel[bo];
    int y = static_cast<int>((lum_r[r] + lum_g[g] + lum_b[b]) >> 7);
    context.row_buffer[i] = static_cast<std::uint8_t>(y);
    int difference = i == 0 ? 15 : (y > previous ? y - previous : previous - y);
    previous = y;
    if (y == 0 || y == 255) continue;

    int high = std::max(r, std::max(g, b));
    int low = std::min(r, std::min(g, b));
    int saturation = SaturationOf(high, low);
    if (saturation > 64 && y >= 33) {
      ++saturation_bins[saturation];
      ++counts.saturation;
    }
    if constexpr (kColours) {
      if (saturation > 16 && y >= 33) CountMemoryColours(s, colour_type, r, g, b, y, high, low, saturation);
    }
    ++all.y[y];
    ++all.r[r];
    ++all.g[g];
    ++all.b[b];
    ++counts.all;
    if constexpr (kJoined) {
      ++reference[y];
      ++zone[y];  // the zone counts are the sums of their histograms, taken at the evaluation
    } else {
      // Grain makes the neighbour tests flip from sample to sample: they add
      // 0 or 1 instead of branching.
      std::uint32_t referenced = difference > 2;
      reference[y] += referenced;
      counts.reference += referenced;
    }
    if (y >= 129 && saturation < 32) {
      ++bright.y[(r + g + b) / 3];
      ++bright.r[r];
      ++bright.g[g];
      ++bright.b[b];
      ++counts.bright;
    }
    std::uint32_t detailed = difference > 4;
    detail[difference] += detailed;
    counts.detail += detailed;
  }
  if constexpr (kJoined) counts.reference = counts.all;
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
      CollectSegment<true, kColours>(row, context, first, static_cast<std::int32_t>(end), s.zone[zone].bins, previous,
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
  if (context.mode->colour_type != 0) CollectRow<kJoined, true>(row, context);
  else CollectRow<kJoined, false>(row, context);
  return 0;
}

}  // namespace

int JoinedCollector(const TileRow& row, const CollectorContext& context) { return Collect<true>(row, context); }
int MosaicCollector(const TileRow& row, const CollectorContext& context) { return Collect<false>(row, context); }

}  // namespace replaycore::photo
