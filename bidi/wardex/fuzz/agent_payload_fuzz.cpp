// The reader of the agent's payload: any bytes give a payload whose fields lie
// within them, or none; what it reads is written back byte for byte.
#include <cstdint>
#include <cstring>

#include "core/agent_payload.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto payload = wardex::DecodeAgentPayload(std::span<const std::uint8_t>(data, size));
  if (!payload) return 0;
  auto bytes = wardex::EncodeAgentPayload(*payload);
  if (!bytes || bytes->size() > size || std::memcmp(bytes->data(), data, bytes->size()) != 0) __builtin_trap();
  return 0;
}
