// ipxnet devices: scripted stations. Each answers on its sockets from its
// script; one with "snmp" relays SNMP to an agent on loopback and returns the
// agent's answer unchanged; a "fileserver" answers nearest-server queries and
// diagnostics.
#include <algorithm>
#include <map>
#include <memory>

#include "commands.h"
#include "hub_endpoint.h"
#include "scripted_station.h"
#include "script_file.h"
#include "scripts.h"

namespace ipxnet {
namespace {

// Binds one hub endpoint for each socket of each scripted station, then serves them all from a
// single polling loop. A request read from an endpoint is either passed to an SNMP agent through a
// fresh UDP socket or answered by the station's script. Script answers wait in a queue ordered by
// due time, agent answers are sent as they arrive, and both go out through the endpoint that took
// the request. The stop request ends the loop, and the endpoints are then unbound.
constexpr const char* kDevicesUsage = "devices SCRIPT [--ready FILE]";
constexpr std::uint64_t kAgentWaitMs = 5000;
constexpr std::size_t kMaxAgentRequests = 256;  // requests awaiting the agent at once; more are dropped
constexpr std::size_t kMaxDueReplies = 4096;    // scripted replies waiting for their delay

struct Endpoint {
  // Points to a heap object owned by the scripted vector in RunDevices, so it stays valid while
  // that vector grows; the sockets of one station share it.
  const ScriptedStation* station;
  std::unique_ptr<HubEndpoint> hub;
};

struct AgentRequest {
  Endpoint* endpoint;
  IpxPacket request;
  // One socket for each request: the socket an answer arrives on tells which request it belongs
  // to, without reading the SNMP payload.
  std::unique_ptr<UdpSocket> socket;
  std::uint64_t deadline;
};

struct DueReply {
  Endpoint* endpoint;
  IpxPacket reply;
};

}  // namespace

int RunDevices(const Words& words) {
  std::string ready_path;
  if (words.size() == 3 && words[1] == "--ready") {
    ready_path = words[2];
  } else if (words.size() != 1) {
    return Usage(kDevicesUsage);
  }
  std::string text, error;
  if (!ReadScriptFile(words[0], text, error)) return Fail(error);
  auto stations = ParseDeviceScript(text, error);
  if (!stations) return Fail(words[0] + ": " + error);
  // Without a station nothing would ever answer: say so rather than wait for ever.
  if (stations->empty()) return Fail(words[0] + ": the script has no stations (\"station READY NODE\" lines): nothing to run");

  WatchStopSignals();
  const std::uint64_t start = NowMilliseconds();
  std::vector<std::unique_ptr<ScriptedStation>> scripted;
  // Must not grow once the loop runs, because agent_requests and due hold pointers to its
  // elements.
  std::vector<Endpoint> endpoints;
  for (auto& station : *stations) {
    auto port = ReadReadyPort(station.ready);
    if (!port) return Fail("cannot read a hub's port from the ready file '" + station.ready + "'");
    scripted.push_back(std::make_unique<ScriptedStation>(station, start));
    for (std::uint16_t socket : scripted.back()->Sockets()) {
      auto hub = std::make_unique<HubEndpoint>(*port);
      if (!hub->Bind(station.node, socket)) return Fail("the hub in '" + station.ready + "' does not answer");
      endpoints.push_back(Endpoint{scripted.back().get(), std::move(hub)});
    }
  }
  // Written only after each bind was answered, so whoever waits for the file can send requests at
  // once.
  if (!ready_path.empty() && !WriteReadyFile(ready_path, "answering\n")) {
    return Fail("cannot write the ready file '" + ready_path + "'");
  }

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
    // Endpoints come first and agent sockets after them, so a ready index splits at
    // endpoints.size(): with 3 endpoints, index 4 is agent_requests[1].
    for (const auto& e : endpoints) sockets.push_back(&e.hub->socket());
    for (const auto& r : agent_requests) sockets.push_back(r.socket.get());
    int timeout = 200;
    const std::uint64_t before = NowMilliseconds();
    // Sleeps until the earliest reply is due, but at most 200 ms so that the stop flag is still
    // seen: due in 50 ms gives 50, due in 900 gives 200, overdue gives 0.
    if (!due.empty()) timeout = static_cast<int>(std::min<std::uint64_t>(
                          due.begin()->first > before ? due.begin()->first - before : 0, 200));
    for (std::size_t index : WaitReadable(sockets, timeout)) {
      if (index >= endpoints.size()) {
        AgentRequest& pending = agent_requests[index - endpoints.size()];
        if (auto answer = pending.socket->Receive(kLargestPacket - kIpxHeader); answer && answer->from_port != 0) {
          pending.endpoint->hub->Send(reply_to(*pending.endpoint, pending.request, std::move(answer->bytes)));
          // Zero is never later than now, so the sweep at the end of this round removes the
          // request; erasing it here would shift the indices still to be handled.
          pending.deadline = 0;  // answered
        }
        continue;
      }
      Endpoint& endpoint = endpoints[index];
      const StationScript& station = endpoint.station->script();
      const std::uint16_t socket = endpoint.hub->address().socket;
      while (auto frame = endpoint.hub->ReceiveFrame()) {
        auto request = ReadPacket(*frame);
        if (!request) continue;
        if (socket == kSnmpSocket && station.snmp_port) {
          if (agent_requests.size() >= kMaxAgentRequests) continue;
          auto agent = std::make_unique<UdpSocket>();
          if (agent->valid() && agent->SendTo(*station.snmp_port, request->payload)) {
            agent_requests.push_back(
                AgentRequest{&endpoint, *request, std::move(agent), NowMilliseconds() + kAgentWaitMs});
          }
          continue;
        }
        for (auto& reply : endpoint.station->Answer(endpoint.hub->network(), socket, *request, NowMilliseconds())) {
          if (due.size() >= kMaxDueReplies) break;
          due.emplace(reply.due_ms, DueReply{&endpoint, std::move(reply.packet)});
        }
      }
    }
    const std::uint64_t now = NowMilliseconds();
    while (!due.empty() && due.begin()->first <= now) {
      due.begin()->second.endpoint->hub->Send(due.begin()->second.reply);
      due.erase(due.begin());
    }
    // Drops answered requests and those whose agent stayed silent for 5000 ms; in the second case
    // the requester gets no reply.
    std::erase_if(agent_requests, [now](const AgentRequest& r) { return r.deadline <= now; });
  }
  for (auto& e : endpoints) e.hub->Unbind();
  return 0;
}

}  // namespace ipxnet
