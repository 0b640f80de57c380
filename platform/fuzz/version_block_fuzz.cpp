// A version block from a module file: validation, then the queries callers
// make on a block that passed it.
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/internal/version_block.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly the input, so that any read past it is caught.
  std::vector<std::uint8_t> block(data, data + size);
  if (!platform::internal::ValidateVersionBlock(block)) return 0;
  static const char* const paths[] = {"\\",
                                      "\\VarFileInfo\\Translation",
                                      "\\StringFileInfo\\040904E4\\ProductVersion",
                                      "\\StringFileInfo\\040904e4\\FileVersion",
                                      "\\\\StringFileInfo\\\\",
                                      "A\\B\\C\\D\\E\\F\\G\\H\\I"};
  unsigned sum = 0;
  for (const char* path : paths) {
    const void* value = nullptr;
    UINT length = 0;
    if (platform::internal::QueryVersionBlock(block.data(), path, &value, &length)) {
      auto* bytes = static_cast<const std::uint8_t*>(value);
      for (UINT i = 0; i < length; ++i) sum += bytes[i];
    }
  }
  return static_cast<int>(sum & 0);
}
