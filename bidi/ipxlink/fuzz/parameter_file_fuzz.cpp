// The parameter file written for arbitrary queue paths: reading it back the
// way the helper does (drop each 1B before a quote) gives the path again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "netware/helper_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path(reinterpret_cast<const char*>(data), size);
  const std::string text = ipxlink::ParameterFileText(path);
  if (text.size() < 4 || text.compare(0, 3, "1 \"") != 0 || text.back() != '"') __builtin_trap();
  std::string back;
  const std::string quoted = text.substr(3, text.size() - 4);
  for (std::size_t i = 0; i < quoted.size(); ++i) {
    if (quoted[i] == '"') __builtin_trap();  // every inner quote is marked
    if (quoted[i] == '\x1B' && i + 1 < quoted.size() && quoted[i + 1] == '"') ++i;
    back += quoted[i];
  }
  if (back != path) __builtin_trap();
  return 0;
}
