// The data of one mailslot packet between a client machine and the agent, in
// both directions: id, target (one length byte), command, param and data (two
// length bytes), little-endian. A request names the share; a reply carries
// an empty target and the router's return value as param.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/win_types.h"

namespace wardex {

inline constexpr std::size_t kAgentPayloadHeaderSize = 15;

struct AgentPayload {
  DWORD id = 0;
  std::string target;
  DWORD command = 0;
  std::int32_t param = 0;
  std::vector<std::uint8_t> data;
};

// nullopt when the target is over 255 bytes or the data over 65535.
std::optional<std::vector<std::uint8_t>> EncodeAgentPayload(const AgentPayload& payload);
// nullopt when the bytes are fewer than 15 + n + m; bytes beyond are ignored.
std::optional<AgentPayload> DecodeAgentPayload(std::span<const std::uint8_t> bytes);

}  // namespace wardex
