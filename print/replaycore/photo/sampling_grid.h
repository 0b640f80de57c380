// The analysis's sampling grid: one sample in step x step source pixels,
// divided into thirteen zones.
#pragma once

#include <cstdint>

namespace replaycore::photo {

struct PexSamplingGrid {
  std::int32_t width;   // source width W
  std::int32_t height;  // source height H
  std::int32_t step;    // min(W, H) / 1000 + 1
  std::int32_t columns;  // W / step
  std::int32_t rows;     // H / step
  std::int32_t column_bounds[6];  // k x (columns / 5)
  std::int32_t row_bounds[6];     // k x (rows / 5)
  std::int32_t centre_column;
  std::int32_t centre_row;
  std::int32_t portrait;  // 1 when W <= H
};

constexpr int kZoneCount = 13;

// The caller has checked that the width and height are positive.
PexSamplingGrid BuildSamplingGrid(std::int32_t width, std::int32_t height);

// Zone 1..13 of grid column l and row m (row 0 is the image's top): inner
// zones 1 bottom-left ... 9 top-right, outer zones 10 to 13 by the centre lines.
int ZoneOf(const PexSamplingGrid& grid, std::int64_t column, std::int64_t row);

}  // namespace replaycore::photo
