// The progress texts' formatter on any format and values: it never reads or
// writes through a conversion, and its output stays bounded.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "dialog/checked_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  long long values[2] = {};
  const std::size_t taken = size < sizeof values ? size : sizeof values;
  std::memcpy(values, data, taken);
  const std::string format(reinterpret_cast<const char*>(data + taken), size - taken);
  const std::string shown = statwin::FormatIntegers(format, {values[0], values[1]});
  // Each conversion adds at most its width and 24 characters of a number.
  if (shown.size() > format.size() * 300 + 64) __builtin_trap();
  return 0;
}
