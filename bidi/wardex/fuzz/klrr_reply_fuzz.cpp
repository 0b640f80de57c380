// ProcessAnKlrrReply with an arbitrary queue entry over arbitrary bytes of the
// data-buffer area: the first 64 bytes are the entry, the rest the area's
// first blocks. The agent registers with a router answer placed beforehand.
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "common/routerqueue/common_memory.h"
#include "common/routerqueue/data_chain.h"
#include "common/routerqueue/request_queue.h"
#include "core/agent_main.h"

namespace {

constexpr DWORD kBlocks = 200;

struct Harness {
  std::unique_ptr<wardex::CommonMemory> area;
  tracekit::TraceBinding trace;
  std::unique_ptr<wardex::AgentMain> agent;
  Harness() {
    area = std::make_unique<wardex::CommonMemory>(kBlocks * wardex::kBlockSize, wardex::kDataBufferAreaName);
    wardex::RequestQueue answers(1);
    wardex::QueueEntry answer;
    answer.kind = wardex::kKindRegister;
    answer.value = 2;
    answers.SetQueueData(answer);
    agent = std::make_unique<wardex::AgentMain>(trace, wardex::AgentMain::kWaitForStop, nullptr);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Harness harness;
  if (size < wardex::kQueueEntrySize) return 0;
  std::vector<std::uint8_t> area(std::size_t{kBlocks} * wardex::kBlockSize, 0);
  std::memcpy(area.data(), data + wardex::kQueueEntrySize,
              std::min(area.size(), size - std::size_t{wardex::kQueueEntrySize}));
  harness.area->Write(area.data(), static_cast<DWORD>(area.size()), 0);
  wardex::QueueEntry entry = wardex::QueueEntry::FromBytes(data);
  harness.agent->ProcessAnKlrrReply(entry);
  return 0;
}
