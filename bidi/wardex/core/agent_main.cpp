/*
 * Carries each request from the mailslot to the router's queue and its answer back, on one worker
 * thread that sleeps on four events and runs Step when work arrives. A request becomes a
 * PacketInfo in list1_ (command 18) or list2_ (the rest), and its KlrrPID travels as the queue
 * entry's cookie, by which the answer finds the record again. requesters_ holds the client's id
 * and computer under the same KlrrPID, so a record and its requester entry have to go together.
 * The lists are touched only with both mutexes held.
 */
#include "core/agent_main.h"

#include <algorithm>
#include <cctype>

#include "core/agent_trace.h"
#include "common/registry/registry.h"
#include "common/stacklayout/stacklayout.h"
#include "core/agent_payload.h"
#include "core/router_data.h"
#include "platform/sync.h"
#include "platform/ui/messages.h"
#include "startup/platform_id.h"

namespace wardex {
namespace {

// Ignores case byte by byte, so "HOSA" equals "hosa". The sizes are compared first because
// std::equal would otherwise read past a shorter b; the casts keep negative chars out of toupper,
// where they are undefined.
bool SameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

// Both list mutexes in one wait, for a batch, a router reply or a dump.
class ListsLock {
 public:
  ListsLock(CMutex& first, CMutex& second) : objects_{&first, &second}, lock_(objects_, 2, TRUE) {}

