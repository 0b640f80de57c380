/*
 * Builds one line of text from a discovery result, with its fields separated by semicolons. An
 * empty field keeps its semicolon, so later fields hold their position.
 */
#include "provider/result_text.h"

#include <cstdio>

namespace ipxlink {

std::string DiscoveryResultText(const DiscoveryResult& result, bool debug_mode) {
  char field[64];
  std::string text;
  const auto& ip = result.ip_address;
  if (ip[0] | ip[1] | ip[2] | ip[3]) {
    std::snprintf(field, sizeof field, "%u.%u.%u.%u", ip[0], ip[1], ip[2], ip[3]);
    text += field;
  }
  text += ';';
  for (std::uint8_t byte : result.ipx_address) {
    std::snprintf(field, sizeof field, "%02X", byte);
    text += field;
  }
  text += ';';
  for (std::uint8_t byte : result.node) {
    std::snprintf(field, sizeof field, "%02X", byte);
    text += field;
  }
  text += ';';
  // 0 is a port and prints as "00"; a negative value leaves the field empty. Two digits are the
  // minimum, so 0x451 prints as "451".
  if (result.port_or_minus_one >= 0) {
    std::snprintf(field, sizeof field, "%02X", static_cast<unsigned>(result.port_or_minus_one));
    text += field;
  }
  if (debug_mode) text += ";" + result.label;
  // The router's buffer holds 512 bytes with the terminating zero.
  if (text.size() > kMaxResultText) text.resize(kMaxResultText);
  return text;
}

}  // namespace ipxlink
