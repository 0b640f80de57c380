/*
 * Turns an image's size into a sampling grid and tells which of its thirteen zones a grid position
 * falls in; the zone lookup reads only the bounds and centre lines stored when the grid was built.
 */
#include "sampling_grid.h"

#include <algorithm>

namespace replaycore::photo {

PexSamplingGrid BuildSamplingGrid(std::int32_t width, std::int32_t height) {
  PexSamplingGrid grid{};
  grid.width = width;
  grid.height = height;
  grid.step = std::min(width, height) / 1000 + 1;
  grid.columns = width / grid.step;
  grid.rows = height / grid.step;
  for (int k = 0; k <= 5; ++k) {
    // The division comes first, so the last bound can fall short of the grid: 1003 columns give
    // bounds 200 apart, ending at 1000.
    grid.column_bounds[k] = k * (grid.columns / 5);
    grid.row_bounds[k] = k * (grid.rows / 5);
  }
  grid.centre_column = grid.columns / 2;
  grid.centre_row = grid.rows / 2;
  grid.portrait = width <= height ? 1 : 0;
  return grid;
}

int ZoneOf(const PexSamplingGrid& grid, std::int64_t column, std::int64_t row) {
  const std::int32_t* bx = grid.column_bounds;
  const std::int32_t* by = grid.row_bounds;
  // Both outer bounds are exclusive: with bounds 0, 120, ..., 600, column 120 still belongs to an
  // outer zone, while column 240 opens the middle band.
  if (bx[1] < column && column < bx[4] && by[1] < row && row < by[4]) {
    static constexpr int kInner[3][3] = {{8, 7, 9}, {4, 5, 6}, {1, 2, 3}};  // top, middle, bottom row
    int band_x = column < bx[2] ? 0 : column < bx[3] ? 1 : 2;
    int band_y = row < by[2] ? 0 : row < by[3] ? 1 : 2;
    return kInner[band_y][band_x];
  }
  bool left = column < grid.centre_column;
  bool lower = row >= grid.centre_row;
  if (left) return lower ? 10 : 12;
  return lower ? 11 : 13;
}

}  // namespace replaycore::photo
