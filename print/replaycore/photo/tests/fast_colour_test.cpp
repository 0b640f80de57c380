// The analysis's division-free hue and saturation against the helpers they
// stand in for.
#include "fast_colour.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "numeric_helpers.h"

namespace replaycore::photo {
namespace {

TEST(PhotoFastColour, SaturationEqualsHlsSatForEveryExtremePair) {
  for (int high = 0; high < 256; ++high) {
    // Saturation depends only on the two extremes, so these 32896 pairs cover it; the helper gets
    // the low value twice to fill its three channels.
    for (int low = 0; low <= high; ++low) {
      ASSERT_EQ(SaturationOf(high, low), HlsSat(high, low, low)) << high << "/" << low;
    }
  }
}

TEST(PhotoFastColour, HueEqualsHueDeg) {
  for (int r = 0; r < 256; ++r) {
    for (int g = 0; g < 256; ++g) {
      // Steps of 3 from a shifting start test a third of the colours.
      for (int b = (r + g) % 3; b < 256; b += 3) {
        int high = std::max({r, g, b});
        int low = std::min({r, g, b});
        // Greys have no hue.
        if (high == low) continue;
        ASSERT_EQ(HueOf(r, g, b, high, low), HueDeg(r, g, b)) << r << "," << g << "," << b;
      }
    }
  }
}

}  // namespace
}  // namespace replaycore::photo
