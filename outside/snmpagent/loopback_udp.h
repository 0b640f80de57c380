// UDP on the loopback address, for talking to a local SNMP agent: a port no
// one holds at the moment, and one request answered by one datagram.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace snmpagent {

// A UDP port of 127.0.0.1 that was free when asked (the kernel's choice), or 0.
std::uint16_t FreeLoopbackPort();

// Sends the datagram to 127.0.0.1:port from a fresh socket and returns the
// first datagram that comes back from that address within timeout_ms, or
// nothing. Answers of up to 65535 bytes are taken whole.
std::optional<std::vector<std::uint8_t>> ExchangeDatagram(std::uint16_t port, const std::vector<std::uint8_t>& request,
                                                          int timeout_ms);

}  // namespace snmpagent
