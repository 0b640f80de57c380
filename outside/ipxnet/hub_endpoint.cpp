/*
 * Attaches a process to a hub over one UDP socket. The hub's port can be read from its ready file;
 * Bind and Route each send a request and wait in AwaitControl for the matching answer, and frames
 * are then read with ReceiveFrame. Datagrams from ports other than hub_port_ are ignored. Bind
 * comes first, because its answer supplies the network that address() reports.
 */
#include "hub_endpoint.h"

#include <algorithm>
#include <fstream>
#include <system_error>

namespace ipxnet {

std::optional<std::uint16_t> ReadReadyPort(const std::filesystem::path& ready_file) {
  std::ifstream in(ready_file);
  std::string word;
  while (in >> word) {
    if (word != "port") continue;
    unsigned long port = 0;
    if (!(in >> port) || port == 0 || port > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(port);
  }
  return std::nullopt;
}

bool WriteReadyFile(const std::filesystem::path& ready_file, const std::string& text) {
  std::filesystem::path temporary = ready_file;
  temporary += ".tmp";
  {
    // The inner block closes the file before the rename, which some systems refuse while a file is
    // open.
    std::ofstream out(temporary, std::ios::trunc);
    out << text;
    if (!out.flush()) return false;
  }
  std::error_code error;
  std::filesystem::rename(temporary, ready_file, error);
  return !error;
}

bool HubEndpoint::AwaitControl(std::uint8_t operation, int timeout_ms) {
  // Fixed once, so unrelated datagrams do not lengthen the wait. Those that do not match are read
  // and discarded, frames included.
  const std::uint64_t deadline = NowMilliseconds() + static_cast<std::uint64_t>(timeout_ms);
  for (;;) {
    const std::uint64_t now = NowMilliseconds();
    if (now >= deadline) return false;
    if (WaitReadable({&socket_}, static_cast<int>(deadline - now)).empty()) continue;
    auto received = socket_.Receive(kLargestPacket);
    if (!received || received->from_port != hub_port_) continue;
    auto message = ReadControl(received->bytes);
    if (!message || message->operation != operation) continue;
    if (operation == kControlBound) {
      // An answer to an earlier request for another pair would otherwise be taken for this one.
      if (message->node != node_ || message->socket != socket_number_) continue;
      network_ = message->network;
    }
    return true;
  }
}

bool HubEndpoint::Bind(const Node& node, std::uint16_t socket, int timeout_ms) {
  if (!socket_.valid()) return false;
  // Set before asking, because AwaitControl compares the answer with both.
  node_ = node;
  socket_number_ = socket;
  ControlMessage bind;
  bind.operation = kControlBind;
  bind.node = node;
  bind.socket = socket;
  // Asked again now and then: a datagram to a hub that is starting may be lost.
  for (int waited = 0; waited < timeout_ms; waited += 200) {
    socket_.SendTo(hub_port_, WriteControl(bind));
    if (AwaitControl(kControlBound, std::min(200, timeout_ms - waited))) {
      bound_ = true;
      return true;
    }
  }
  return false;
}

bool HubEndpoint::Route(std::uint32_t network, std::uint16_t hops, int timeout_ms) {
  ControlMessage route;
  route.operation = kControlRoute;
  route.network = network;
  route.hops = hops;
  for (int waited = 0; waited < timeout_ms; waited += 200) {
    socket_.SendTo(hub_port_, WriteControl(route));
    if (AwaitControl(kControlRouted, std::min(200, timeout_ms - waited))) return true;
  }
  return false;
}

void HubEndpoint::Unbind() {
  if (!bound_) return;
  ControlMessage unbind;
  unbind.operation = kControlUnbind;
  unbind.node = node_;
  unbind.socket = socket_number_;
  socket_.SendTo(hub_port_, WriteControl(unbind));
  bound_ = false;
}

std::optional<std::vector<std::uint8_t>> HubEndpoint::ReceiveFrame() {
  for (;;) {
    auto received = socket_.Receive(kLargestPacket);
    if (!received) return std::nullopt;
    // Repeated requests can bring extra answers after the wait is over, and they are passed over
    // here.
    if (received->from_port != hub_port_ || IsControl(received->bytes)) continue;
    return std::move(received->bytes);
  }
}

}  // namespace ipxnet
