// ipxnet devices: scripted stations. Each answers on its sockets from its
// script; one with "snmp" relays SNMP to an agent on loopback and returns the
// agent's answer unchanged; a "fileserver" answers nearest-server queries and
// diagnostics.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>

#include "commands.h"
#include "hub_endpoint.h"
#include "scripts.h"

namespace ipxnet {
namespace {

constexpr const char* kDevicesUsage = "devices SCRIPT [--ready FILE]";
constexpr std::uint64_t kAgentWaitMs = 5000;

struct Endpoint {
  StationScript* station;
  std::unique_ptr<HubEndpoint> hub;
};

struct AgentRequest {
  Endpoint* endpoint;
  IpxPacket request;
  std::unique_ptr<UdpSocket> socket;
  std::uint64_t deadline;
};

struct DueReply {
  Endpoint* endpoint;
  IpxPacket reply;
};

bool PrefixMatches(const std::vector<std::uint8_t>& prefix, const std::vector<std::uint8_t>& payload) {
  return payload.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), payload.begin());
}

}  // namespace

int RunDevices(const Words& words) {
  std::string ready_path;
  if (words.size() == 3 && words[1] == "--ready") {
    ready_path = words[2];
  } else if (words.size() != 1) {
    return Usage(kDevicesUsage);
  }
  std::ifstream in(words[0]);
  if (!in) return Fail("cannot read the script '" + words[0] + "'");
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::string error;
  auto stations = ParseDeviceScript(text, error);
  if (!stations) return Fail(words[0] + ": " + error);

  WatchStopSignals();
  std::vector<Endpoint> endpoints;
  for (auto& station : *stations) {
    auto port = ReadReadyPort(station.ready);
    if (!port) return Fail("cannot read a hub's port from the ready file '" + station.ready + "'");
    std::vector<std::uint16_t> sockets;
    for (const auto& answer : station.answers) sockets.push_back(answer.socket);
    if (station.snmp_port) sockets.push_back(kSnmpSocket);
    if (station.fileserver) {
      sockets.push_back(kSapSocket);
      sockets.push_back(kDiagnosticSocket);
    }
    std::sort(sockets.begin(), sockets.end());
    sockets.erase(std::unique(sockets.begin(), sockets.end()), sockets.end());
    for (std::uint16_t socket : sockets) {
      auto hub = std::make_unique<HubEndpoint>(*port);
      if (!hub->Bind(station.node, socket)) return Fail("the hub in '" + station.ready + "' does not answer");
      endpoints.push_back(Endpoint{&station, std::move(hub)});
    }
  }
  if (!ready_path.empty() && !WriteReadyFile(ready_path, "answering\n")) {
    return Fail("cannot write the ready file '" + ready_path + "'");
  }

  const std::uint64_t start = NowMilliseconds();
  std::vector<AgentRequest> agent_requests;
  std::multimap<std::uint64_t, DueReply> due;
  auto reply_to = [](const Endpoint& endpoint, const IpxPacket& request, std::vector<std::uint8_t> payload) {
    IpxPacket reply;
    reply.type = request.type;
    reply.source = endpoint.hub->address();
    reply.destination = request.source;
    reply.payload = std::move(payload);
    return reply;
  };

  while (!StopRequested()) {
    std::vector<const UdpSocket*> sockets;
    for (const auto& e : endpoints) sockets.push_back(&e.hub->socket());
    for (const auto& r : agent_requests) sockets.push_back(r.socket.get());
    int timeout = 200;
    const std::uint64_t before = NowMilliseconds();
    if (!due.empty()) timeout = static_cast<int>(std::min<std::uint64_t>(
                          due.begin()->first > before ? due.begin()->first - before : 0, 200));
    for (std::size_t index : WaitReadable(sockets, timeout)) {
      if (index >= endpoints.size()) {
        AgentRequest& pending = agent_requests[index - endpoints.size()];
        if (auto answer = pending.socket->Receive(kLargestPacket - kIpxHeader); answer && answer->from_port != 0) {
          pending.endpoint->hub->Send(reply_to(*pending.endpoint, pending.request, std::move(answer->bytes)));
          pending.deadline = 0;  // answered
        }
        continue;
      }
      Endpoint& endpoint = endpoints[index];
      const StationScript& station = *endpoint.station;
      const std::uint16_t socket = endpoint.hub->address().socket;
      while (auto frame = endpoint.hub->ReceiveFrame()) {
        auto request = ReadPacket(*frame);
        if (!request) continue;
        if (socket == kSnmpSocket && station.snmp_port) {
          auto agent = std::make_unique<UdpSocket>();
          if (agent->valid() && agent->SendTo(*station.snmp_port, request->payload)) {
            agent_requests.push_back(
                AgentRequest{&endpoint, *request, std::move(agent), NowMilliseconds() + kAgentWaitMs});
          }
          continue;
        }
        if (station.fileserver && socket == kSapSocket) {
          auto query = ReadSapQuery(request->payload);
          if (query && query->operation == 3 && query->type == 0x0004) {
            const Service self{0x0004, *station.fileserver, {endpoint.hub->network(), station.node, 0x0451}, 0};
            endpoint.hub->Send(reply_to(endpoint, *request, SapResponses(4, {self}).front()));
          }
          continue;
        }
        if (station.fileserver && socket == kDiagnosticSocket) {
          endpoint.hub->Send(reply_to(endpoint, *request,
                                      DiagnosticResponse({DiagnosticNetwork{endpoint.hub->network(), station.node}})));
          continue;
        }
        for (const auto& answer : station.answers) {
          if (answer.socket != socket || !PrefixMatches(answer.prefix, request->payload)) continue;
          if (answer.silent_after_ms != 0 && NowMilliseconds() - start >= answer.silent_after_ms) break;
          auto payload = socket == kSnmpSocket ? WithRequestId(answer.reply, request->payload) : answer.reply;
          for (std::uint32_t copy = 0; copy < answer.repeat; ++copy) {
            due.emplace(NowMilliseconds() + answer.delay_ms, DueReply{&endpoint, reply_to(endpoint, *request, payload)});
          }
          break;
        }
      }
    }
    const std::uint64_t now = NowMilliseconds();
    while (!due.empty() && due.begin()->first <= now) {
      due.begin()->second.endpoint->hub->Send(due.begin()->second.reply);
      due.erase(due.begin());
    }
    std::erase_if(agent_requests, [now](const AgentRequest& r) { return r.deadline <= now; });
  }
  for (auto& e : endpoints) e.hub->Unbind();
  return 0;
}

}  // namespace ipxnet
