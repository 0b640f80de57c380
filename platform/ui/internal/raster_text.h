// Internal to the raster back end: the glyph images its text draws with.
#pragma once

#include <vector>

#include "platform/win_types.h"

namespace platform::ui {

// The raster-font image of the console font, upright or turned a quarter
// counter-clockwise (for text at 90 degrees).
const std::vector<BYTE>& ConsoleFont(bool turned_quarter);

}  // namespace platform::ui
