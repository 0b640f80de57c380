// Pixel layouts of image descriptions and the checks of set-up arguments.
#pragma once

#include <cstdint>

#include "pex_records.h"

namespace replaycore::photo {

struct ChannelOffsets {
  int red;
  int green;
  int blue;
  int bytes_per_pixel;
};

// Layouts 1, 2, 4 and 8; any other value is read as layout 2.
ChannelOffsets OffsetsOfLayout(std::int32_t layout);
inline std::int32_t LayoutOf(const PexImageInfo& info) { return info.format & kLayoutMask; }
inline bool IsBottomUp(const PexImageInfo& info) { return (info.format & kBottomUp) != 0; }

// 0 for 120, 180, 300, 360, 600 or 720 dpi (16.16), else 15.
int CheckResolution(std::int32_t resolution);
// 0 for 1, else 16.
int CheckMustBeOne(std::int32_t value);
// Source layout (4), destination layout (6), equal layouts (17), in that order.
int CheckLayoutPair(const PexImageInfo& source, const PexImageInfo& destination);

}  // namespace replaycore::photo
