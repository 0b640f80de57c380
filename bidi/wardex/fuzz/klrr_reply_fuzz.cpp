// ProcessAnKlrrReply with an arbitrary queue entry over arbitrary bytes of the
// data-buffer area, answering a request the agent holds: the first 64 bytes
// are the entry (its cookie is set to the pending request's), the rest the
// area's first blocks. The agent registers with a router answer placed
// beforehand; before each input a request for a shared printer is mailed to
// it and taken from queue 0, so that the reply reaches the record, its length
// and its data.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/agent_main.h"
#include "core/agent_payload.h"
#include "mailslot/sub_packet.h"
#include "platform/files.h"
#include "platform/sync.h"
#include "platform/system_info.h"
#include "queue/common_memory.h"
#include "queue/data_chain.h"
#include "queue/request_queue.h"
#include "tests/demo_printer.h"

namespace {

constexpr DWORD kBlocks = 200;
constexpr char kShare[] = "fuzzprn";
constexpr char kComputer[] = "FUZZ";

struct Harness {
  std::unique_ptr<wardex::CommonMemory> area;
  tracekit::TraceBinding trace;
  std::unique_ptr<wardex::AgentMain> agent;
  std::unique_ptr<wardex::RequestQueue> requests;
  DWORD next_packet = 1;

  Harness() {
    if (!platform::SetMachineComputerName(kComputer) ||
        !wardex::testing::AddDemoPrinter("Fuzz Printer", "LPT3:", kShare))
      std::abort();
    area = std::make_unique<wardex::CommonMemory>(kBlocks * wardex::kBlockSize, wardex::kDataBufferAreaName);
    wardex::RequestQueue answers(1);
    wardex::QueueEntry answer;
    answer.kind = wardex::kKindRegister;
    answer.value = 2;
    answers.SetQueueData(answer);
    agent = std::make_unique<wardex::AgentMain>(trace, wardex::AgentMain::kWaitForStop, nullptr);
    requests = std::make_unique<wardex::RequestQueue>(0);
    wardex::QueueEntry taken;
    while (requests->GetQueueData(taken, 0) >= 0) {
    }
  }

  // The KlrrPID of a request waiting for the router, mailing one when none waits.
  DWORD PendingRequest() {
    for (int attempt = 0; attempt < 3; ++attempt) {
      for (const auto& record : agent->Records())
        if (record.Status == wardex::kWaitingForRouter) return record.KlrrPID;
      wardex::AgentPayload payload{next_packet, kShare, 5, 0, {}};
      wardex::SubPacket piece;
      piece.packet_id = next_packet++;
      piece.count = 1;
      piece.computer = kComputer;
      piece.data = *wardex::EncodeAgentPayload(payload);
      auto message = *wardex::EncodeSubPacket(piece);
      HANDLE slot = CreateFileA(wardex::MailslotPath("", wardex::kAgentMailslot).c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (slot == INVALID_HANDLE_VALUE) std::abort();
      DWORD written = 0;
      WriteFile(slot, message.data(), static_cast<DWORD>(message.size()), &written, nullptr);
      CloseHandle(slot);
      WaitForSingleObject(agent->mailslot().received_event(), 10000);
      agent->Step();
      // The router's queue is drained here, so that it never fills.
      wardex::QueueEntry taken;
      while (requests->GetQueueData(taken, 0) >= 0) {
      }
    }
    std::abort();  // the agent took no request: the harness itself is broken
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
  entry.cookie = harness.PendingRequest();
  harness.agent->ProcessAnKlrrReply(entry);
  return 0;
}
