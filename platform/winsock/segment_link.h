// How a station reaches its segment: each bound socket attaches its (node,
// socket) to the segment and gets a port through which it sends whole IPX
// packets; the segment hands the packets for it to its receiver.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "platform/win_types.h"
#include "platform/winsock/ipx_frame.h"

namespace platform::ipx {

// Called with each packet the segment delivers to a port, on whatever thread
// delivers it and with no lock of the segment held, so it may send again.
using FrameReceiver = std::function<void(std::span<const std::uint8_t> frame)>;

class SegmentPort {
 public:
  virtual ~SegmentPort() = default;
  // The segment's network number, 0 while the segment has not told it.
  virtual std::uint32_t network() const = 0;
  // False when the segment cannot be reached.
  virtual bool Send(std::span<const std::uint8_t> frame) = 0;

  // A port whose packets wait in a host descriptor can be read by the thread
  // that wants them, which saves a hand-off between threads per packet.
  // TakeOverReading stops the segment's own delivery and gives the
  // descriptor to poll, or -1 when the segment delivers by itself (then
  // nothing changes). DeliverWaiting hands what waits to the receiver on the
  // calling thread, in order, without blocking. ReturnReading gives delivery
  // back to the segment.
  virtual int TakeOverReading() { return -1; }
  virtual void DeliverWaiting() {}
  virtual void ReturnReading() {}
};

class SegmentLink {
 public:
  virtual ~SegmentLink() = default;
  // The port of (node, socket), or null with a Windows Sockets error.
  virtual std::unique_ptr<SegmentPort> Attach(const Node& node, std::uint16_t socket, FrameReceiver receiver,
                                              DWORD& error) = 0;
};

}  // namespace platform::ipx
