// Device IDs come from printers: the model field is looked for in any bytes
// and never read or written past them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "status/common/startup_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The exact bytes in a block of their own, so a read past them is caught.
  auto device_id = std::make_unique<char[]>(size);
  if (size) std::memcpy(device_id.get(), data, size);
  auto out = std::make_unique<char[]>(size + 1);
  if (status::ExtractModelField(out.get(), device_id.get(), size)) {
    if (size < 7) std::abort();
    if (std::strlen(out.get()) > size - 4) std::abort();
    if (std::memchr(out.get(), ';', std::strlen(out.get()))) std::abort();
  }
  return 0;
}
