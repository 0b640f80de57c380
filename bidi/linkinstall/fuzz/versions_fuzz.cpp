// CompareVersions and IsVersionString over two arbitrary texts: the order is
// consistent both ways, and only version texts compare.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fileops/versions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace linkinstall;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\n');
  const std::string_view a = input.substr(0, split);
  const std::string_view b = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
  const int forward = CompareVersions(a, b);
  const int backward = CompareVersions(b, a);
  const bool both = IsVersionString(a) && IsVersionString(b);
  if ((forward == 3) == both || (backward == 3) == both) __builtin_trap();
  if (both && forward != 2 - backward) __builtin_trap();
  if (both && (forward == 1) != (a == b)) __builtin_trap();
  return 0;
}
