// The relay: requests that arrive by mailslot from client machines are mapped
// from the shared printer to the router's target, queued for the router, and
// the router's replies are mailed back, with one reply in flight per client
// machine and target (counted apart for command 18 and all other commands).
// A newer request answered first makes an older unanswered one of the pair
// go. At most 256 requests per client machine wait for the router; the
// oldest goes first.
#pragma once

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "common/tracekit/tracekit.h"
#include "core/debug_dump.h"
#include "core/packet_info.h"
#include "mailslot/mailslot_connect.h"
#include "platform/framework/sync_objects.h"
#include "queue/registration.h"
#include "tables/printer_port_table.h"
#include "tables/requester_table.h"

namespace wardex {

inline constexpr char kAgentMailslot[] = "QUARN\\KLRR\\WARDEX";
inline constexpr char kClientMailslot[] = "QUARN\\KLRR\\SHARELINK";
inline constexpr std::size_t kWaitingRequestsPerClient = 256;

// A record as a test or a dump sees it.
struct PacketView {
  int list;  // 1 or 2
  DWORD KlrrPID;
  std::string computer;
  std::string target;
  DWORD Command;
  DWORD Status;
  DWORD MSPID;
  std::int32_t ReturnValue;
};

class AgentMain {
 public:
  enum Mode { kWaitForStop = 0, kMessageLoop = 1 };

  // stop: what mode 0 waits for. Registers with the router.
  AgentMain(const tracekit::TraceBinding& trace, Mode mode, HANDLE stop);
  ~AgentMain();
  AgentMain(const AgentMain&) = delete;
  AgentMain& operator=(const AgentMain&) = delete;

  // Runs the worker until the stop object (mode 0) or WM_QUIT (mode 1).
  void Run();

  // One turn of the worker: finished sends, then received packets, then the
  // router's replies. Tests drive it without Run.
  void Step();
  void ProcessAnKlrrReply(QueueEntry& entry);
  std::vector<PacketView> Records();
  RouterClient& router() { return router_; }
  MailslotConnect& mailslot() { return *mailslot_; }
  bool registered() const { return router_.registered(); }

 private:
  void Worker();
  void ProcessSendCompResult(const std::vector<SendResult>& results);
  void ProcessSendCompPacket(const SendResult& result);
  void ProcessReceiveResult(const std::vector<ReceivedPacket>& packets);
  void ProcessReceivePacket(const ReceivedPacket& packet);
  void DeleteInfoByTarget(PacketList& list, PacketList::iterator record);
  void SendReply(PacketList& list, PacketList::iterator record);
  void FinishSend(PacketList& list, PacketList::iterator record);
  void DropOldestWaiting(const std::string& computer);
  void DebugDump(const char* text);
  std::string ComputerOf(const PacketInfo& record);
  bool SamePair(const PacketInfo& a, const PacketInfo& b);

  const tracekit::TraceBinding& trace_;
  DWORD platform_id_ = 2;
  HANDLE stop_object_;
  Mode mode_;
  CEvent stop_event_{FALSE, TRUE};
  RouterClient router_;
  std::unique_ptr<MailslotConnect> mailslot_;
  PacketList list1_;
  PacketList list2_;
  CMutex list1_mutex_;
  CMutex list2_mutex_;
  RequesterTable requesters_;
  PrinterPortTable printers_;
  CEvent reply_ready_;
  std::unique_ptr<DebugDumpFile> debug_;
  std::uint64_t sequence_ = 0;
  std::thread worker_;
};

}  // namespace wardex
