#include "curve_plot.h"

#include <algorithm>

namespace pexrun {

std::vector<std::uint8_t> PlotCurves(const replaycore::photo::PexCurveTables& curves) {
  constexpr int kSide = 256;
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(kSide) * kSide * 3, 255);
  // Channel colours: luminance black, then red, green and blue.
  static const int kColour[4][3] = {{0, 0, 0}, {220, 0, 0}, {0, 160, 0}, {0, 0, 220}};
  for (int set = 0; set < 4; ++set) {
    for (int table = 0; table < 4; ++table) {
      std::uint8_t colour[3];
      for (int c = 0; c < 3; ++c)  // later sets lighter
        colour[c] = static_cast<std::uint8_t>(kColour[table][c] + (255 - kColour[table][c]) * set / 6);
      const std::uint8_t* curve = curves.tables[set][table];
      if (!curve) continue;
      for (int x = 0; x < kSide; ++x) {
        // A vertical stroke from the previous level joins the points.
        const int from = x ? curve[x - 1] : curve[0], to = curve[x];
        for (int level = std::min(from, to); level <= std::max(from, to); ++level) {
          std::uint8_t* p = &rgb[(static_cast<std::size_t>(kSide - 1 - level) * kSide + x) * 3];
          std::copy(colour, colour + 3, p);
        }
      }
    }
  }
  return rgb;
}

}  // namespace pexrun
