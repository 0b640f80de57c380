// What a failed golden-picture comparison leaves for a person to look at.
#pragma once

#include <cstddef>

#include "platform/ui/raster_dc.h"

namespace platform::testing {

struct PictureDifference {
  // Black where the pictures agree, the actual colour elsewhere.
  platform::ui::RasterPicture picture;
  std::size_t differing = 0;  // pixels of `actual` that `expected` lacks or has otherwise
};

PictureDifference DifferenceOf(const platform::ui::RasterPicture& actual, const platform::ui::RasterPicture& expected);

}  // namespace platform::testing
