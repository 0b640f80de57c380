/*
 * Works out the replies of one scripted station without sending them. Sockets tells the caller
 * where to listen; Answer takes a request that arrived on one of those sockets and returns packets
 * with their due times, which the caller must deliver. Answer changes no state, so the same
 * request at the same time gives the same replies.
 */
#include "scripted_station.h"

#include <algorithm>

namespace ipxnet {
namespace {

constexpr std::size_t kMaxRepliesPerRequest = 100;

IpxPacket Reply(const IpxAddress& from, const IpxPacket& request, std::vector<std::uint8_t> payload) {
  IpxPacket reply;
  reply.type = request.type;
  reply.source = from;
  reply.destination = request.source;
  reply.payload = std::move(payload);
  return reply;
}

}  // namespace

std::vector<std::uint16_t> ScriptedStation::Sockets() const {
  std::vector<std::uint16_t> sockets;
  for (const auto& answer : script_.answers) sockets.push_back(answer.socket);
  if (script_.snmp_port) sockets.push_back(kSnmpSocket);
  if (script_.fileserver) {
    sockets.push_back(kSapSocket);
    sockets.push_back(kDiagnosticSocket);
  }
  // Several answers may share a socket, and each socket must be listed once; unique needs the
  // sorted order.
  std::sort(sockets.begin(), sockets.end());
  sockets.erase(std::unique(sockets.begin(), sockets.end()), sockets.end());
  return sockets;
}

std::vector<ScheduledReply> ScriptedStation::Answer(std::uint32_t network, std::uint16_t socket,
                                                    const IpxPacket& request, std::uint64_t now_ms) const {
  std::vector<ScheduledReply> replies;
  const IpxAddress self{network, script_.node, socket};
  // A file server takes over this socket: scripted answers for it are never reached, even when the
  // query gets no reply.
  if (script_.fileserver && socket == kSapSocket) {
    auto query = ReadSapQuery(request.payload);
    if (query && query->operation == 3 && query->type == 0x0004) {
      const Service server{0x0004, *script_.fileserver, {network, script_.node, 0x0451}, 0};
      replies.push_back({now_ms, Reply(self, request, SapResponses(4, {server}).front())});
    }
    return replies;
  }
  if (script_.fileserver && socket == kDiagnosticSocket) {
    replies.push_back({now_ms, Reply(self, request, DiagnosticResponse({DiagnosticNetwork{network, script_.node}}))});
    return replies;
  }
  // The first match in script order wins, so longer prefixes must come before shorter ones. An
  // empty prefix matches any request on the socket.
  for (const auto& answer : script_.answers) {
    if (answer.socket != socket || request.payload.size() < answer.prefix.size() ||
        !std::equal(answer.prefix.begin(), answer.prefix.end(), request.payload.begin())) {
      continue;
    }
    // Silence ends the search instead of trying later answers. With a start of 1000 and
    // silent-after 5000, replies stop at 6000. Zero means no limit.
    if (answer.silent_after_ms != 0 && now_ms - start_ms_ >= answer.silent_after_ms) break;
    // On the SNMP socket the reply takes the request's one-byte request-id.
    auto payload = socket == kSnmpSocket ? WithRequestId(answer.reply, request.payload) : answer.reply;
    // The copies all carry the same due time; the delay is not added up between them.
    for (std::uint32_t copy = 0; copy < answer.repeat && copy < kMaxRepliesPerRequest; ++copy) {
      replies.push_back({now_ms + answer.delay_ms, Reply(self, request, payload)});
    }
    break;
  }
  return replies;
}

}  // namespace ipxnet
