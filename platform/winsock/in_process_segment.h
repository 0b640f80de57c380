// A segment inside one process, for tests under a VirtualClock: a packet
// arrives when it is sent, in order, unless the segment's faults (loss,
// duplication, delay, all drawn from one seeded generator) say otherwise.
// Delayed packets wait on the platform clock and are delivered by
// DeliverDue, which every send also runs first.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <random>

#include "platform/winsock/segment_link.h"

namespace platform::ipx {

struct SegmentFaults {
  double loss = 0;        // probability that a packet is lost
  double duplicate = 0;   // probability that a packet arrives twice
  std::uint32_t delay_min_ms = 0;
  std::uint32_t delay_max_ms = 0;
  std::uint64_t seed = 1;
};

struct SegmentCounts {
  std::uint64_t sent = 0;       // packets the segment accepted
  std::uint64_t delivered = 0;  // packets handed to ports (a broadcast counts once per port)
  std::uint64_t lost = 0;
  std::uint64_t duplicated = 0;
  std::uint64_t rejected = 0;   // malformed, or a source other than the sending port
};

class InProcessSegment : public SegmentLink {
 public:
  explicit InProcessSegment(std::uint32_t network, SegmentFaults faults = {});
  ~InProcessSegment() override;
  InProcessSegment(const InProcessSegment&) = delete;
  InProcessSegment& operator=(const InProcessSegment&) = delete;

  std::uint32_t network() const { return network_; }
  // WSAEADDRINUSE when (node, socket) is attached already.
  std::unique_ptr<SegmentPort> Attach(const Node& node, std::uint16_t socket, FrameReceiver receiver,
                                      DWORD& error) override;
  // Delivers every delayed packet whose time has come, oldest due first.
  void DeliverDue();
  // The platform-clock time of the next delayed packet.
  std::optional<std::uint64_t> NextDue() const;
  SegmentCounts counts() const;

  struct State;  // shared with the ports, which may outlive the segment object

 private:
  std::uint32_t network_;
  std::shared_ptr<State> state_;
};

// Makes this process's station attach its sockets to the segment instead of
// the hub of the machine settings; null goes back to hubs. The segment must
// outlive the sockets bound meanwhile.
void UseInProcessSegment(InProcessSegment* segment);
InProcessSegment* CurrentInProcessSegment();

}  // namespace platform::ipx
