/*
 * Converts between an AgentPayload and its packet bytes. Nothing in the bytes marks a field, so
 * both functions must keep the same order.
 */
#include "core/agent_payload.h"

#include "platform/byte_order.h"

namespace wardex {

std::optional<std::vector<std::uint8_t>> EncodeAgentPayload(const AgentPayload& payload) {
  // Beyond these limits the casts below would cut the lengths: 256 would be written as 0.
  if (payload.target.size() > 255 || payload.data.size() > 0xFFFF) return std::nullopt;
  platform::ByteWriter out;
  out.u32(payload.id);
  out.u8(static_cast<std::uint8_t>(payload.target.size()));
  out.bytes(payload.target.data(), payload.target.size());
  out.u32(payload.command);
  out.i32(payload.param);
  out.u16(static_cast<std::uint16_t>(payload.data.size()));
  out.bytes(payload.data.data(), payload.data.size());
  return out.take();
}

std::optional<AgentPayload> DecodeAgentPayload(std::span<const std::uint8_t> bytes) {
  platform::ByteReader in(bytes);
  AgentPayload payload;
  payload.id = in.u32();
  auto target = in.view(in.u8());
  payload.command = in.u32();
  payload.param = in.i32();
  auto data = in.view(in.u16());
  // One check covers all the reads above, before the views are copied.
  if (!in.ok()) return std::nullopt;
  payload.target.assign(reinterpret_cast<const char*>(target.data()), target.size());
  payload.data.assign(data.begin(), data.end());
  return payload;
}

}  // namespace wardex
