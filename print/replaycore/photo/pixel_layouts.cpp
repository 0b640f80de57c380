/*
 * Translates layout numbers into channel byte positions and checks set-up arguments, answering 0
 * or the code of the first failed check.
 */
#include "pixel_layouts.h"

#include <initializer_list>

namespace replaycore::photo {
namespace {

bool KnownLayout(std::int32_t layout) { return layout == 1 || layout == 2 || layout == 4 || layout == 8; }

}  // namespace

ChannelOffsets OffsetsOfLayout(std::int32_t layout) {
  switch (layout) {
    case 1: return {0, 1, 2, 3};
    // Red starts at byte 1 here, after an unused byte; layout 8 has its spare byte at the end.
    case 4: return {1, 2, 3, 4};
    case 8: return {2, 1, 0, 4};
    default: return {2, 1, 0, 3};
  }
}

int CheckResolution(std::int32_t resolution) {
  for (std::int32_t dpi : {120, 180, 300, 360, 600, 720}) {
    // Matches exact 16.16 values: 300 dpi is 19660800, and any fraction fails.
    if (resolution == dpi << 16) return 0;
  }
  return 15;
}

int CheckMustBeOne(std::int32_t value) { return value == 1 ? 0 : 16; }

int CheckLayoutPair(const PexImageInfo& source, const PexImageInfo& destination) {
  if (!KnownLayout(LayoutOf(source))) return 4;
  if (!KnownLayout(LayoutOf(destination))) return 6;
  if (LayoutOf(source) != LayoutOf(destination)) return 17;
  return 0;
}

}  // namespace replaycore::photo
