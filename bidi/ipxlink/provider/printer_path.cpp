/*
 * Recognises an IPX printer path and turns its hexadecimal text into address bytes and a port.
 */
#include "provider/printer_path.h"

#include <cctype>

namespace ipxlink {
namespace {

constexpr std::string_view kPrefix = "\\\\\\QUARN_IPX_Printers\\";

int PathHexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool ParsePrinterPath(std::string_view path, IpxPrinterPath* out) {
  if (path.size() < kPrefix.size()) return false;
  for (std::size_t i = 0; i < kPrefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(path[i])) != std::tolower(static_cast<unsigned char>(kPrefix[i])))
      return false;
  }
  // Counts the whole run of hexadecimal digits, so a 21st digit is refused just as a 19-digit
  // address is.
  std::size_t digits = 0;
  while (kPrefix.size() + digits < path.size() && PathHexValue(path[kPrefix.size() + digits]) >= 0) ++digits;
  if (digits != 20) return false;
  // Filled locally, so a path refused later leaves the caller's structure untouched.
  IpxPrinterPath parsed;
  for (std::size_t i = 0; i < 10; ++i) {
    const std::size_t at = kPrefix.size() + 2 * i;
    // Two digits make a byte: "3F" gives 3 * 16 + 15 = 63.
    parsed.address[i] = static_cast<std::uint8_t>(PathHexValue(path[at]) << 4 | PathHexValue(path[at + 1]));
  }
  const std::size_t colon = path.find(':');
  if (colon != std::string_view::npos) {
    std::size_t at = colon + 1;
    // A colon needs at least one digit after it; ":1F" gives port 31.
    if (at >= path.size() || PathHexValue(path[at]) < 0) return false;
    long port = 0;
    for (; at < path.size() && PathHexValue(path[at]) >= 0; ++at) {
      port = port * 16 + PathHexValue(path[at]);
      if (port > 0x7FFFFFFF) port = 0x7FFFFFFF;  // no printer has such a port
    }
    parsed.port = port;
  }
  *out = parsed;
  return true;
}

}  // namespace ipxlink
