// The correction tables a group's analysis turns into.
#pragma once

#include <cstdint>

#include "global_blocks.h"

namespace replaycore::photo {

enum CurveSet { kBaseCurves = 0, kGreenCurves = 1, kSkinCurves = 2, kSkyCurves = 3 };

// Four sets of four 256-byte tables; in each set table 0 is for luminance and
// 1, 2, 3 for red, green and blue.
struct PexCurveTables {
  std::int32_t saturation_amount;  // 0..128 in 1/256 steps
  std::int32_t sharpen_amount;     // 8.8 fixed point, 128..512
  std::int32_t sharpen_threshold;
  std::uint8_t* tables[4][4];
  HGLOBAL handles[4][4];
};

// Unlocks and frees the tables that exist and clears them; returns 0.
int ReleaseCurveTables(PexCurveTables& curves);

}  // namespace replaycore::photo
