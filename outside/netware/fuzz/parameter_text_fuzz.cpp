// The helper's reading of arbitrary parameter files: a path it reads back,
// written again with 1B before each quote, gives the same file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "netware_script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto path = netware::QueuePathOfParameterText(text);
  if (!path) return 0;
  std::string again = "1 \"";
  for (char c : *path) {
    if (c == '"') again += '\x1B';
    again += c;
  }
  again += '"';
  // A 1B before a quote is the mark; one elsewhere stands for itself.
  if (netware::QueuePathOfParameterText(again) != path) __builtin_trap();
  return 0;
}
