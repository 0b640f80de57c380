// Printer paths: "\\\QUARN_IPX_Printers\" (any case), 20 hexadecimal digits
// of network and node, and optionally ":" and a hexadecimal port; any other
// text names a NetWare print queue.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace ipxlink {

struct IpxPrinterPath {
  std::array<std::uint8_t, 10> address{};  // network (4) and node (6)
  long port = -1;                          // -1 when the path has none
};

// False when the text is no IPX printer path.
bool ParsePrinterPath(std::string_view path, IpxPrinterPath* out);

}  // namespace ipxlink
