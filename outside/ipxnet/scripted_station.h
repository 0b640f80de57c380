// What a scripted station answers, apart from how packets reach it: the
// first matching answer of the request's socket (repeated, delayed, or
// silent after its time), a file server's nearest-server answer and
// diagnostics. The SNMP relay is the devices program's own.
#pragma once

#include <cstdint>
#include <vector>

#include "scripts.h"

namespace ipxnet {

struct ScheduledReply {
  std::uint64_t due_ms;  // on the caller's clock
  IpxPacket packet;
};

class ScriptedStation {
 public:
  // Times are milliseconds of the caller's clock; start is when the station began.
  ScriptedStation(StationScript script, std::uint64_t start_ms) : script_(std::move(script)), start_ms_(start_ms) {}
  const StationScript& script() const { return script_; }
  // The sockets it listens on (the relay's 0x900F included when it has one).
  std::vector<std::uint16_t> Sockets() const;
  // The replies to a request that reached (network, node, socket).
  std::vector<ScheduledReply> Answer(std::uint32_t network, std::uint16_t socket, const IpxPacket& request,
                                     std::uint64_t now_ms) const;

 private:
  StationScript script_;
  std::uint64_t start_ms_;
};

}  // namespace ipxnet
