/*
 * Converts between the system's IPX socket address and the 12-byte form, and formats and inspects
 * such addresses. Fields are copied as bytes in both directions, so network byte order is kept and
 * nothing is swapped.
 */
#include "ipx/ipx_address.h"

#include <cstdio>
#include <cstring>

namespace ipxlink {

SOCKADDR_IPX ToSocketAddress(const BinaryData& address) {
  std::uint8_t bytes[kIpxAddressLength] = {};
  // At most 12 bytes are copied; the rest of the zeroed buffer pads a short address.
  std::memcpy(bytes, address.data(), static_cast<std::size_t>(std::min(address.length(), kIpxAddressLength)));
  SOCKADDR_IPX result{};
  result.sa_family = AF_IPX;
  std::memcpy(result.sa_netnum, bytes, 4);
  std::memcpy(result.sa_nodenum, bytes + 4, 6);
  std::memcpy(&result.sa_socket, bytes + 10, 2);
  return result;
}

BinaryData ToIpxAddress(const SOCKADDR_IPX& address) {
  std::uint8_t bytes[kIpxAddressLength];
  std::memcpy(bytes, address.sa_netnum, 4);
  std::memcpy(bytes + 4, address.sa_nodenum, 6);
  std::memcpy(bytes + 10, &address.sa_socket, 2);
  return BinaryData(bytes, kIpxAddressLength);
}

std::string IpxAddressText(const SOCKADDR_IPX& address) {
  const BinaryData bytes = ToIpxAddress(address);
  std::string text;
  for (int i = 0; i < kIpxAddressLength; ++i) {
    if (i == 4 || i == 10) text += ':';
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", bytes[i]);
    text += digits;
  }
  return text;
}

std::uint16_t SocketNumber(const SOCKADDR_IPX& address) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&address.sa_socket);
  // Built from single bytes, so the host's byte order does not matter: 90 0F gives 0x900F.
  return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
}

bool IsBroadcastNode(const SOCKADDR_IPX& address) {
  // The cast is needed because a signed char holding FF would compare as -1.
  for (char byte : address.sa_nodenum)
    if (static_cast<std::uint8_t>(byte) != 0xFF) return false;
  return true;
}

}  // namespace ipxlink
