// One mailslot message of the transport: kind, packet id, index and count of
// the piece, the computer name (one length byte) and the data (two length
// bytes), little-endian. A message is a SubPacket only when its length is
// exactly 17 + name length + data length.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/win_types.h"

namespace wardex {

inline constexpr WORD kSubPacketData = 0;
inline constexpr WORD kSubPacketAck = 1;
inline constexpr WORD kSubPacketStop = 2;
inline constexpr DWORD kSubPacketHeaderSize = 17;
inline constexpr DWORD kLargestSubPacketName = 255;
inline constexpr DWORD kLargestSubPacketData = 0x7FFF;

struct SubPacket {
  WORD kind = kSubPacketData;
  DWORD packet_id = 0;
  DWORD index = 0;
  DWORD count = 0;
  std::string computer;
  std::vector<std::uint8_t> data;
};

// The message bytes; nullopt when the name or the data is too long to send.
std::optional<std::vector<std::uint8_t>> EncodeSubPacket(const SubPacket& packet);
// nullopt unless the length is exactly 17 + n + m.
std::optional<SubPacket> DecodeSubPacket(std::span<const std::uint8_t> message);

}  // namespace wardex
