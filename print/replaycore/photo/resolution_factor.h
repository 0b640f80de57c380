// The enlargement factor a photograph needs at an output resolution.
#pragma once

#include <cstdint>

#include "pex_records.h"

namespace replaycore::photo {

struct Enlargement {
  int factor;                       // 1..4
  std::int64_t effective_resolution;  // 16.16 dpi of the enlarged image in the destination
};

// Fills `enlarged` with the enlarged size (the source's size for factor 1)
// and the destination's bits, format word and last three fields. The caller
// has checked that the destination height is positive.
Enlargement ComputeEnlargement(std::int32_t resolution, const PexImageInfo& source,
                               const PexImageInfo& destination, PexImageInfo& enlarged);

}  // namespace replaycore::photo
