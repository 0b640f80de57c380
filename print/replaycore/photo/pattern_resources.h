// The texture patterns of the photo data library: 8-bit grey bitmap files,
// resources of type 1001, ids 1 to 3 (128 x 128) and 4 (256 x 256).
#pragma once

#include <cstdint>

#include "platform/win_types.h"

namespace replaycore::photo {

constexpr WORD kPatternResourceType = 1001;
constexpr std::uint32_t kPatternPixelOffset = 1078;  // file header, info header, 256-entry palette

struct PexPattern {
  HGLOBAL resource;
  const std::uint8_t* bytes;  // the whole file; pixel bytes from kPatternPixelOffset
  std::uint32_t size;
  std::int32_t side;  // width and height
};

// The side of pattern `id`: 128 for ids 1 to 3, 256 for id 4, 0 for others.
std::int32_t PatternSide(int id);
// True when `size` bytes hold the head and every pixel byte of pattern `id`.
bool PatternFits(int id, std::uint64_t size);
// Loads and locks pattern `id` of `module`; false when it is missing, cannot
// be loaded or locked, or is too short for its pixels.
bool LoadPattern(HMODULE module, int id, PexPattern& out);
void ReleasePattern(PexPattern& pattern);

}  // namespace replaycore::photo
