#include "row_collectors.h"

#include "numeric_helpers.h"

namespace replaycore::photo {
namespace {

void CountColour(ChannelSet& set, int y, int r, int g, int b) {
  ++set.channel[0].bins[y];
  ++set.channel[1].bins[r];
  ++set.channel[2].bins[g];
  ++set.channel[3].bins[b];
  ++set.count[0];
}

template <bool kJoined>
int CollectRow(const TileRow& row, const CollectorContext& context) {
  PexStatistics& s = *context.statistics;
  const LuminanceTables& lum = *context.luminance;
  const std::int32_t colour_type = context.mode->colour_type;
  const std::uint8_t* pixel = row.pixels;
  int previous = 0;
  for (std::int32_t i = 0; i < row.samples; ++i, pixel += row.pixel_step) {
    int r = pixel[row.offsets.red];
    int g = pixel[row.offsets.green];
    int b = pixel[row.offsets.blue];
    int y = static_cast<int>((lum.red[r] + lum.green[g] + lum.blue[b]) >> 7);
    context.row_buffer[i] = static_cast<std::uint8_t>(y);
    int difference = i == 0 ? 15 : AbsInt(y - previous);
    previous = y;
    if (y == 0 || y == 255) continue;

    int saturation = HlsSat(r, g, b);
    if (saturation > 64 && y >= 33) {
      ++s.saturation.bins[saturation];
      ++s.saturation_count;
    }
    if (colour_type != 0) {
      int hue = HueDeg(r, g, b);
      if ((colour_type & kColourSkin) && saturation > 16 && saturation < 128 && y >= 161 && (hue > 344 || hue <= 45))
        CountColour(s.colour[kSkinSet], y, r, g, b);
      if ((colour_type & kColourSky) && saturation > 32 && y >= 129 && hue >= 180 && hue <= 240)
        CountColour(s.colour[kSkySet], y, r, g, b);
      if ((colour_type & kColourGreen) && saturation > 32 && y >= 33 && hue >= 60 && hue <= 120)
        CountColour(s.colour[kGreenSet], y, r, g, b);
    }
    ++s.all.channel[0].bins[y];
    ++s.all.channel[1].bins[r];
    ++s.all.channel[2].bins[g];
    ++s.all.channel[3].bins[b];
    ++s.all.count[0];
    if (kJoined || difference > 2) {
      ++s.reference.bins[y];
      ++s.reference_count;
    }
    if constexpr (kJoined) {
      int zone = ZoneOf(*context.grid, row.grid_column + i, row.grid_row) - 1;
      ++s.zone[zone].bins[y];
      ++s.zone_count[zone];
    }
    if (y >= 129 && saturation < 32) {
      ++s.bright.channel[0].bins[(r + g + b) / 3];
      ++s.bright.channel[1].bins[r];
      ++s.bright.channel[2].bins[g];
      ++s.bright.channel[3].bins[b];
      ++s.bright.count[0];
    }
    if (difference > 4) {
      ++s.detail.bins[difference];
      ++s.detail_count;
    }
  }
  return 0;
}

}  // namespace

int JoinedCollector(const TileRow& row, const CollectorContext& context) { return CollectRow<true>(row, context); }
int MosaicCollector(const TileRow& row, const CollectorContext& context) { return CollectRow<false>(row, context); }

}  // namespace replaycore::photo
