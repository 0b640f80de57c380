// Wave files named by the model's profile are outside input: any bytes must
// give a refusal or a length, without reading past them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/ui/shell.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> bytes(data, data + size);
  std::uint64_t length = 0;
  platform::ui::WaveLengthMs(bytes.data(), bytes.size(), length);
  return 0;
}
