// Packets of any length between named programs on different machines over
// mailslots: a packet is cut into SubPackets, the receiver reassembles it,
// acknowledges it once and hands it to its owner; the sender repeats the
// whole packet until the ACK comes or its attempts run out.
//
// Received input is bounded: a count over 1024 or a packet over 128 KiB is
// refused, at most 64 incomplete packets per sender and 4096 in all are kept
// (the oldest dropped first), and incomplete packets age out like delivered
// ones. A stop message counts only with the id chosen at construction, so no
// other machine can end the read thread. A data piece that came from another
// machine must come from the address the host table gives for the computer
// it names (the machine's, or a relay's that the entry names), or it is
// dropped: the ACK and the reply go to that computer, which never asked. A repeated SubPacket of a packet
// already complete is acknowledged again, so that a lost ACK does not fail a
// delivered packet.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <list>
#include <map>
#include <span>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "common/tracekit/tracekit.h"
#include "mailslot/mailslot_parameters.h"
#include "mailslot/sub_packet.h"
#include "platform/framework/sync_objects.h"

namespace wardex {

inline constexpr DWORD kLargestSubPacketCount = 1024;
inline constexpr std::size_t kLargestReceivedPacket = 128 * 1024;
inline constexpr std::size_t kIncompletePacketsPerSender = 64;
inline constexpr std::size_t kIncompletePacketsInAll = 4096;
inline constexpr DWORD kReadBufferSize = 65536;

struct SendResult {
  DWORD packet_id;
  BOOL success;
};

struct ReceivedPacket {
  std::string computer;
  std::vector<std::uint8_t> data;
};

class MailslotConnect {
 public:
  enum State { kNotStarted = 0, kReady = 1, kFailed = 2 };
  enum ReadResult { kHandled = 0, kIgnored = 1, kStop = 2 };

  // Names are mailslot names without "\\.\mailslot\"; the parameters are read
  // from key_name (HKEY_LOCAL_MACHINE) unless it is empty.
  MailslotConnect(const tracekit::TraceBinding& trace, const std::string& own_name, const std::string& peer_name,
                  const std::string& key_name, DWORD platform_id);
  ~MailslotConnect();
  MailslotConnect(const MailslotConnect&) = delete;
  MailslotConnect& operator=(const MailslotConnect&) = delete;

  // TRUE when every SubPacket of the first transmission was written; the
  // packet id is then stored and one SendResult will follow.
  BOOL Send(std::span<const std::uint8_t> data, const std::string& computer, DWORD& packet_id);
  BOOL TakeSendResults(std::vector<SendResult>& out);
  BOOL TakeReceived(std::vector<ReceivedPacket>& out);

  // Auto-reset events the owner waits on.
  HANDLE send_complete_event() const { return send_complete_; }
  HANDLE received_event() const { return received_; }
  State state() const { return state_; }
  const std::string& computer_name() const { return computer_name_; }
  const MailslotParameters& parameters() const { return parameters_; }

  // The read thread's steps, open to tests and fuzzing. sender: the address a
  // message of another machine came from; empty for one of this machine.
  ReadResult ProcessRead(const std::uint8_t* message, DWORD length, const std::string& sender = {});
  void CheckTimeouts(DWORD now);
  // Receive records kept (complete and incomplete) and packets waiting for their ACK.
  std::size_t ReceiveRecordCount();
  std::size_t PendingSendCount();

 private:
  struct SendPacket {
    std::string computer;
    int state = 0;  // 0 waiting for the ACK, 1 acknowledged, 2 failed
    DWORD transmissions_left = 0;
    DWORD sent_at = 0;
    DWORD packet_id = 0;
    std::vector<std::uint8_t> data;
  };
  struct ReceiveRecord {
    std::map<DWORD, std::vector<std::uint8_t>> pieces;
    std::string computer;
    bool delivered = false;
    DWORD first_at = 0;
    DWORD packet_id = 0;
    DWORD received = 0;
    DWORD total = 0;
    std::size_t bytes = 0;
    std::vector<std::uint8_t> data;
    std::uint64_t arrival = 0;  // order of the first pieces, for handing packets over in that order
    bool complete() const { return received == total; }
  };
  using RecordList = std::list<ReceiveRecord>;

  void ReadLoop();
  bool Transmit(const SendPacket& packet);
  bool WriteMailslot(const std::string& computer, const std::string& name, std::span<const std::uint8_t> bytes);
  void SendAck(const std::string& computer, DWORD packet_id);
  bool CameFromItsComputer(const SubPacket& piece, const std::string& sender);
  void OnDataSubPacket(const SubPacket& sub_packet);
  void OnAck(const SubPacket& sub_packet);
  void MakeRoomForIncomplete(const std::string& computer);
  // The receive records are kept in arrival order, found by packet id and
  // counted while incomplete, so that no message costs a walk of all of them.
  RecordList::iterator FindRecord(DWORD packet_id, const std::string& computer);
  RecordList::iterator AddRecord(ReceiveRecord record);
  void EraseRecord(RecordList::iterator record);
  void CountIncomplete(const std::string& computer, int change);

  const tracekit::TraceBinding& trace_;
  DWORD platform_id_;
  MailslotParameters parameters_;
  State state_ = kNotStarted;
  CEvent send_complete_;
  CEvent received_;
  std::thread read_thread_;
  std::list<SendPacket> send_list_;
  RecordList receive_list_;
  std::unordered_multimap<DWORD, RecordList::iterator> records_by_packet_id_;
  std::vector<RecordList::iterator> completed_;  // complete and not yet handed over
  std::map<std::string, std::size_t> incomplete_by_sender_;  // by upper-case computer name
  std::size_t incomplete_in_all_ = 0;
  std::uint64_t arrivals_ = 0;
  CMutex send_mutex_;
  CMutex receive_mutex_;
  std::string computer_name_;
  std::filesystem::path machine_root_;  // whose host table names the senders' addresses
  std::string own_name_;
  std::string peer_name_;
  HANDLE mailslot_ = INVALID_HANDLE_VALUE;
  DWORD stop_id_;
  std::atomic<bool> stopping_{false};
};

// "\\" + computer + "\mailslot\" + name; an empty computer is the local machine.
std::string MailslotPath(const std::string& computer, const std::string& name);

}  // namespace wardex
