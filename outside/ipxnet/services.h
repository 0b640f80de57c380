// The answers the simulated internetwork gives: RIP responses, SAP
// responses, IPX diagnostic responses, and the one-byte request-id of an
// SNMP message that a scripted agent's answer takes over.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "wire.h"

namespace ipxnet {

constexpr std::uint16_t kSapSocket = 0x0452;
constexpr std::uint16_t kRipSocket = 0x0453;
constexpr std::uint16_t kDiagnosticSocket = 0x0456;
constexpr std::uint16_t kSnmpSocket = 0x900F;
constexpr std::size_t kSapEntriesPerPacket = 7;

struct Route {
  std::uint32_t network;
  std::uint16_t hops;
  std::uint16_t ticks;
};

struct Service {
  std::uint16_t type;
  std::string name;  // at most 47 characters
  IpxAddress address;
  std::uint16_t hops;
};

// A RIP request for every network (00 01, network FFFFFFFF).
bool IsRipGeneralRequest(std::span<const std::uint8_t> payload);
std::vector<std::uint8_t> RipResponse(const std::vector<Route>& routes);

struct SapQuery {
  std::uint16_t operation;  // 1 general, 3 nearest
  std::uint16_t type;
};
std::optional<SapQuery> ReadSapQuery(std::span<const std::uint8_t> payload);
// Responses of the operation (2 general, 4 nearest), 7 entries each.
std::vector<std::vector<std::uint8_t>> SapResponses(std::uint16_t operation, const std::vector<Service>& services);

struct DiagnosticNetwork {
  std::uint32_t network;
  Node node;
};
// Components IPX/SPX, router driver and file server or router, with its networks.
std::vector<std::uint8_t> DiagnosticResponse(const std::vector<DiagnosticNetwork>& networks);

// The SNMP message's request-id when it is one content byte (the form the
// provider sends); nullopt for anything else.
std::optional<std::size_t> SnmpRequestIdOffset(std::span<const std::uint8_t> message);
// The reply with the request's one-byte request-id, when both have one.
std::vector<std::uint8_t> WithRequestId(std::vector<std::uint8_t> reply, std::span<const std::uint8_t> request);

}  // namespace ipxnet
