// GetQueueData and SetQueueData over an arbitrary header and slots of a queue
// mapping: a bad header fails the call, a good one never indexes outside.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "common/routerqueue/common_memory.h"
#include "common/routerqueue/request_queue.h"

namespace {
constexpr DWORD kSlots = 4;
constexpr DWORD kBytes = kSlots * wardex::kQueueEntrySize + wardex::kQueueHeaderSize;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static auto queue = std::make_unique<wardex::RequestQueue>(0x77, kSlots);
  static auto view = std::make_unique<wardex::CommonMemory>(kBytes, "00000077KLRRRequestQueueMemory");
  std::vector<std::uint8_t> bytes(kBytes, 0);
  std::memcpy(bytes.data(), data, size < kBytes ? size : kBytes);
  view->Write(bytes.data(), kBytes, 0);
  queue->Wake();
  wardex::QueueEntry entry;
  std::int32_t taken = queue->GetQueueData(entry, 0);
  if (taken >= static_cast<std::int32_t>(kSlots)) __builtin_trap();
  std::int32_t put = queue->SetQueueData(entry);
  if (put >= static_cast<std::int32_t>(kSlots)) __builtin_trap();
  return 0;
}
