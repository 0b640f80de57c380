/*
 * Compares two pictures over the area of the actual one, blackening equal pixels in a copy and
 * counting the others.
 */
#include "platform/testing/picture_difference.h"

namespace platform::testing {

PictureDifference DifferenceOf(const platform::ui::RasterPicture& actual, const platform::ui::RasterPicture& expected) {
  PictureDifference result{actual, 0};
  for (int y = 0; y < actual.height; ++y) {
    for (int x = 0; x < actual.width; ++x) {
      // The bounds are tested first, so a pixel outside expected is never looked up there and
      // counts as differing.
      const bool same = x < expected.width && y < expected.height && actual.At(x, y) == expected.At(x, y);
      if (!same) {
        ++result.differing;
        continue;
      }
      // Rows lie stride bytes apart and a pixel takes 3 bytes: with stride 12, x = 2 and y = 1
      // start at byte 18.
      BYTE* p = result.picture.pixels.data() + static_cast<std::size_t>(y) * result.picture.stride +
                static_cast<std::size_t>(x) * 3;
      p[0] = p[1] = p[2] = 0;
    }
  }
  return result;
}

}  // namespace platform::testing
