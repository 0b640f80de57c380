// The engine handle: one per sheet set-up, zero-filled and locked for its
// whole life.
#pragma once

#include <cstdint>

#include "global_blocks.h"
#include "pattern_resources.h"
#include "pex_records.h"

namespace replaycore::photo {

// Three tables of 256 values: red[v] = 38v, green[v] = 76v, blue[v] = 14v;
// luminance = (red[R] + green[G] + blue[B]) >> 7.
struct LuminanceTables {
  std::uint32_t red[256];
  std::uint32_t green[256];
  std::uint32_t blue[256];
};

// Whether the tables hold the weights above (the fast kernels compute
// them instead of reading the tables).
inline bool HasStandardWeights(const LuminanceTables& luminance) {
  for (std::uint32_t v = 0; v < 256; ++v) {
    if (luminance.red[v] != 38 * v || luminance.green[v] != 76 * v || luminance.blue[v] != 14 * v) return false;
  }
  return true;
}

// The enlargement weight tables of one scale factor, built on first request.
struct WeightSet {
  LockedBlock block;  // 2, 4 or 6 tables of 256 int32 values
};

struct PexEngine {
  HGLOBAL self;
  std::int32_t correction_on;
  std::int32_t enlargement_allowed;
  PexParams params;  // the first 48 bytes of the caller's block, or the defaults
  PexModeRecord mode;
  PexPresets presets;
  WeightSet weight_sets[3];  // scale factors 2, 3 and 4
  LockedBlock luminance_block;
  const LuminanceTables* luminance;
  PexPattern patterns[3];  // effect 2: resources 3, 2, 1; effect 3: resource 4
  std::int32_t pattern_count;
};

}  // namespace replaycore::photo
