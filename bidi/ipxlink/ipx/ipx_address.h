// The IPX socket address of the system (family 6, network, node, socket, in
// network byte order) and the 12-byte IPX address the provider carries in
// byte buffers (network 0-3, node 4-9, socket 10-11, high byte first).
#pragma once

#include <cstdint>
#include <string>

#include "bytes/binary_data.h"
#include "platform/winsock/winsock.h"

namespace ipxlink {

constexpr std::uint16_t kProviderSocket = 0x2102;
constexpr std::uint16_t kSnmpAgentSocket = 0x900F;
constexpr int kIpxAddressLength = 12;
constexpr int kIpxSocketAddressLength = 14;

// Missing bytes of a short address are zero.
SOCKADDR_IPX ToSocketAddress(const BinaryData& address);
BinaryData ToIpxAddress(const SOCKADDR_IPX& address);
// "NNNNNNNN:NNNNNNNNNNNN:SSSS" in upper-case hexadecimal.
std::string IpxAddressText(const SOCKADDR_IPX& address);
std::uint16_t SocketNumber(const SOCKADDR_IPX& address);
bool IsBroadcastNode(const SOCKADDR_IPX& address);

}  // namespace ipxlink
