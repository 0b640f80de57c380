/*
 * Carries packets both ways over one local mailslot, with a read thread doing all the waiting.
 * Send cuts a packet into pieces and leaves it on send_list_; an ACK or the last time-out then
 * settles its state, and TakeSendResults removes it. In the other direction ReadLoop passes each
 * message through ProcessRead to OnDataSubPacket, which collects the pieces in a ReceiveRecord
 * until TakeReceived hands the joined data over. send_mutex_ guards the sending side and
 * receive_mutex_ the receiving side, and no method holds both at once.
 */
#include "mailslot/mailslot_connect.h"

#include <algorithm>
#include <cctype>
#include <random>

#include "core/agent_trace.h"
#include "mailslot/computer_name.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/host_table.h"
#include "platform/last_error.h"
#include "platform/machine_root.h"
#include "platform/mailslots/mailslots.h"
#include "platform/system_info.h"

namespace wardex {
namespace {

// Packet ids of one process come from one counter that starts at the tick
// count of the process's first packet.
DWORD NextPacketId() {
  // Atomic because several transports in one process may send at once. The increment comes first,
  // so a start value of 5000 gives 5001 as the first id.
  static std::atomic<DWORD> counter{GetTickCount()};
  return ++counter;
}

DWORD RandomStopId() {
  std::random_device device;
  return static_cast<DWORD>(device());
}

// Ignores case, and must fold letters just as UpperName does, because incomplete records are
// counted under the one and searched with the other. The casts matter: toupper is undefined for a
// negative char.
bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

std::string UpperName(const std::string& name) {
  std::string upper = name;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

// Tries up to 1000 times, 1 ms apart, and returns an empty name if each attempt fails. On success
// size no longer counts the terminating null, so it is the length of the name.
std::string OwnComputerName() {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    char name[16] = {};
    DWORD size = sizeof name;
    if (GetComputerNameA(name, &size)) return std::string(name, size);
    Sleep(1);
  }
  return {};
}

}  // namespace

std::string MailslotPath(const std::string& computer, const std::string& name) {
  return "\\\\" + (computer.empty() ? std::string(".") : computer) + "\\mailslot\\" + name;
}

// The thread starts last because it uses the mailslot, the parameters and computer_name_ as soon
// as it runs. A failed construction leaves no thread to join, and Send refuses work because state_
// is not kReady. trace is kept by reference and must outlive this object.
MailslotConnect::MailslotConnect(const tracekit::TraceBinding& trace, const std::string& own_name,
                                 const std::string& peer_name, const std::string& key_name, DWORD platform_id)
    : trace_(trace),
      platform_id_(platform_id),
      parameters_(ReadMailslotParameters(key_name, platform_id)),
      machine_root_(platform::MachineRoot()),
      own_name_(own_name),
      peer_name_(peer_name),
      stop_id_(RandomStopId()) {
  computer_name_ = OwnComputerName();
  if (own_name.empty() || peer_name.empty()) {
    state_ = kFailed;
    KLTRACE(trace_, kAgentTraceLevel, kMailslotTraceSource, "Bad mailslot name is specified.");
    return;
  }
  // Size 0 allows messages of any length. The time-out is how long a read may wait, and so how
  // long a quiet mailslot can hold up the next CheckTimeouts.
  mailslot_ = CreateMailslotA(MailslotPath("", own_name).c_str(), 0, parameters_.read_timeout, nullptr);
  if (mailslot_ == INVALID_HANDLE_VALUE) {
    state_ = kFailed;
    KLTRACE(trace_, kAgentTraceLevel, kMailslotTraceSource, "Failure in mailslot creation. Error code is %4x.", GetLastError());
    return;
  }
  read_thread_ = std::thread([this] { ReadLoop(); });
  state_ = kReady;
  KLTRACE(trace_, kAgentTraceLevel, kMailslotTraceSource, "m_ReadThread started.");
}

// The stop message wakes a read that is still waiting. stopping_ is set before it is written, so
// the loop also ends after its next failed read if the write does not succeed. The handle is
// closed only after the join, because the thread reads from it.
MailslotConnect::~MailslotConnect() {
  if (read_thread_.joinable()) {
    stopping_ = true;
    SubPacket stop;
    stop.kind = kSubPacketStop;
    stop.packet_id = stop_id_;
    if (auto bytes = EncodeSubPacket(stop)) WriteMailslot("", own_name_, *bytes);
    read_thread_.join();
  }
  if (mailslot_ != INVALID_HANDLE_VALUE) CloseHandle(mailslot_);
}

void MailslotConnect::ReadLoop() {
  std::vector<std::uint8_t> buffer(kReadBufferSize);
  std::string sender;
  for (;;) {
    DWORD read = 0;
    // Here the read itself waits, so each turn takes one message or one time-out. The other branch
    // has reads that return at once: it empties the mailslot, then sleeps for read_interval so as
    // not to spin.
    if (platform_id_ != kPlatformWindows9x) {
      if (platform::ReadMailslotMessage(mailslot_, buffer.data(), kReadBufferSize, &read, sender)) {
        KLTRACE(trace_, kAgentTraceLevel, kMailslotTraceSource, "ReadFile succeed.");
        trace_.Dump(kAgentDumpLevel, kMailslotTraceSource, __LINE__, buffer.data(), read);
        if (ProcessRead(buffer.data(), read, sender) == kStop) return;
      } else {
        KLTRACE(trace_, kAgentTraceLevel, kMailslotTraceSource, "Failure or timeout in ReadFile operation. Error code is 0x%08x.",
                GetLastError());
        // A stop message that could not be written still ends the thread.
        if (stopping_) return;
      }
      // Runs after a message as well as after a time-out, so steady traffic cannot hold back
      // repeats and ageing.
      CheckTimeouts(GetTickCount());
    } else {
      while (platform::ReadMailslotMessage(mailslot_, buffer.data(), kReadBufferSize, &read, sender) && read != 0) {
        KLTRACE(trace_, kAgentTraceLevel, kMailslotTraceSource, "ReadFile succeed.");
        trace_.Dump(kAgentDumpLevel, kMailslotTraceSource, __LINE__, buffer.data(), read);
        if (ProcessRead(buffer.data(), read, sender) == kStop) return;
      }
      if (stopping_) return;
      CheckTimeouts(GetTickCount());
      Sleep(parameters_.read_interval);
    }
  }
}

MailslotConnect::ReadResult MailslotConnect::ProcessRead(const std::uint8_t* message, DWORD length,
                                                         const std::string& sender) {
  auto sub_packet = DecodeSubPacket(std::span<const std::uint8_t>(message, length));
  if (!sub_packet) return kIgnored;
  switch (sub_packet->kind) {
    case kSubPacketData:
      // Checked before any record is touched, so a refused piece takes no room and gets no ACK.
      if (!CameFromItsComputer(*sub_packet, sender)) return kIgnored;
      OnDataSubPacket(*sub_packet);
      return kHandled;
    case kSubPacketAck:
      OnAck(*sub_packet);
      return kHandled;
    case kSubPacketStop:
      return sub_packet->packet_id == stop_id_ ? kStop : kIgnored;
    default:
      return kIgnored;
  }
}

BOOL MailslotConnect::Send(std::span<const std::uint8_t> data, const std::string& computer, DWORD& packet_id) {
  // Held until the packet is on send_list_. An ACK can arrive while Transmit is still writing;
  // OnAck then waits for the lock and finds the packet instead of reporting it as unknown.
  CSingleLock hold(&send_mutex_, TRUE);
  if (state_ != kReady || data.empty()) return FALSE;
  if (computer.empty()) {
    KLTRACE(trace_, kAgentTraceLevel, kMailslotTraceSource, "MailslotConnect::Send : Bad TargetCName.");
    return FALSE;
  }
  SendPacket packet;
  packet.computer = computer;
  packet.transmissions_left = parameters_.write_retry_number;
  packet.data.assign(data.begin(), data.end());
  packet.packet_id = NextPacketId();
  // A packet whose first transmission fails is forgotten: packet_id stays unset and no SendResult
  // follows, even if some pieces were already written.
  if (!Transmit(packet)) return FALSE;
  packet.sent_at = GetTickCount();
  packet_id = packet.packet_id;
  send_list_.push_back(std::move(packet));
  return TRUE;
}

// Needs data that is not empty, since the piece count is worked out from length - 1. With max_len
// 400 and a 10-character computer name the header takes 27 bytes and a chunk 373, so 1000 bytes go
// out as three pieces of 373, 373 and 254. A repeat uses the same packet id and the same cuts,
// which lets the receiver fill gaps with pieces from either transmission.
bool MailslotConnect::Transmit(const SendPacket& packet) {
  const DWORD header = kSubPacketHeaderSize + static_cast<DWORD>(computer_name_.size());
  // A largest message that leaves no room for data cannot carry a packet.
  if (parameters_.max_len <= header) return false;
  // The second limit is the one EncodeSubPacket enforces; a larger max_len would otherwise make
  // each full piece fail to encode.
  const std::size_t chunk = std::min<std::size_t>(parameters_.max_len - header, kLargestSubPacketData);
  const std::size_t length = packet.data.size();
  const DWORD count = static_cast<DWORD>((length - 1) / chunk + 1);
  for (DWORD i = 0; i < count; ++i) {
    SubPacket piece;
    piece.kind = kSubPacketData;
    piece.packet_id = packet.packet_id;
    piece.index = i;
    piece.count = count;
    piece.computer = computer_name_;
    const std::size_t begin = i * chunk;
    const std::size_t end = std::min(begin + chunk, length);
    piece.data.assign(packet.data.begin() + static_cast<std::ptrdiff_t>(begin),
                      packet.data.begin() + static_cast<std::ptrdiff_t>(end));
    auto bytes = EncodeSubPacket(piece);
    if (!bytes || !WriteMailslot(packet.computer, peer_name_, *bytes)) return false;
  }
  return true;
}

// One WriteFile makes one mailslot message, so a piece must be written whole in a single call.
// Success means only that the message was written; that it arrived is known from the ACK.
bool MailslotConnect::WriteMailslot(const std::string& computer, const std::string& name,
                                    std::span<const std::uint8_t> bytes) {
  HANDLE file = CreateFileA(MailslotPath(computer, name).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    KLTRACE(trace_, kAgentTraceLevel, kMailslotTraceSource, "Mailslot file open error.");
    return false;
  }
  KLTRACE(trace_, kAgentTraceLevel, kMailslotTraceSource, "Now going to WriteFile.\n");
  trace_.Dump(kAgentDumpLevel, kMailslotTraceSource, __LINE__, bytes.data(), static_cast<DWORD>(bytes.size()));
  DWORD written = 0;
  BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  if (!ok) {
    KLTRACE(trace_, kAgentTraceLevel, kMailslotTraceSource, "Mailslot write error.");
    return false;
  }
  return true;
}

// The ACK goes to the mailslot called peer_name_ on the sending computer. A failed write is not
// retried here: the sender's next repeat finds the record complete and causes another ACK.
void MailslotConnect::SendAck(const std::string& computer, DWORD packet_id) {
  SubPacket ack;
  ack.kind = kSubPacketAck;
  ack.packet_id = packet_id;
  ack.computer = computer;
  if (auto bytes = EncodeSubPacket(ack)) WriteMailslot(computer, peer_name_, *bytes);
}

// A piece of this machine (no sender address) comes from where it says; one
// of another machine only from the address its ACK and reply would go to, in
// the host table of the machine the transport was made in (a process that
// moves to another root, as a test does, keeps its transport's table). Ports
// are not compared: a writer sends from any port.
bool MailslotConnect::CameFromItsComputer(const SubPacket& piece, const std::string& sender) {
  if (sender.empty()) return true;
  // A name that is not acceptable is neither looked up nor printed in the trace. A name without an
  // entry in the host table has no address to match, so its piece is dropped as well.
  const bool named = IsAcceptableComputerName(piece.computer);
  const auto address = named ? platform::FindHostAddressOfRoot(machine_root_, piece.computer) : std::nullopt;
  if (address && *address == sender) return true;
  KLTRACE(trace_, kAgentTraceLevel, kMailslotTraceSource,
          "SubPacket naming %s came from %s, not from its address %s. Dropped. PID=%x.",
          named ? piece.computer.c_str() : "(no computer name)", sender.c_str(), address ? address->c_str() : "(none)",
          piece.packet_id);
  return false;
}

void MailslotConnect::OnDataSubPacket(const SubPacket& piece) {
  if (piece.count == 0 || piece.index >= piece.count || piece.count > kLargestSubPacketCount) return;
  if (!IsAcceptableComputerName(piece.computer)) return;
  CSingleLock hold(&receive_mutex_, TRUE);
  // Looked up by id and computer together, because counters on two machines can reach the same id.
  auto record = FindRecord(piece.packet_id, piece.computer);
  if (record != receive_list_.end()) {
    // The total of the first piece that came is binding. If that one said 3 pieces, a later one
    // claiming index 4 of 5 is dropped, so a complete record holds exactly the indexes 0 to total
    // - 1.
    if (piece.index >= record->total) return;
    // complete() has to be asked as well, because the pieces are cleared once they are joined. A
    // duplicate must not reach the counting below, or received would equal total with a piece
    // still absent.
    if (record->complete() || record->pieces.count(piece.index)) {
      KLTRACE(trace_, kAgentTraceLevel, kMailslotTraceSource, "Duplicated SubPacket received. PID=%x.", piece.packet_id);
      // The sender repeats a packet only when our ACK did not reach it.
      if (record->complete()) SendAck(record->computer, record->packet_id);
      return;
    }
  } else {
    MakeRoomForIncomplete(piece.computer);
    ReceiveRecord fresh;
    fresh.computer = piece.computer;
    fresh.first_at = GetTickCount();
    fresh.packet_id = piece.packet_id;
    fresh.total = piece.count;
    record = AddRecord(std::move(fresh));
  }
  // Tested before the piece is stored, so the kept bytes stay within the limit. The record is
  // still incomplete here, and EraseRecord takes it out of the counts.
  if (record->bytes + piece.data.size() > kLargestReceivedPacket) {
    EraseRecord(record);
    return;
  }
  record->bytes += piece.data.size();
  record->pieces[piece.index] = piece.data;
  ++record->received;
  if (!record->complete()) return;
  // Done once, at the step that completes the record; EraseRecord later sees it complete and does
  // not count it down again.
  CountIncomplete(record->computer, -1);
  // List iterators stay valid while other records come and go, but this record must not be erased
  // until TakeReceived has emptied completed_.
  completed_.push_back(record);
  record->data.reserve(record->bytes);
  // The map is ordered by index, so pieces that arrived as 2, 0, 1 are still joined as 0, 1, 2.
  for (auto& [index, bytes] : record->pieces) record->data.insert(record->data.end(), bytes.begin(), bytes.end());
  record->pieces.clear();
  // Copied under the lock, because after Unlock the owner may already be changing the record in
  // TakeReceived.
  const std::string sender = record->computer;
  const DWORD packet_id = record->packet_id;
  // The owner is woken once the list is free, so it does not wake only to
  // wait for the lock, and works on the packet while the ACK is written.
  hold.Unlock();
  received_.SetEvent();
  SendAck(sender, packet_id);
  KLTRACE(trace_, kAgentTraceLevel, kMailslotTraceSource, "Received from mailslot.");
}

// Called before a new record is added, so dropping one is enough. A sender at its own limit loses
// its own oldest incomplete record; only when the overall limit is the cause may another sender's
// go. Complete records are passed over, since completed_ may still point to them and delivered
// ones serve to recognise repeats.
void MailslotConnect::MakeRoomForIncomplete(const std::string& computer) {
  auto of_sender = incomplete_by_sender_.find(UpperName(computer));
  const bool sender_full = of_sender != incomplete_by_sender_.end() && of_sender->second >= kIncompletePacketsPerSender;
  if (!sender_full && incomplete_in_all_ < kIncompletePacketsInAll) return;
  // The list is in arrival order, so the first match is the oldest.
  for (auto it = receive_list_.begin(); it != receive_list_.end(); ++it) {
    if (it->complete() || (sender_full && !SameName(it->computer, computer))) continue;
    EraseRecord(it);
    return;
  }
}

// Returns receive_list_.end() when nothing matches. Several computers may share an id, so the
// names are compared within the range.
MailslotConnect::RecordList::iterator MailslotConnect::FindRecord(DWORD packet_id, const std::string& computer) {
  auto [first, last] = records_by_packet_id_.equal_range(packet_id);
  for (auto it = first; it != last; ++it)
    if (SameName(it->second->computer, computer)) return it->second;
  return receive_list_.end();
}

// Adding at the end keeps the list in arrival order, which MakeRoomForIncomplete and CheckTimeouts
// rely on. A new record has received nothing and expects at least one piece, so it counts as
// incomplete.
MailslotConnect::RecordList::iterator MailslotConnect::AddRecord(ReceiveRecord record) {
  record.arrival = ++arrivals_;
  auto added = receive_list_.insert(receive_list_.end(), std::move(record));
  records_by_packet_id_.emplace(added->packet_id, added);
  CountIncomplete(added->computer, +1);
  return added;
}

// The index entry goes first, while the record it points to still exists. The record must not be
// in completed_, which is not searched here.
void MailslotConnect::EraseRecord(RecordList::iterator record) {
  auto [first, last] = records_by_packet_id_.equal_range(record->packet_id);
  for (auto it = first; it != last; ++it) {
    if (it->second == record) {
      records_by_packet_id_.erase(it);
      break;
    }
  }
  if (!record->complete()) CountIncomplete(record->computer, -1);
  receive_list_.erase(record);
}

void MailslotConnect::CountIncomplete(const std::string& computer, int change) {
  const std::string key = UpperName(computer);
  if (change > 0) {
    ++incomplete_by_sender_[key];
    ++incomplete_in_all_;
    return;
  }
  auto of_sender = incomplete_by_sender_.find(key);
  // An entry is removed when it reaches 0, so the map holds only senders with incomplete records.
  if (of_sender != incomplete_by_sender_.end() && --of_sender->second == 0) incomplete_by_sender_.erase(of_sender);
  --incomplete_in_all_;
}

void MailslotConnect::OnAck(const SubPacket& ack) {
  CSingleLock hold(&send_mutex_, TRUE);
  if (send_list_.empty()) {
    KLTRACE(trace_, kAgentTraceLevel, kMailslotTraceSource, "Unknown ACK is received. ( Send List is Empty. ) PID=%x.", ack.packet_id);
    return;
  }
  for (auto& packet : send_list_) {
    // Only a waiting packet can be acknowledged; a second ACK, or one that comes after the last
    // time-out, does not change the result.
    if (packet.packet_id == ack.packet_id && packet.state == 0) {
      packet.state = 1;
      hold.Unlock();
      send_complete_.SetEvent();
      return;
    }
  }
  KLTRACE(trace_, kAgentTraceLevel, kMailslotTraceSource, "Unknown ACK is received. PID=%x.", ack.packet_id);
}

void MailslotConnect::CheckTimeouts(DWORD now) {
  {
    CSingleLock hold(&send_mutex_, TRUE);
    for (auto& packet : send_list_) {
      // The unsigned difference survives the wrap of the tick count: sent at 0xFFFFFF00 and
      // checked at 0x00000100 gives 0x200, or 512 ms.
      if (packet.state != 0 || static_cast<DWORD>(now - packet.sent_at) < parameters_.ack_timeout) continue;
      const DWORD before = packet.transmissions_left;
      if (packet.transmissions_left > 0) --packet.transmissions_left;
      // The first transmission is included in the count. Starting from 3, the first two time-outs
      // each cause a repeat and the third fails the packet, about 22.5 seconds after sending with
      // the defaults.
      if (before <= 1) {
        packet.state = 2;
        send_complete_.SetEvent();
        KLTRACE(trace_, kAgentTraceLevel, kMailslotTraceSource, "Ack timeout occured. PID=%x.", packet.packet_id);
      } else {
        KLTRACE(trace_, kAgentTraceLevel, kMailslotTraceSource, "Now going to Re-Send.");
        // The result is not looked at: a repeat that could not be written uses up an attempt like
        // one that got no answer.
        Transmit(packet);
        packet.sent_at = now;
      }
    }
  }
  CSingleLock hold(&receive_mutex_, TRUE);
  // Delivered packets are remembered to recognise repeats; incomplete ones
  // whose pieces stopped coming go after the same time.
  // Records are in arrival order, so the walk ends at the first one young enough to stay.
  for (auto it = receive_list_.begin(); it != receive_list_.end();) {
    if (static_cast<DWORD>(now - it->first_at) <= parameters_.read_data_timeout) break;
    auto next = std::next(it);
    // A complete record that is not yet delivered stays whatever its age, because completed_ still
    // holds its iterator.
    if (it->delivered || !it->complete()) EraseRecord(it);
    it = next;
  }
}

// Appends to out and removes each settled packet, so a result is reported once. One call must take
// them all, since an auto-reset event set several times may wake the owner only once.
BOOL MailslotConnect::TakeSendResults(std::vector<SendResult>& out) {
  CSingleLock hold(&send_mutex_, TRUE);
  BOOL added = FALSE;
  for (auto it = send_list_.begin(); it != send_list_.end();) {
    if (it->state == 0) {
      ++it;
      continue;
    }
    out.push_back(SendResult{it->packet_id, it->state == 1 ? TRUE : FALSE});
    added = TRUE;
    it = send_list_.erase(it);
  }
  return added;
}

BOOL MailslotConnect::TakeReceived(std::vector<ReceivedPacket>& out) {
  CSingleLock hold(&receive_mutex_, TRUE);
  if (completed_.empty()) return FALSE;
  // Handed over in the order their first pieces came, as the list holds them.
  std::sort(completed_.begin(), completed_.end(), [](RecordList::iterator a, RecordList::iterator b) {
    return a->arrival < b->arrival;
  });
  for (auto record : completed_) {
    out.push_back(ReceivedPacket{record->computer, std::move(record->data)});
    // The emptied record stays on the list so that repeats get an ACK without being delivered
    // twice; CheckTimeouts removes it later.
    record->delivered = true;
    record->data.clear();
    record->data.shrink_to_fit();
  }
  completed_.clear();
  return TRUE;
}

std::size_t MailslotConnect::ReceiveRecordCount() {
  CSingleLock hold(&receive_mutex_, TRUE);
  return receive_list_.size();
}

// Packets already settled are counted too until TakeSendResults removes them.
std::size_t MailslotConnect::PendingSendCount() {
  CSingleLock hold(&send_mutex_, TRUE);
  return send_list_.size();
}

}  // namespace wardex
