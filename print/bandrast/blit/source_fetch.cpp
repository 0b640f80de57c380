#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("tree-vectorize", "vect-cost-model=dynamic")
#endif

#include "blit/source_fetch.h"

#include <cstring>

namespace bandrast {

void FetchMonoRow(std::uint8_t* out, const std::uint8_t* row, long long firstBit, std::size_t pixels,
                  const std::uint8_t* zero, const std::uint8_t* one, int bpp) {
  if (bpp == 1) {
    const std::uint8_t colours[2] = {zero[0], one[0]};
    for (std::size_t i = 0; i < pixels; ++i) {
      const long long bit = firstBit + static_cast<long long>(i);
      out[i] = colours[(row[bit >> 3] >> (7 - (bit & 7))) & 1];
    }
    return;
  }
  for (std::size_t i = 0; i < pixels; ++i) {
    const long long bit = firstBit + static_cast<long long>(i);
    const std::uint8_t* colour = (row[bit >> 3] >> (7 - (bit & 7))) & 1 ? one : zero;
    out[3 * i] = colour[0];
    out[3 * i + 1] = colour[1];
    out[3 * i + 2] = colour[2];
  }
}

void FetchRgbRow(std::uint8_t* __restrict out, const std::uint8_t* __restrict src, std::size_t pixels) {
  for (std::size_t i = 0; i < pixels; ++i) {
    out[3 * i] = src[3 * i + 2];
    out[3 * i + 1] = src[3 * i + 1];
    out[3 * i + 2] = src[3 * i];
  }
}

void FetchGrayRow(std::uint8_t* out, const std::uint8_t* row, long long firstX, int bitsPixel, std::size_t pixels) {
  if (bitsPixel == 8) {
    std::memcpy(out, row + firstX, pixels);
    return;
  }
  for (std::size_t i = 0; i < pixels; ++i) out[i] = row[((firstX + static_cast<long long>(i)) * bitsPixel) / 8];
}

}  // namespace bandrast
