/*
 * Takes entries off queue 0 one at a time: Run copies an entry's data out of the shared area, then
 * Serve registers a client, drops one, or logs a request and replies to it. Registration answers
 * go to queue 1 and replies to the client's own queue, kept in clients_. Data too long for an
 * entry travels as a chain of blocks in the area. Everything runs on one thread, so a scripted
 * delay or a held mutex stalls every client.
 */
#include "router.h"

#include <cstdio>
#include <fstream>

#include "common/opensecurity/opensecurity.h"
#include "common/routerqueue/data_chain.h"
#include "platform/clock.h"
#include "platform/machine_root.h"
#include "platform/processes.h"
#include "platform/sync.h"

namespace klrr {
namespace {

using wardex::QueueEntry;

// Puts the lowest byte first and reads bytewise, so p needs no alignment: 05 01 00 00 gives 0x105,
// which is 261.
DWORD ReadField(const std::uint8_t* p) {
  return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
         static_cast<DWORD>(p[3]) << 24;
}
void WriteField(std::uint8_t* p, DWORD value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

std::filesystem::path RouterFolder() { return platform::StateFolder() / "klrr"; }

// Opens and closes the file on each call, so a line is written out before HoldMutex ends the
// process or sleeps. Binary mode keeps the line end a bare "\n". If the folder or file cannot be
// made, the line is dropped silently.
void AppendLine(const std::string& log_name, const std::string& line) {
  std::error_code ignored;
  std::filesystem::create_directories(RouterFolder(), ignored);
  std::string record = line + "\n";
  std::ofstream out(RouterFolder() / log_name, std::ios::app | std::ios::binary);
  out.write(record.data(), static_cast<std::streamsize>(record.size()));
}

// The events start unsignalled and are manual-reset, so one wait on an exit event does not use up
// the signal for the next check. Failures to make the area or the queues surface in Run, through
// valid().
Router::Router(RouterScript script)
    : script_(std::move(script)),
      sizes_(stacklayout::ReadQueueSizes()),
      up_(FALSE, TRUE, kRouterUpEventName, OpenSecurityAttributes().Get()),
      exit_request_(FALSE, TRUE, kExitRequestEventName, OpenSecurityAttributes().Get()),
      exit_event_(FALSE, TRUE, kExitEventName, OpenSecurityAttributes().Get()) {
  area_ = std::make_unique<wardex::DataBufferArea>(sizes_.share_buffers);
  requests_ = std::make_unique<wardex::RequestQueue>(0, sizes_.queue_max);
  answers_ = std::make_unique<wardex::RequestQueue>(1, sizes_.queue_max);
}

Router::~Router() {
  // "KLRREXECOMP" goes first and the exit events last, so that a client sees
  // a router that is still ending as such.
  up_.ResetEvent();
  clients_.clear();
  answers_.reset();
  requests_.reset();
  area_.reset();
  // A named event lives on while another process has it open; left signalled, it would make the
  // next router's Run stop at once.
  exit_request_.ResetEvent();
  exit_event_.ResetEvent();
}

int Router::Run() {
  if (!area_->valid() || !requests_->valid() || !answers_->valid() || !up_.m_hObject) {
    AppendLine("router.log", "the queues or the data-buffer area could not be made");
    return 1;
  }
  char sizes[96];
  std::snprintf(sizes, sizeof sizes, "up QueueMax=%u ShareBuffers=%u", sizes_.queue_max, sizes_.share_buffers);
  AppendLine("router.log", sizes);
  // Signalled only after the checks above, so whoever waits for it finds the queues and the area
  // already made.
  up_.SetEvent();
  if (script_.hold != HeldMutex::kNone && script_.hold_after == 0) HoldMutex();
  for (;;) {
    if (WaitForSingleObject(exit_event_, 0) == WAIT_OBJECT_0) break;
    QueueEntry entry;
    if (requests_->GetQueueData(entry, 100, exit_request_) < 0) {
      if (WaitForSingleObject(exit_request_, 0) == WAIT_OBJECT_0) break;
      continue;
    }
    auto bytes = entry.ToBytes();
    // The data is copied into request while the area is held; Serve, with its delays and its own
    // use of the area, runs after WithArea has returned.
    RouterRequest request = area_->WithArea(
        [&](std::span<std::uint8_t> area) { return ReadRequest(bytes.data(), area, sizes_.share_buffers); });
    Serve(request);
    // Entries of every kind count, registrations included. With hold_after 3 the mutex is taken
    // once the third entry has been served completely.
    if (script_.hold != HeldMutex::kNone && script_.hold_after > 0 && ++handled_ == script_.hold_after) HoldMutex();
  }
  AppendLine("router.log", "exit");
  return 0;
}

void Router::Serve(const RouterRequest& request) {
  switch (request.entry.kind) {
    case wardex::kKindRegister:
      Register();
      break;
    case wardex::kKindUnregister:
      AppendLine("requests.log", "unregister client=" + std::to_string(request.entry.value));
      clients_.erase(static_cast<DWORD>(request.entry.value));
      break;
    case wardex::kKindRequest:
      AppendLine("requests.log", RequestLogLine(request, script_.log_data));
      Reply(request);
      break;
    default:
      AppendLine("requests.log", "unknown kind=" + std::to_string(request.entry.kind));
      break;
  }
}

// Ids start at 2 because 0 and 1 number the router's own queues, and they are not reused after an
// unregistration. The client's queue is made before the answer goes out, so it exists when the
// client learns its id. kZero answers without making a queue or using up an id.
void Router::Register() {
  if (script_.registration == RegistrationMode::kNone) {
    AppendLine("router.log", "registration left unanswered");
    return;
  }
  QueueEntry answer;
  answer.kind = wardex::kKindRegister;
  if (script_.registration == RegistrationMode::kAnswer) {
    DWORD id = next_id_++;
    ClientQueue(id);
    answer.value = static_cast<std::int32_t>(id);
  }
  answers_->SetQueueData(answer);
}

// An id not in the map gets an empty slot and then its queue, so a request from an unregistered id
// is answered too. The reference holds until Serve erases that id.
wardex::RequestQueue& Router::ClientQueue(DWORD client_id) {
  auto& queue = clients_[client_id];
  if (!queue) queue = std::make_unique<wardex::RequestQueue>(client_id, sizes_.queue_max);
  return *queue;
}

void Router::Reply(const RouterRequest& request) {
  const CommandReply& script = script_.ReplyFor(request.entry.command);
  if (script.silent) return;
  if (script.delay_ms) Sleep(script.delay_ms);
  wardex::RequestQueue& queue = ClientQueue(static_cast<DWORD>(request.entry.value));
  if (script.notice) {
    QueueEntry notice;
    notice.kind = wardex::kKindSendReply;
    notice.command = request.entry.command;
    notice.channel = request.entry.channel;
    notice.cookie = request.entry.cookie;
    queue.SetQueueData(notice);
  }
  const std::vector<std::uint8_t>& data = script.data ? *script.data : request.data;
  QueueEntry reply;
  reply.kind = wardex::kKindRequestReply;
  // The default is the length of the request's data, not of the reply's: a 3-byte request answered
  // with DataLength=500 still returns 3.
  reply.value = script.return_value ? *script.return_value : static_cast<std::int32_t>(request.data.size());
  reply.command = request.entry.command;
  reply.channel = request.entry.channel;
  reply.cookie = request.entry.cookie;
  if (data.size() <= wardex::kInlineDataSize) {
    QueueEntry::SetData(reply, data.data(), static_cast<DWORD>(data.size()));
  } else {
    reply.first_block = area_->Store(data.data(), static_cast<DWORD>(data.size()));
    reply.data_length = reply.first_block < 0 ? 0 : static_cast<DWORD>(data.size());
    // The damage is done before the reply is queued, so the client cannot read the intact chain
    // first. Replies short enough to go inline have no chain, and the fault does not touch them.
    if (reply.first_block >= 0 && script.fault != ChainFault::kNone) CorruptChain(reply.first_block, script.fault);
  }
  if (queue.SetQueueData(reply) < 0) QueueEntry::ReleaseData(reply);
}

void Router::CorruptChain(std::int32_t first, ChainFault fault) {
  area_->WithArea([&](std::span<std::uint8_t> area) {
    DWORD blocks = sizes_.share_buffers;
    std::uint8_t* head = area.data() + std::size_t(first) * wardex::kBlockSize;
    switch (fault) {
      case ChainFault::kLoop: {
        // The block before the last leads back to the first, so a walk meets the first again.
        std::uint8_t* before_last = head;
        // For a chain 4, 7, 9 the walk ends with before_last at 7, whose link then becomes 4. A
        // single block is its own before_last and points to itself. The step limit ends the walk
        // even if the links already form a ring.
        std::uint8_t* block = head;
        for (DWORD step = 0; step < blocks; ++step) {
          auto next = static_cast<std::int32_t>(ReadField(block + wardex::kBlockNextOffset));
          if (next < 0) break;
          before_last = block;
          block = area.data() + std::size_t(next) * wardex::kBlockSize;
        }
        WriteField(before_last + wardex::kBlockNextOffset, static_cast<DWORD>(first));
        break;
      }
      case ChainFault::kUsed2000:
        WriteField(head + wardex::kBlockUsedOffset, 2000);
        break;
      case ChainFault::kNextOutOfRange:
        WriteField(head + wardex::kBlockNextOffset, blocks + 5);
        break;
      case ChainFault::kFreeBlock:
        // Searches from the last block down for one whose first field is 0; if there is none, the
        // chain stays as it was.
        for (DWORD i = blocks; i-- > 0;) {
          if (ReadField(area.data() + std::size_t(i) * wardex::kBlockSize) == 0) {
            WriteField(head + wardex::kBlockNextOffset, i);
            break;
          }
        }
        break;
      case ChainFault::kNone:
        break;
    }
  });
}

void Router::HoldMutex() {
  const char* name = script_.hold == HeldMutex::kQueue0       ? "00000000KLRRRequestQueueMutex"
                     : script_.hold == HeldMutex::kArea       ? wardex::kDataBufferAreaMutexName
                                                              : wardex::kRegistrationMutexName;
  HANDLE mutex = CreateMutexA(OpenSecurityAttributes().Get(), FALSE, name);
  // An abandoned mutex also counts as acquired, so only WAIT_FAILED gives up. The log line follows
  // the wait, so its reader knows the mutex is really held.
  if (!mutex || WaitForSingleObject(mutex, INFINITE) == WAIT_FAILED) return;
  AppendLine("router.log", std::string("holding ") + name);
  // Ending without a release abandons the mutex and skips the destructor, so the up event is not
  // reset either.
  if (script_.hold_then_die) TerminateProcess(GetCurrentProcess(), 9);
  Sleep(INFINITE);
}

}  // namespace klrr
