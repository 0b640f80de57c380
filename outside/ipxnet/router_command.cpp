// ipxnet router: joins the segments it attaches to. It registers with each
// hub the networks it reaches through the others and from its script,
// forwards frames between them (transport control one higher, dropped at
// 16), and answers RIP, SAP and diagnostics from its script.
#include <memory>

#include "commands.h"
#include "hub_endpoint.h"
#include "script_file.h"
#include "scripts.h"

namespace ipxnet {
namespace {

constexpr const char* kRouterUsage = "router --node NODE --attach READY... --script FILE [--ready FILE]";
// The count after adding this router's hop must stay below this: a frame arriving with 14 leaves
// with 15, one arriving with 15 is dropped.
constexpr std::uint8_t kMaxHops = 16;

// One attached segment, with four endpoints on the same hub. Keeping them apart lets the main loop
// tell from the endpoint alone whether a frame is to be forwarded or answered, and by which
// service. The segment's network number is read from rip, which is bound; forward is never bound.
struct Attachment {
  std::string ready;
  std::unique_ptr<HubEndpoint> forward;  // registers the routes, carries forwarded frames
  std::unique_ptr<HubEndpoint> rip, sap, diagnostics;
};

}  // namespace

// Runs in a fixed order: read the options and script, bind on each hub, register routes, write the
// ready file, then serve until a stop is requested. Routes need a pass of their own because the
// network numbers of all the attachments must be known first.
int RunRouter(const Words& words) {
  std::optional<Node> node;
  std::vector<std::string> attach;
  std::string script_path, ready_path;
  // Each option needs a value, so a last word standing alone is a usage error. --attach takes
  // words up to the next one beginning with "--", so a ready path cannot begin that way.
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (i + 1 >= words.size()) return Usage(kRouterUsage);
    if (word == "--node") {
      node = ParseNodeText(words[++i]);
      if (!node || IsBroadcastNode(*node) || *node == Node{}) return Fail("invalid node '" + words[i] + "'");
    } else if (word == "--script") {
      script_path = words[++i];
    } else if (word == "--ready") {
      ready_path = words[++i];
    } else if (word == "--attach") {
      while (i + 1 < words.size() && words[i + 1].rfind("--", 0) != 0) attach.push_back(words[++i]);
    } else {
      return Usage(kRouterUsage);
    }
  }
  if (!node || attach.empty() || script_path.empty()) return Usage(kRouterUsage);
  std::string text, error;
  if (!ReadScriptFile(script_path, text, error)) return Fail(error);
  auto script = ParseRouterScript(text, error);
  if (!script) return Fail(script_path + ": " + error);

  WatchStopSignals();
  std::vector<Attachment> attachments;
  for (const auto& ready : attach) {
    auto port = ReadReadyPort(ready);
    if (!port) return Fail("cannot read a hub's port from the ready file '" + ready + "'");
    Attachment a{ready, std::make_unique<HubEndpoint>(*port), std::make_unique<HubEndpoint>(*port),
                 std::make_unique<HubEndpoint>(*port), std::make_unique<HubEndpoint>(*port)};
    if (!a.rip->Bind(*node, kRipSocket) || !a.sap->Bind(*node, kSapSocket) ||
        !a.diagnostics->Bind(*node, kDiagnosticSocket)) {
      return Fail("the hub in '" + ready + "' does not answer");
    }
    attachments.push_back(std::move(a));
  }
  // Every hub learns the networks behind the router: the other segments and the script's.
  for (auto& a : attachments) {
    // With segments 1, 2 and 3 attached, the hub of segment 1 is told of 2 and 3, each one hop
    // away. A hub is not given a route to its own network.
    for (const auto& other : attachments) {
      if (other.rip->network() != a.rip->network() && !a.forward->Route(other.rip->network(), 1)) {
        return Fail("the hub in '" + a.ready + "' refused a route");
      }
    }
    for (const auto& route : script->networks) {
      if (route.network != a.rip->network() && !a.forward->Route(route.network, route.hops)) {
        return Fail("the hub in '" + a.ready + "' refused a route");
      }
    }
  }
  // Comes after the routes, so that whoever waits for the file finds them registered.
  if (!ready_path.empty() && !WriteReadyFile(ready_path, "routing\n")) {
    return Fail("cannot write the ready file '" + ready_path + "'");
  }

