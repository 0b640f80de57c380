// The sixteen tone curves of an analysed group (four sets of luminance, red,
// green and blue tables) drawn into one 256 x 256 picture: input level to the
// right, output level upwards, each table in its channel's colour, the sets
// from dark to light.
#pragma once

#include <cstdint>
#include <vector>

#include "curve_tables.h"

namespace pexrun {

// Rows top first, red, green and blue bytes; white where no curve passes.
std::vector<std::uint8_t> PlotCurves(const replaycore::photo::PexCurveTables& curves);

}  // namespace pexrun