 private:
  // Declared before lock_, which is constructed from this array.
  CSyncObject* objects_[2];
  CMultiLock lock_;
};

}  // namespace

AgentMain::AgentMain(const tracekit::TraceBinding& trace, Mode mode, HANDLE stop)
    : trace_(trace),
      stop_object_(stop),
      mode_(mode),
      router_(trace, stop_event_),
      reply_ready_(FALSE, FALSE, kReplyReadyEventName) {
  // Filled in before the mailslot is built, since that takes it as an argument.
  GetPlatformId(platform_id_);
  router_.Register();
  mailslot_ = std::make_unique<MailslotConnect>(trace_, kAgentMailslot, kClientMailslot, stacklayout::kAgentMailslotKey,
                                                platform_id_);
  Registry key(HKEY_LOCAL_MACHINE, stacklayout::kAgentKey);
  // Only bit 0 counts: a value of 1 or 3 opens the dump file, 0 or 2 does not.
  if (key.GetDword("Debug", 0) & 1) debug_ = std::make_unique<DebugDumpFile>();
}

// The worker is still joinable only if Run did not get to its own join. It has to end before the
// router and the mailslot go, because Step uses both.
AgentMain::~AgentMain() {
  if (worker_.joinable()) {
    stop_event_.SetEvent();
    worker_.join();
  }
  router_.Unregister();
  mailslot_.reset();
}

void AgentMain::Run() {
  worker_ = std::thread([this] { Worker(); });
  KLTRACE(trace_, kAgentTraceLevel, kAgentTraceSource, "Wardex??.exe, m_WardexMainThread started.");
  if (mode_ == kMessageLoop) {
    MSG message;
    // GetMessageA gives 0 for WM_QUIT and -1 for an error; comparing with > 0 ends the loop on
    // both.
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  } else {
    WaitForSingleObject(stop_object_, INFINITE);
  }
  KLTRACE(trace_, kAgentTraceLevel, kAgentTraceSource, "Wardex??.exe, ﾒｯｾｰｼﾞﾙｰﾌﾟ終了");
  // A manual-reset event, so it stays set and the worker finds it even when it is busy in Step at
  // this moment.
  stop_event_.SetEvent();
  worker_.join();
}

void AgentMain::Worker() {
  const HANDLE events[] = {mailslot_->send_complete_event(), mailslot_->received_event(), reply_ready_,
                           stop_event_};
  for (;;) {
    // The lowest signalled index is returned, so work that is already signalled gets its Step
    // before a stop at index 3 is seen. Which of the first three events woke the thread does not
    // matter, as Step looks at all the sources.
    DWORD woken = WaitForMultipleObjects(4, events, FALSE, INFINITE);
    if (woken == WAIT_OBJECT_0 + 3 || woken == WAIT_FAILED) {
      KLTRACE(trace_, kAgentTraceLevel, kAgentTraceSource, "Wardex??.exe, Quit request is sent.");
      return;
    }
    Step();
  }
}

// Finished sends come first, so that a pair whose mailing has ended is free again before new
// replies for it are looked at.
void AgentMain::Step() {
  std::vector<SendResult> results;
  if (mailslot_->TakeSendResults(results)) ProcessSendCompResult(results);
  std::vector<ReceivedPacket> packets;
  if (mailslot_->TakeReceived(packets)) ProcessReceiveResult(packets);
  ReplyReader* reader = router_.reply_reader();
  while (reader && !reader->IsEmpty()) {
    QueueEntry entry;
    // Without this break a failing Take on a queue that is not empty would loop forever.
    if (!reader->Take(entry)) break;
    ProcessAnKlrrReply(entry);
  }
}

void AgentMain::ProcessSendCompResult(const std::vector<SendResult>& results) {
  ListsLock hold(list1_mutex_, list2_mutex_);
  for (const auto& result : results) ProcessSendCompPacket(result);
}

void AgentMain::ProcessReceiveResult(const std::vector<ReceivedPacket>& packets) {
  ListsLock hold(list1_mutex_, list2_mutex_);
  for (const auto& packet : packets) ProcessReceivePacket(packet);
}

// The record itself has no computer name, so this has to be called before its KlrrPID is removed
// from requesters_.
std::string AgentMain::ComputerOf(const PacketInfo& record) {
  std::string computer;
  requesters_.Find(record.KlrrPID, computer);
  return computer;
}

bool AgentMain::SamePair(const PacketInfo& a, const PacketInfo& b) {
  return SameText(a.target, b.target) && SameText(ComputerOf(a), ComputerOf(b));
}

// Runs with the lists locked by ProcessReceiveResult. A payload that cannot be decoded, or a share
// with no printer, ends here without an answer to the client.
void AgentMain::ProcessReceivePacket(const ReceivedPacket& packet) {
  DebugDump("In: ProcessReceivePacket().");
  auto payload = DecodeAgentPayload(packet.data);
  if (!payload) return;
  DropOldestWaiting(packet.computer);
  PacketInfo record;
  // From here on every early return has to take this id out of requesters_ again, since no record
  // will do it later.
  record.KlrrPID = requesters_.Add(payload->id, packet.computer, payload->command);
  record.Command = payload->command;
  record.Channel = static_cast<DWORD>(payload->param);
  record.sequence = ++sequence_;
  if (payload->command == kCommandSendReply) record.request_data = payload->data;
  std::string target;
  if (!printers_.Lookup(payload->target, target)) {
    requesters_.Remove(record.KlrrPID);
    return;
  }
  record.target = target;
  auto router_data = BuildRouterData(payload->command, target, payload->data);
  if (!router_data) {
    KLTRACE(trace_, kAgentTraceLevel, kAgentTraceSource, "Wardex??.exe, Target is too long. Request is dropped.");
    requesters_.Remove(record.KlrrPID);
    return;
  }
  QueueEntry entry;
  entry.kind = kKindRequest;
  entry.value = static_cast<std::int32_t>(router_.client_id());
  entry.command = record.Command;
  entry.channel = record.Channel;
  entry.cookie = record.KlrrPID;
  // A request without its target would reach the router as another request,
  // so one whose data cannot be stored goes like one the full queue refused.
  const bool stored = QueueEntry::SetData(entry, router_data->data(), static_cast<DWORD>(router_data->size()),
                                          router_.area()) == TRUE;
  KLTRACE(trace_, kAgentTraceLevel, kAgentTraceSource, "Wardex??.exe, Now KlrrRequest is going to be sent.");
  KLTRACE(trace_, kAgentTraceLevel, kAgentTraceSource, "Wardex??.exe, p1=0x%08x, p2=0x%08x,", router_.client_id(), record.Command);
  KLTRACE(trace_, kAgentTraceLevel, kAgentTraceSource, "Wardex??.exe, p3=0x%08x, p4=0x%08x,", record.Channel, record.KlrrPID);
  trace_.Dump(kAgentDumpLevel, kAgentTraceSource, __LINE__, router_data->data(), static_cast<DWORD>(router_data->size()));
  RequestQueue* queue = router_.request_queue();
  // On failure the router will not read the entry, so its data blocks are given back here. On
  // success the record joins its list only after the entry is queued; a quick answer still finds
  // it, because ProcessAnKlrrReply waits for the list mutexes.
  if (!stored || !queue || queue->SetQueueData(entry) < 0) {
    QueueEntry::ReleaseData(entry, router_.area());
    requesters_.Remove(record.KlrrPID);
    KLTRACE(trace_, kAgentTraceLevel, kAgentTraceSource, "Wardex??.exe, SetQueueData failed.");
    return;
  }
  (record.Command == kCommandStatus ? list1_ : list2_).push_back(std::move(record));
  KLTRACE(trace_, kAgentTraceLevel, kAgentTraceSource, "Wardex??.exe, SetQueueData succeed.");
  DebugDump("Out: ProcessReceivePacket().");
}

// Counts the computer's unanswered requests over both lists; replies waiting or being mailed do
// not count. The sequence number decides between the lists, as each is in arrival order only by
// itself.
void AgentMain::DropOldestWaiting(const std::string& computer) {
  std::size_t waiting = 0;
  PacketList* oldest_list = nullptr;
  PacketList::iterator oldest;
  for (PacketList* list : {&list1_, &list2_}) {
    for (auto it = list->begin(); it != list->end(); ++it) {
      if (it->Status != kWaitingForRouter || !SameText(ComputerOf(*it), computer)) continue;
      ++waiting;
      if (!oldest_list || it->sequence < oldest->sequence) oldest_list = list, oldest = it;
    }
  }
  // With 255 waiting nothing goes; with 256 the oldest does, making room for the new one. This
  // return also covers the case of no match, where oldest points nowhere.
  if (waiting < kWaitingRequestsPerClient) return;
  requesters_.Remove(oldest->KlrrPID);
  oldest_list->erase(oldest);
}

void AgentMain::ProcessAnKlrrReply(QueueEntry& entry) {
  DebugDump("In: ProcessAnKlrrReply().");
  KLTRACE(trace_, kAgentTraceLevel, kAgentTraceSource, "Wardex??.exe, Reply is sent from KLRR. Starting ProcessAnKlrrReply.");
  if (entry.kind == kKindSendReply && entry.value >= 0) {
    KLTRACE(trace_, kAgentTraceLevel, kAgentTraceSource, "Wardex??.exe, QCMD_SENDREPLY is sent from KLRR. Quitting ProcessAnKlrrReply.");
    QueueEntry::ReleaseData(entry, router_.area());
    return;
  }
  // The entry's length and first block come from a mapping any process can
  // write: one that does not fit the data area is dropped before anything is
  // sized by it.
  DataBufferArea* area = router_.area();
  // A missing or invalid area counts as 0 blocks.
  if (!QueueEntry::DataFits(entry, area && area->valid() ? area->blocks() : 0)) {
    KLTRACE(trace_, kAgentTraceLevel, kAgentTraceSource,
            "Wardex??.exe, Reply data does not fit the data area (length=%u, block=%d). Reply is dropped.",
            entry.data_length, entry.first_block);
    QueueEntry::ReleaseData(entry, area);
    return;
  }
  ListsLock hold(list1_mutex_, list2_mutex_);
  PacketList* list = &list1_;
  auto record = std::find_if(list1_.begin(), list1_.end(), [&](const PacketInfo& r) { return r.KlrrPID == entry.cookie; });
  if (record == list1_.end()) {
    list = &list2_;
    record = std::find_if(list2_.begin(), list2_.end(), [&](const PacketInfo& r) { return r.KlrrPID == entry.cookie; });
  }
  // After a miss in list1_ both list and record refer to list2_, so this one test covers both. A
  // miss is normal for a request dropped while the router still worked on it.
  if (record == list->end()) {
    QueueEntry::ReleaseData(entry, router_.area());
    return;
  }
  record->ReturnValue = entry.value;
  record->reply_data.assign(entry.data_length, 0);
  DWORD capacity = entry.data_length;
  // When the data cannot be read, the client still gets the return value, with empty data.
  if (entry.data_length != 0 &&
      !QueueEntry::GetData(entry, record->reply_data.data(), &capacity, router_.area())) {
    record->reply_data.clear();
    QueueEntry::ReleaseData(entry, router_.area());
  }
  DeleteInfoByTarget(*list, record);
  // Looking at earlier records is enough: a later one of the pair, once answered, would have
  // removed this one while it still waited for the router.
  const bool earlier_mailing = std::any_of(list->begin(), record, [&](const PacketInfo& r) {
    return r.Status == kReplyMailing && SamePair(r, *record);
  });
  if (earlier_mailing) {
    record->Status = kReplyWaiting;
  } else {
    SendReply(*list, record);
  }
  DebugDump("Out: ProcessAnKlrrReply().");
}

// With A, B and C of one pair waiting, an answer to B removes A and leaves C. Records that already
// have a reply stay. Erasing from a std::list leaves the caller's iterator to record valid.
void AgentMain::DeleteInfoByTarget(PacketList& list, PacketList::iterator record) {
  for (auto it = list.begin(); it != record;) {
    if (it->Status == kWaitingForRouter && SamePair(*it, *record)) {
      requesters_.Remove(it->KlrrPID);
      it = list.erase(it);
    } else {
      ++it;
    }
  }
}

void AgentMain::SendReply(PacketList& list, PacketList::iterator record) {
  DWORD request_id = 0, command = 0;
  std::string computer;
  requesters_.Find(record->KlrrPID, request_id, computer, command);
  AgentPayload reply;
  reply.id = request_id;
  reply.command = record->Command;
  reply.param = record->ReturnValue;
  reply.data = record->reply_data;
  // The length field has two bytes, so 70000 bytes are cut to 65535; uncut, EncodeAgentPayload
  // would refuse the reply.
  if (reply.data.size() > 0xFFFF) reply.data.resize(0xFFFF);
  auto bytes = EncodeAgentPayload(reply);
  DWORD packet_id = 0;
  record->Status = kReplyMailing;
  if (bytes && mailslot_->Send(*bytes, computer, packet_id)) {
    // Completions are matched under the same list mutexes, so none can be looked up before this id
    // is stored.
    record->MSPID = packet_id;
    return;
  }
  // May call SendReply for the next reply; this ends because each round erases a record.
  FinishSend(list, record);
}

void AgentMain::ProcessSendCompPacket(const SendResult& result) {
  DebugDump("In: ProcessSendCompPacket().");
  for (PacketList* list : {&list1_, &list2_}) {
    auto record = std::find_if(list->begin(), list->end(), [&](const PacketInfo& r) {
      // The status test matters because MSPID is 0 until a reply has been sent.
      return r.Status == kReplyMailing && r.MSPID == result.packet_id;
    });
    if (record == list->end()) continue;
    FinishSend(*list, record);
    break;
  }
  DebugDump("Out: ProcessSendCompPacket().");
}

void AgentMain::FinishSend(PacketList& list, PacketList::iterator record) {
  // Searched before the removal below, since SamePair needs the finished record's computer. With A
  // mailing and B and C waiting, B is sent now and C waits for B.
  auto next = std::find_if(std::next(record), list.end(),
                           [&](const PacketInfo& r) { return r.Status == kReplyWaiting && SamePair(r, *record); });
  const DWORD finished = record->KlrrPID;
  // The finished record leaves first, so that a next reply that fails at once
  // finds no earlier record of its pair.
  requesters_.Remove(finished);
  list.erase(record);
  if (next != list.end()) SendReply(list, next);
}

void AgentMain::DebugDump(const char* text) {
  if (!debug_) return;
  // Some callers already hold both mutexes, so this relies on a thread being able to take a mutex
  // it owns again.
  ListsLock hold(list1_mutex_, list2_mutex_);
  debug_->Dump(text, list1_, list2_);
}

// Returns copies, which stay usable after the mutexes are released.
std::vector<PacketView> AgentMain::Records() {
  ListsLock hold(list1_mutex_, list2_mutex_);
  std::vector<PacketView> out;
  int number = 1;
  for (PacketList* list : {&list1_, &list2_}) {
    for (const auto& r : *list)
      out.push_back(PacketView{number, r.KlrrPID, ComputerOf(r), r.target, r.Command, r.Status, r.MSPID, r.ReturnValue});
    ++number;
  }
  return out;
}

}  // namespace wardex
