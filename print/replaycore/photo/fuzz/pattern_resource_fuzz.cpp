// Arbitrary bytes as a pattern resource: the creation check accepts only
// resources that hold every pixel byte the texture reads. The input names
// the id and the resource's length; its remaining bytes, repeated, are the
// resource, so short inputs reach every size around the limits.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "pattern_resources.h"

using namespace replaycore::photo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  int id = data[0] % 6;
  std::size_t length = (data[1] | (data[2] << 8) | (static_cast<std::size_t>(data[3] & 1) << 16)) % 70000;
  std::vector<std::uint8_t> resource(length);  // exact, so a read past it is caught
  for (std::size_t i = 0; i < length; ++i) resource[i] = size > 4 ? data[4 + i % (size - 4)] : 0;
  if (!PatternFits(id, resource.size())) return 0;
  std::int32_t side = PatternSide(id);
  if (side == 0) std::abort();
  const std::uint8_t* pixels = resource.data() + kPatternPixelOffset;
  unsigned sum = 0;
  for (std::int32_t y = 0; y < side; ++y) {
    for (std::int32_t x = 0; x < side; ++x) sum += pixels[y * side + x];
  }
  return sum == 0xFFFFFFFFu ? 1 : 0;
}
