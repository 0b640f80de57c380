#include "resample/sample_map.h"

#include "platform/mul_div.h"

namespace bandrast {

namespace {
// a / b, plus 1 when the remainder exceeds half of b (halves round down for even b).
std::uint32_t RoundDiv(std::uint32_t a, std::uint32_t b) {
  return a / b + (a % b > b / 2 ? 1 : 0);
}
}  // namespace

SampleAxis::SampleAxis(WORD sourceDpi, WORD targetDpi) : source_dpi_(sourceDpi), target_dpi_(targetDpi) {
  if (sourceDpi == 0 || targetDpi == 0) return;
  unit_to_pixel_.assign(sourceDpi, -1);
  pixel_to_unit_.assign(targetDpi, 0);
  for (std::uint32_t i = 0; i < targetDpi; ++i) {
    const std::uint32_t u = RoundDiv(i * sourceDpi, targetDpi);
    pixel_to_unit_[i] = static_cast<std::int32_t>(u);
    // Above twice the source resolution the last pixels of the inch round to
    // unit 0 of the next inch, which that inch's pixel 0 samples already.
    if (u < sourceDpi) unit_to_pixel_[u] = static_cast<std::int32_t>(i);
  }
  std::uint32_t carried = 0;
  for (std::int32_t& entry : unit_to_pixel_) {
    if (entry == -1) {
      entry = static_cast<std::int32_t>(carried | kNotSampled);
    } else {
      carried = static_cast<std::uint32_t>(entry);
    }
  }
}

LONG SampleAxis::ToTarget(LONG v) const { return MulDiv(v, target_dpi_, source_dpi_); }

LONG SampleAxis::ToSource(LONG v) const { return MulDiv(v, source_dpi_, target_dpi_); }

LONG SampleAxis::SampleTarget(LONG v) const {
  if (v < 0 || unit_to_pixel_.empty()) return -1;
  if (static_cast<std::uint32_t>(unit_to_pixel_[static_cast<std::size_t>(v % source_dpi_)]) & kNotSampled) return -1;
  return ToTarget(v);
}

LONG SampleAxis::TableTarget(LONG v) const {
  if (v < 0 || unit_to_pixel_.empty()) return -1;
  const std::uint32_t entry = static_cast<std::uint32_t>(unit_to_pixel_[static_cast<std::size_t>(v % source_dpi_)]);
  if (entry & kNotSampled) return -1;
  const std::int64_t pixel = std::int64_t{target_dpi_} * (v / source_dpi_) + entry;
  return pixel > INT32_MAX ? -1 : static_cast<LONG>(pixel);
}

}  // namespace bandrast
