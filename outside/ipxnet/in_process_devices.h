// Scripted stations attached to a platform in-process segment, for tests of
// one process under a VirtualClock: requests are answered as they arrive,
// delayed replies go out when DeliverDue finds their time come on the
// platform clock. The SNMP relay needs a real agent and a hub: it is not
// offered here.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/winsock/in_process_segment.h"
#include "scripted_station.h"

namespace ipxnet {

class InProcessDevices {
 public:
  // False with error when a station cannot attach (its socket is taken) or uses the relay.
  bool Attach(platform::ipx::InProcessSegment& segment, const std::vector<StationScript>& stations, std::string& error);
  // Sends every delayed reply whose time has come.
  void DeliverDue();

 private:
  struct Port {
    std::unique_ptr<ScriptedStation> station;
    std::unique_ptr<platform::ipx::SegmentPort> port;
  };
  void OnFrame(std::size_t index, std::uint16_t socket, std::span<const std::uint8_t> bytes);

  std::uint32_t network_ = 0;
  std::vector<Port> ports_;
  std::mutex lock_;
  std::multimap<std::uint64_t, std::pair<std::size_t, std::vector<std::uint8_t>>> due_;
};

}  // namespace ipxnet
