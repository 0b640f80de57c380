/*
 * Decides what a hub sends for each datagram without touching a socket or a clock. Control
 * messages change two tables, bindings_ from peer port to (node, socket) and routes_ from network
 * to router port. Frames are checked and directed by those tables, so a peer must bind or route
 * before its frames pass, unless raw frames are allowed. Each outgoing frame goes through
 * AddWithFaults, which may lose, double or delay it. The caller sends the returned list, and
 * counts_ records the outcomes.
 */
#include "hub_core.h"

#include <cstdio>

#include "common/toolsupport/counted_nouns.h"

namespace ipxnet {

std::string HubCounts::Text() const {
  char dropped[400];
  std::snprintf(dropped, sizeof dropped,
                "%llu short, %llu with a wrong length, %llu with a wrong checksum, %llu with a foreign source, "
                "%llu unroutable, ",
                static_cast<unsigned long long>(short_frames), static_cast<unsigned long long>(bad_length),
                static_cast<unsigned long long>(bad_checksum), static_cast<unsigned long long>(bad_source),
                static_cast<unsigned long long>(unroutable));
  char faults[160];
  std::snprintf(faults, sizeof faults, ", %llu oversized; %llu lost and %llu duplicated by the faults",
                static_cast<unsigned long long>(oversized), static_cast<unsigned long long>(lost),
                static_cast<unsigned long long>(duplicated));
  return toolsupport::Counted(forwarded, "frame") + " forwarded; dropped: " + dropped +
         toolsupport::Counted(bad_control, "bad control message") + faults;
}

// One generator serves all the draws, so the same seed, options and order of datagrams repeat the
// same faults.
HubCore::HubCore(const HubOptions& options) : options_(options), random_(options.seed) {}

std::vector<HubSend> HubCore::Handle(std::uint16_t from_port, std::span<const std::uint8_t> bytes,
                                     std::vector<std::uint8_t>* captured) {
  if (IsControl(bytes)) return Control(from_port, bytes);
  return Frame(from_port, bytes, captured);
}

std::vector<HubSend> HubCore::Control(std::uint16_t from_port, std::span<const std::uint8_t> bytes) {
  std::vector<HubSend> out;
  auto message = ReadControl(bytes);
  if (!message) {
    ++counts_.bad_control;
    return out;
  }
  switch (message->operation) {
    case kControlBind: {
      if (IsBroadcastNode(message->node) || message->node == Node{}) {
        ++counts_.bad_control;
        return out;
      }
      // A (node, socket) belongs to its latest binder: the machine root that
      // owns the node keeps it to one process, and a killed process cannot
      // say goodbye.
      for (auto it = bindings_.begin(); it != bindings_.end();) {
        // Runs before the size check, so taking over a held pair works even in a full table: 4096
        // bindings fall to 4095 and the new one fits.
        if (it->first != from_port && it->second.node == message->node && it->second.socket == message->socket) {
          it = bindings_.erase(it);
        } else {
          ++it;
        }
      }
      ControlMessage answer = *message;
      if (!bindings_.count(from_port) && bindings_.size() >= kMaxBindings) {
        answer.operation = kControlRefused;
      } else {
        bindings_[from_port] = Binding{message->node, message->socket};
        answer.operation = kControlBound;
        answer.network = options_.network;
      }
      out.push_back(HubSend{from_port, WriteControl(answer)});
      break;
    }
    case kControlUnbind: {
      auto it = bindings_.find(from_port);
      // Both must match, so an unbind for an earlier pair leaves the peer's current binding alone.
      // No answer is sent.
      if (it != bindings_.end() && it->second.node == message->node && it->second.socket == message->socket) {
        bindings_.erase(it);
      }
      break;
    }
    case kControlRoute: {
      // Frame treats zero and the hub's own network as this segment, so neither can be routed
      // away. A network already in the table can still change its router when the table is full.
      if (message->network == 0 || message->network == options_.network || message->network == 0xFFFFFFFF ||
          (!routes_.count(message->network) && routes_.size() >= kMaxRoutes)) {
        ++counts_.bad_control;
        return out;
      }
      routes_[message->network] = from_port;
      ControlMessage answer;
      answer.operation = kControlRouted;
      answer.network = message->network;
      out.push_back(HubSend{from_port, WriteControl(answer)});
      break;
    }
    default: ++counts_.bad_control; break;
  }
  return out;
}

std::vector<HubSend> HubCore::Frame(std::uint16_t from_port, std::span<const std::uint8_t> bytes,
                                    std::vector<std::uint8_t>* captured) {
  std::vector<HubSend> out;
  switch (CheckFrame(bytes)) {
    case FrameFault::kShort: ++counts_.short_frames; return out;
    case FrameFault::kLength: ++counts_.bad_length; return out;
    case FrameFault::kChecksum: ++counts_.bad_checksum; return out;
    case FrameFault::kNone: break;
  }
  auto packet = ReadPacket(bytes);
  bool from_router = false;
  // Holding any route marks the sender as a router, whose frames may carry the sources of stations
  // elsewhere and so need not match its own binding.
  for (const auto& [network, port] : routes_) from_router = from_router || port == from_port;
  auto binding = bindings_.find(from_port);
  if (!options_.allow_raw && !from_router) {
    if (binding == bindings_.end() || binding->second.node != packet->source.node ||
        binding->second.socket != packet->source.socket) {
      ++counts_.bad_source;
      return out;
    }
  }
  const std::uint32_t network = packet->destination.network;
  if (network != 0 && network != options_.network) {
    auto route = routes_.find(network);
    // A frame is not handed back to the router it came from, which could send it round in a
    // circle.
    if (route == routes_.end() || route->second == from_port) {
      ++counts_.unroutable;
      return out;
    }
    ++counts_.forwarded;
    if (captured) captured->assign(bytes.begin(), bytes.end());
    AddWithFaults(out, route->second, bytes);
    return out;
  }
  ++counts_.forwarded;
  if (captured) captured->assign(bytes.begin(), bytes.end());
  const bool broadcast = IsBroadcastNode(packet->destination.node);
  for (const auto& [port, bound] : bindings_) {
    // Control leaves at most one port for each (node, socket), so a frame to a single node has at
    // most one receiver; with none it still counts as forwarded.
    if (port == from_port || bound.socket != packet->destination.socket) continue;
    if (broadcast || bound.node == packet->destination.node) AddWithFaults(out, port, bytes);
  }
  return out;
}

// Called once for each receiver, so a broadcast can be lost for one and still reach another.
void HubCore::AddWithFaults(std::vector<HubSend>& out, std::uint16_t port, std::span<const std::uint8_t> bytes) {
  auto draw = [this](double p) {
    // Draws lie in [0, 1), so a probability of 1 always hits; 0 stops at the first test and uses
    // up no random number.
    return p > 0 && std::uniform_real_distribution<double>(0.0, 1.0)(random_) < p;
  };
  if (draw(options_.loss)) {
    ++counts_.lost;
    return;
  }
  const int copies = draw(options_.duplicate) ? 2 : 1;
  if (copies == 2) ++counts_.duplicated;
  // Each copy draws its own delay: with 10-50 the first may wait 40 ms and the second 12, so the
  // second leaves first.
  for (int i = 0; i < copies; ++i) {
    std::uint32_t delay = 0;
    if (options_.delay_max_ms > 0) {
      delay = std::uniform_int_distribution<std::uint32_t>(options_.delay_min_ms, options_.delay_max_ms)(random_);
    }
    out.push_back(HubSend{port, {bytes.begin(), bytes.end()}, delay});
  }
}

}  // namespace ipxnet
