/*
 * Runs scripted stations on an in-process segment, with one port for each socket of a station. The
 * segment calls OnFrame for an arriving frame; replies due by then are sent at once, and later
 * ones wait in due_ until DeliverDue is called. Both methods use due_ under lock_ and send only
 * after releasing it.
 */
#include "in_process_devices.h"

#include "platform/clock.h"

namespace ipxnet {

bool InProcessDevices::Attach(platform::ipx::InProcessSegment& segment, const std::vector<StationScript>& stations,
                              std::string& error) {
  network_ = segment.network();
  for (const auto& script : stations) {
    if (script.snmp_port) {
      error = "the SNMP relay needs a hub";
      return false;
    }
    // Made only to list the script's sockets; the stations that answer are created below, one for
    // each port.
    const ScriptedStation sockets_of(script, 0);
    for (std::uint16_t socket : sockets_of.Sockets()) {
      // The position this port will take in ports_. The callback keeps it, so the order of ports_
      // must not change afterwards.
      const std::size_t index = ports_.size();
      DWORD code = 0;
      auto port = segment.Attach(script.node, socket,
                                 [this, index, socket](std::span<const std::uint8_t> bytes) { OnFrame(index, socket, bytes); },
                                 code);
      if (!port) {
        error = "the station " + AddressText({network_, script.node, socket}) + " cannot attach";
        return false;
      }
      // Each port keeps its own copy of the script, so ports never share state.
      ports_.push_back(Port{std::make_unique<ScriptedStation>(script, platform::ClockMilliseconds()), std::move(port)});
    }
  }
  return true;
}

void InProcessDevices::OnFrame(std::size_t index, std::uint16_t socket, std::span<const std::uint8_t> bytes) {
  auto request = ReadPacket(bytes);
  if (!request) return;
  const std::uint64_t now = platform::ClockMilliseconds();
  std::vector<std::vector<std::uint8_t>> now_frames;
  {
    std::lock_guard held(lock_);
    for (auto& reply : ports_[index].station->Answer(network_, socket, *request, now)) {
      auto frame = WritePacket(reply.packet);
      if (reply.due_ms <= now) {
        now_frames.push_back(std::move(frame));
      } else {
        due_.emplace(reply.due_ms, std::make_pair(index, std::move(frame)));
      }
    }
  }
  // Sent outside the lock: the segment may deliver to another of our stations at once.
  for (const auto& frame : now_frames) ports_[index].port->Send(frame);
}

void InProcessDevices::DeliverDue() {
  std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> ready;
  {
    std::lock_guard held(lock_);
    const std::uint64_t now = platform::ClockMilliseconds();
    while (!due_.empty() && due_.begin()->first <= now) {
      ready.push_back(std::move(due_.begin()->second));
      due_.erase(due_.begin());
    }
  }
  // The lock is released by now, since a delivery can come back through OnFrame, which takes lock_
  // itself.
  for (const auto& [index, frame] : ready) ports_[index].port->Send(frame);
}

}  // namespace ipxnet