  // Sends the payload back to the requester from the endpoint's own address, with the request's
  // packet type.
  auto answer = [&](const HubEndpoint& from, const IpxPacket& request, std::vector<std::uint8_t> payload) {
    IpxPacket reply;
    reply.type = request.type;
    reply.source = from.address();
    reply.destination = request.source;
    reply.payload = std::move(payload);
    from.Send(reply);
  };

  // The two lists run in parallel: the index WaitReadable returns for a socket also finds its
  // owner. The owners hold pointers into attachments, so that vector must not grow or be reordered
  // from here on.
  std::vector<const UdpSocket*> sockets;
  std::vector<std::pair<Attachment*, HubEndpoint*>> owners;
  for (auto& a : attachments) {
    for (HubEndpoint* e : {a.forward.get(), a.rip.get(), a.sap.get(), a.diagnostics.get()}) {
      sockets.push_back(&e->socket());
      owners.emplace_back(&a, e);
    }
  }
  while (!StopRequested()) {
    for (std::size_t index : WaitReadable(sockets, 200)) {
      auto [attachment, endpoint] = owners[index];
      while (auto frame = endpoint->ReceiveFrame()) {
        auto packet = ReadPacket(*frame);
        if (!packet) continue;
        // The received bytes are passed on with only the transport control, byte 4, changed. A
        // packet goes out where its destination network is attached; one for a network known only
        // from the script matches nothing and is dropped.
        if (endpoint == attachment->forward.get()) {
          for (auto& target : attachments) {
            if (target.rip->network() != packet->destination.network) continue;
            const std::uint8_t hops = static_cast<std::uint8_t>((*frame)[4] + 1);
            if (hops >= kMaxHops) break;
            (*frame)[4] = hops;
            target.forward->SendBytes(*frame);
          }
        } else if (endpoint == attachment->rip.get()) {
          if (!IsRipGeneralRequest(packet->payload)) continue;
          std::vector<Route> routes;
          for (const auto& other : attachments) {
            // The segment that asked is left out of its own answer. The other attached segments
            // are one hop and two ticks away.
            if (other.rip->network() != endpoint->network()) routes.push_back(Route{other.rip->network(), 1, 2});
          }
          for (const auto& route : script->networks) {
            if (route.network == endpoint->network()) continue;
            // One hop and one tick are added for this router: "network 00000010 hops 2" is stored
            // with 2 hops and 3 ticks and announced with 3 and 4.
            routes.push_back(Route{route.network, static_cast<std::uint16_t>(route.hops + 1),
                                   static_cast<std::uint16_t>(route.ticks + 1)});
          }
          // At most 50 routes a packet.
          for (std::size_t first = 0; first < routes.size(); first += 50) {
            // 120 routes go out as packets of 50, 50 and 20. With no routes the loop does not run
            // and no reply is sent.
            std::vector<Route> part(routes.begin() + static_cast<std::ptrdiff_t>(first),
                                    routes.begin() + static_cast<std::ptrdiff_t>(std::min(routes.size(), first + 50)));
            answer(*endpoint, *packet, RipResponse(part));
          }
        } else if (endpoint == attachment->sap.get()) {
          auto query = ReadSapQuery(packet->payload);
          if (!query) continue;
          std::vector<Service> matching;
          for (const auto& service : script->services) {
            // Type 0xFFFF in a query asks for services of all types.
            if (query->type == 0xFFFF || service.type == query->type) matching.push_back(service);
          }
          // Operation 3 asks for the nearest server. It is answered only for file servers, type
          // 0x0004, and with the first match in script order; otherwise the router stays silent.
          if (query->operation == 3) {
            if (query->type != 0x0004 || matching.empty()) continue;
            matching.resize(1);
          }
          // Operation 1 is answered with operation 2, and operation 3 with 4.
          for (auto& response : SapResponses(query->operation == 1 ? 2 : 4, matching)) {
            answer(*endpoint, *packet, std::move(response));
          }
        } else {
          // The payload is not looked at: a readable packet on this socket gets the list of
          // attached networks, each with the router's node.
          std::vector<DiagnosticNetwork> networks;
          for (const auto& a : attachments) networks.push_back(DiagnosticNetwork{a.rip->network(), *node});
          answer(*endpoint, *packet, DiagnosticResponse(networks));
        }
      }
    }
  }
  // forward is not listed because it was never bound.
  for (auto& a : attachments) {
    a.rip->Unbind();
    a.sap->Unbind();
    a.diagnostics->Unbind();
  }
  return 0;
}

}  // namespace ipxnet
