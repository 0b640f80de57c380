// The request record of the datagram engine, which also carries a report in
// a channel's reply queue, and the notification a channel posts per report.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "bytes/binary_data.h"
#include "platform/win_types.h"

namespace ipxlink {

// Low four bits 3: the request expects a reply.
constexpr std::uint32_t kRequestExpectsReply = 3;
constexpr std::uint32_t kRequestReplyMask = 0x0F;
constexpr std::uint32_t kRequestBroadcast = 0x10;
constexpr std::uint32_t kStatusAnswered = 4;
constexpr std::uint32_t kStatusTimedOut = 5;

using SocketAddressBytes = std::array<std::uint8_t, 16>;

struct DGRequest {
  std::uint32_t channel = 0;
  std::uint32_t request_id = 0;
  std::uint32_t flags = 0;  // a request's flags, or a report's status
  SocketAddressBytes address{};
  std::int32_t address_length = 0;
  BinaryData data;
  std::int32_t sends_left = 0;
  std::int32_t interval = 0;
  std::int32_t last_send_time = 0;  // 0: not sent yet (see sent)
  // A send at process time 0 still counts as sent.
  bool sent = false;
  // What a derived engine read from the data to match it, kept so that a
  // request is read once however many datagrams are tried against it.
  mutable std::optional<std::int32_t> match_key;

  bool broadcast() const { return (flags & kRequestBroadcast) != 0; }
  bool expects_reply() const { return (flags & 3) != 0; }
};

struct DGNotify {
  HWND window = nullptr;
  UINT message = 0;
  WPARAM wparam = 0;
  LPARAM lparam = 0;
};

}  // namespace ipxlink
