// Toolbar resources come from resource libraries: any bytes must be read
// or refused without reading past them.
#include <cstddef>
#include <cstdint>

#include "platform/framework/toolbar_resource.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto toolbar = framework::ReadToolbarResource({data, size});
  if (toolbar && toolbar->command_ids.size() * 2 + 8 > size) __builtin_trap();
  return 0;
}
