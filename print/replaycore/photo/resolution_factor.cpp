/*
 * Picks a whole factor, at most 4, meant to lift a source stretched to the destination's height to
 * the lower dpi bound for the output resolution, then derives the enlarged size and the dpi it
 * reaches. An output dpi outside the four cases keeps factor 1.
 */
#include "resolution_factor.h"

namespace replaycore::photo {

Enlargement ComputeEnlargement(std::int32_t resolution, const PexImageInfo& source,
                               const PexImageInfo& destination, PexImageInfo& enlarged) {
  // All in 64 bits: a source taller than 32767 rows overflows the 32-bit product.
  std::int64_t dpi = resolution >> 16;
  // 16.16 dpi: 1000 rows over 4000 at 600 dpi give 16384 * 600, or 150 dpi; factor 2 then makes
  // 300, within 200..600.
  std::int64_t effective = (static_cast<std::int64_t>(source.height) * 65536 / destination.height) * dpi;
  std::int64_t lower = 0;
  std::int64_t upper = 0;
  switch (dpi) {
    case 300: lower = 150; upper = 300; break;
    case 360: lower = 180; upper = 360; break;
    case 600: lower = 200; upper = 600; break;
    case 720: lower = 240; upper = 720; break;
    default: break;
  }
  int factor = 1;
  if (upper != 0) {
    while (factor * effective < (lower << 16) && factor < 4) ++factor;
    if (factor * effective > (upper << 16)) --factor;
    // A source already above the upper bound at factor 1 was just lowered to 0.
    if (factor < 1) factor = 1;
  }
  enlarged.bits_per_pixel = destination.bits_per_pixel;
  enlarged.format = destination.format;
  for (int i = 0; i < 3; ++i) enlarged.reserved[i] = destination.reserved[i];
  Enlargement result{factor, effective};
  if (factor == 1) {
    enlarged.width = source.width;
    enlarged.height = source.height;
  } else {
    // Only the gaps between samples are multiplied: 1000 columns at factor 2 become 1999.
    std::int64_t width = static_cast<std::int64_t>(source.width - 1) * factor + 1;
    std::int64_t height = static_cast<std::int64_t>(source.height - 1) * factor + 1;
    enlarged.width = static_cast<std::int32_t>(width);
    enlarged.height = static_cast<std::int32_t>(height);
    result.effective_resolution =
        static_cast<std::int64_t>(static_cast<std::uint64_t>(resolution) / static_cast<std::uint32_t>(destination.height) *
                                  static_cast<std::uint64_t>(height));
  }
  return result;
}

}  // namespace replaycore::photo
