// Printer paths from the router: any text is an IPX printer path or not,
// and a parsed one has a port of -1 or one that fits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "provider/printer_path.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ipxlink::IpxPrinterPath path;
  if (ipxlink::ParsePrinterPath(std::string_view(reinterpret_cast<const char*>(data), size), &path)) {
    if (path.port < -1 || path.port > 0x7FFFFFFF) std::abort();
  }
  return 0;
}
