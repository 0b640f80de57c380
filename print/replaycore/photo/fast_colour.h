// Hue and saturation for the analysis's inner loop: the same results as
// HueDeg and HlsSat, with the divisions replaced by multiplications with
// reciprocals. Every numerator is below 2^16 and every divisor at most 510,
// where floor(n x ceil(2^32 / d) / 2^32) equals floor(n / d).
#pragma once

#include <array>
#include <cstdint>

namespace replaycore::photo {

namespace internal {

constexpr std::array<std::uint64_t, 511> MakeReciprocals() {
  std::array<std::uint64_t, 511> table{};
  for (std::uint64_t d = 1; d < 511; ++d) table[d] = ((std::uint64_t{1} << 32) + d - 1) / d;
  return table;
}

inline constexpr std::array<std::uint64_t, 511> kReciprocals = MakeReciprocals();

// n / d for 0 <= n < 2^16 and 1 <= d <= 510.
inline int Divide(std::uint32_t n, std::uint32_t d) { return static_cast<int>((n * kReciprocals[d]) >> 32); }

}  // namespace internal

// HlsSat of a colour with maximum `high` and minimum `low`.
inline int SaturationOf(int high, int low) {
  int spread = high - low;
  if (spread == 0) return 0;
  int sum = high + low;
  int divisor = sum < 256 ? sum : 510 - sum;
  return internal::Divide(static_cast<std::uint32_t>(spread) << 8, static_cast<std::uint32_t>(divisor));
}

// HueDeg of a colour that is not grey (high > low).
inline int HueOf(int r, int g, int b, int high, int low) {
  std::uint32_t spread = static_cast<std::uint32_t>(high - low);
  auto sixths = [spread](int difference) {  // (difference x 256) / spread, truncated toward zero
    int magnitude = internal::Divide(static_cast<std::uint32_t>(difference < 0 ? -difference : difference) << 8, spread);
    return difference < 0 ? -magnitude : magnitude;
  };
  int l;
  if (r == high) l = sixths(g - b);
  else if (g == high) l = sixths(b - r) + 512;
  else l = sixths(r - g) + 1024;
  if (l < 0) return (l * 60 + 92160) >> 8;
  return (l * 60) >> 8;
}

}  // namespace replaycore::photo
