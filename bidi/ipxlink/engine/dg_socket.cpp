/*
 * Sends datagrams with repeats for several channels and turns answers and timeouts into reports.
 * QueueRequest puts a request in waiting_, Schedule moves it to active_ when the limits allow, and
 * OnTurn sends it until its sends run out. OnReceive matches incoming datagrams to active
 * requests. Both hand their reports to QueueReport, which fills the channel's queue that WaitReply
 * empties. lock_ guards the lists, the channels and the limits, and is taken again by nested
 * calls, so it has to be recursive.
 */
#include "engine/dg_socket.h"

#include <algorithm>
#include <cstring>

#include "devices/process_clock.h"
#include "engine/broadcast_clock.h"
#include "platform/sync.h"

namespace ipxlink {
namespace {

constexpr int kTraceLevel = 128;
constexpr int kDumpLevel = 1;

// Cuts the address to 16 bytes and fills a shorter one with zeros, so that comparing whole arrays
// never reads undefined bytes. A null address gives all zeros.
SocketAddressBytes ToBytes(const SOCKADDR* address, int length) {
  SocketAddressBytes bytes{};
  if (address && length > 0)
    std::memcpy(bytes.data(), address, static_cast<std::size_t>(std::min<int>(length, sizeof bytes)));
  return bytes;
}

const SOCKADDR* AsSockaddr(const SocketAddressBytes& bytes) { return reinterpret_cast<const SOCKADDR*>(bytes.data()); }

}  // namespace

DGSocket::DGSocket() = default;

DGSocket::~DGSocket() { DGSocket::Close(); }

std::string DGSocket::AddressHex(const SocketAddressBytes& address, int length) const {
  const int count = std::clamp(length, 0, static_cast<int>(address.size()));
  return BinaryData(address.data(), count).HexText(0, 0);
}

bool DGSocket::Create(int address_family, int protocol, const SOCKADDR* local_address, int address_length,
                      UINT tick_ms, int send_buffer_size, int receive_buffer_size) {
  if (!Socket(SOCK_DGRAM, FD_READ, protocol, address_family)) return false;
  SocketAddressBytes bound{};
  int bound_length = static_cast<int>(bound.size());
  // The name is read back after the bind because the system picks the port when the caller binds
  // to port 0.
  const bool ready = Bind(local_address, address_length) &&
                     GetSockName(reinterpret_cast<SOCKADDR*>(bound.data()), &bound_length);
  if (ready) {
    {
      CriticalSectionHold held(lock_);
      local_address_ = bound;
    }
    KLTRACE(trace_, kTraceLevel, "DGSocket", "\nin DGSocket::Create() Local address is %s",
            AddressHex(bound, bound_length).c_str());
  }
  // The chain stops at the first failure. The window and its tick come last, when the socket is
  // already bound and its buffers are sized.
  if (!ready || !SetSockOpt(SO_RCVBUF, &receive_buffer_size, sizeof receive_buffer_size) ||
      !SetSockOpt(SO_SNDBUF, &send_buffer_size, sizeof send_buffer_size) || !window_.Create(this) ||
      !window_.StartTick(tick_ms)) {
    CAsyncSocket::Close();
    return false;
  }
  return true;
}

void DGSocket::Close() {
  // Channels go first, so that threads in WaitReply are woken and find their channel gone.
  CloseAllChannels();
  if (m_hSocket != INVALID_SOCKET) CAsyncSocket::Close();
  window_.Destroy();
}

std::uint32_t DGSocket::OpenChannel(const DGNotify* notify) {
  CriticalSectionHold held(lock_);
  // Takes the lowest free id: with 1, 2 and 4 open the next is 3. Ids are therefore used again
  // after a close, and 0 is never given out.
  std::uint32_t id = 1;
  while (channels_.count(id)) ++id;
  auto channel = std::make_shared<Channel>();
  if (notify) channel->notify = *notify;
  channels_.emplace(id, std::move(channel));
  return id;
}

bool DGSocket::CloseChannel(std::uint32_t channel) {
  CriticalSectionHold held(lock_);
  auto found = channels_.find(channel);
  if (found == channels_.end()) return false;
  auto of_channel = [channel](const DGRequest& request) { return request.channel == channel; };
  // Requests of a closed channel vanish without a timeout report, as nobody is left to read it.
  active_.remove_if(of_channel);
  waiting_.remove_if(of_channel);
  // A waiter keeps the channel alive until its wait ends, then finds it gone.
  found->second->report_event.SetEvent();
  channels_.erase(found);
  return true;
}

int DGSocket::CloseAllChannels() {
  CriticalSectionHold held(lock_);
  // The ids are collected first because CloseChannel erases from channels_, which would invalidate
  // the iterator of a loop over it.
  std::vector<std::uint32_t> ids;
  for (const auto& [id, channel] : channels_) ids.push_back(id);
  for (std::uint32_t id : ids) CloseChannel(id);
  return static_cast<int>(ids.size());
}

// Returns true once the request is queued, which does not mean it was sent. The address and data
// are stored in the request. With sends at 0 nothing goes out, and the first turn that meets the
// active request ends it, with a timeout report if it expects a reply.
bool DGSocket::QueueRequest(std::uint32_t channel, std::uint32_t request_id, std::uint32_t flags,
                            const SOCKADDR* destination, int address_length, const BinaryData& data, int sends,
                            int interval) {
  CriticalSectionHold held(lock_);
  if (!channels_.count(channel)) return false;
  DGRequest request;
  request.channel = channel;
  request.request_id = request_id;
  request.flags = flags;
  request.address = ToBytes(destination, address_length);
  request.address_length = std::clamp(address_length, 0, static_cast<int>(request.address.size()));
  request.data = data;
  request.sends_left = sends;
  request.interval = interval;
  waiting_.push_back(std::move(request));
  Schedule();
  return true;
}

bool DGSocket::WaitReply(std::uint32_t channel, std::uint32_t* request_id, std::uint32_t* status,
                         SOCKADDR* address, std::int32_t* address_length, BinaryData* data, DWORD timeout_ms) {
  if (!request_id || !address || !data) return false;
  std::shared_ptr<Channel> waited;
  {
    CriticalSectionHold held(lock_);
    auto found = channels_.find(channel);
    if (found == channels_.end()) return false;
    waited = found->second;
  }
  // Waits without lock_, since OnReceive and OnTurn need it to queue the report. The result of the
  // wait is not used: the queue, looked at again under the lock, decides.
  WaitForSingleObject(waited->report_event.m_hObject, timeout_ms);
  CriticalSectionHold held(lock_);
  auto found = channels_.find(channel);
  // During the wait the channel may have been closed, its id may have been given to a new channel,
  // or another waiter may have taken the report.
  if (found == channels_.end() || found->second != waited || waited->replies.empty()) return false;
  DGRequest report = std::move(waited->replies.front());
  waited->replies.pop_front();
  // Cleared only with the last report; with two queued, the first call leaves the event alone.
  if (waited->replies.empty()) waited->report_event.ResetEvent();
  *request_id = report.request_id;
  if (status) *status = report.flags;
  // Copies all 16 bytes whatever the address length, so the caller's buffer must be that large.
  std::memcpy(address, report.address.data(), report.address.size());
  if (address_length) *address_length = report.address_length;
  *data = std::move(report.data);
  return true;
}

bool DGSocket::SetOption(std::uint32_t option, const std::uint32_t* value, std::uint32_t* length) {
  if (!value || !length) return false;
  // A length that is too small is answered with the size needed, so the caller can try again.
  if (*length < sizeof(std::uint32_t)) {
    *length = sizeof(std::uint32_t);
    return false;
  }
  // A new limit starts nothing by itself; it counts from the next Schedule or, for the spacing,
  // the next broadcast in OnTurn.
  CriticalSectionHold held(lock_);
  switch (option) {
    case kOptionBroadcastsActive: broadcasts_active_ = *value; return true;
    case kOptionRequestsActive: requests_active_ = *value; return true;
    case kOptionBroadcastSpacing: broadcast_spacing_ = *value; return true;
    default: return false;
  }
}

// Counts unread reports as well as unfinished requests: a broadcast still active with two unread
// replies counts as 3. An unknown channel gives 0.
int DGSocket::CountOutstanding(std::uint32_t channel) {
  CriticalSectionHold held(lock_);
  int count = 0;
  if (auto found = channels_.find(channel); found != channels_.end())
    count += static_cast<int>(found->second->replies.size());
  auto of_channel = [channel](const DGRequest& request) { return request.channel == channel; };
  count += static_cast<int>(std::count_if(waiting_.begin(), waiting_.end(), of_channel));
  count += static_cast<int>(std::count_if(active_.begin(), active_.end(), of_channel));
  return count;
}

bool DGSocket::SameDestination(const DGRequest& a, const DGRequest& b) {
  // Only the length of a counts, so a length of 0 equals every address.
  const int length = std::clamp(a.address_length, 0, static_cast<int>(a.address.size()));
  return std::memcmp(a.address.data(), b.address.data(), static_cast<std::size_t>(length)) == 0;
}

int DGSocket::Schedule() {
  CriticalSectionHold held(lock_);
  int started = 0;
  // A blocked request is passed over and does not hold up those behind it. With room for three and
  // A, A, B waiting, the first A and B start, and the second A waits until the first has left
  // active_.
  for (auto it = waiting_.begin(); it != waiting_.end() && active_.size() < requests_active_;) {
    bool may_start;
    if (it->broadcast()) {
      const auto broadcasts = std::count_if(active_.begin(), active_.end(),
                                            [](const DGRequest& active) { return active.broadcast(); });
      // The same data to the same address is not broadcast by two active requests at once, even
      // when the limit has room.
      const bool twin = std::any_of(active_.begin(), active_.end(), [&](const DGRequest& active) {
        return active.broadcast() && SameDestination(*it, active) && active.data == it->data;
      });
      may_start = !twin && static_cast<std::uint32_t>(broadcasts) < broadcasts_active_;
    } else {
      // One active request per unicast destination, so that a reply matched by address alone
      // belongs to one request.
      may_start = std::none_of(active_.begin(), active_.end(),
                               [&](const DGRequest& active) { return SameDestination(*it, active); });
    }
    if (!may_start) {
      ++it;
      continue;
    }
    // Read before the splice: afterwards the iterator belongs to active_, and stepping it would
    // walk the wrong list.
    auto next = std::next(it);
    active_.splice(active_.end(), waiting_, it);
    it = next;
    ++started;
  }
  if (started > 0) window_.WakeUp();
  return started;
}

// Callers hold lock_. The report is in the queue before the event and the message go out, so
// whoever they wake can find it.
void DGSocket::QueueReport(DGRequest report) {
  auto found = channels_.find(report.channel);
  if (found == channels_.end()) return;  // closed meanwhile
  Channel& channel = *found->second;
  channel.replies.push_back(std::move(report));
  channel.report_event.SetEvent();
  if (channel.notify)
    PostMessageA(channel.notify->window, channel.notify->message, channel.notify->wparam, channel.notify->lparam);
}

void DGSocket::OnTurn() {
  CriticalSectionHold held(lock_);
  // Starts requests that no finished request would make room for, such as those queued while
  // requests_active_ was 0 and since raised.
  if (active_.empty() && !waiting_.empty()) Schedule();
  const std::int32_t now = ProcessClockMilliseconds();
  bool removed = false;
  for (auto it = active_.begin(); it != active_.end();) {
    DGRequest& request = *it;
    // Subtracting as unsigned keeps the elapsed time right when the clock wraps: from 2147483600
    // to -2147483600 gives 96.
    if (request.sent && static_cast<std::int32_t>(static_cast<std::uint32_t>(now) -
                                                  static_cast<std::uint32_t>(request.last_send_time)) <
                            request.interval) {
      ++it;
      continue;
    }
    if (request.sends_left > 0) {
      if (request.broadcast()) {
        // With a spacing of 500 and a last broadcast at 1000, one due at 1200 stays active and
        // goes out on a turn at 1500 or later. The skipped turn uses up none of its sends. As each
        // send is recorded at once, a second broadcast in the same pass waits too, unless the
        // spacing is 0.
        const auto last = LastBroadcastSend();
        if (last && static_cast<std::int64_t>(static_cast<std::uint32_t>(now) - static_cast<std::uint32_t>(*last)) <
                        static_cast<std::int64_t>(broadcast_spacing_)) {
          ++it;
          continue;
        }
      }
      // Set before each send because broadcasts and unicasts share this socket.
      const BOOL permission = request.broadcast() ? TRUE : FALSE;
      if (!SetSockOpt(SO_BROADCAST, &permission, sizeof permission))
        KLTRACE(trace_, kTraceLevel, "DGSocket", "\nin DGSocket::OnTurn SetSockOpt( SO_BROADCAST ) LastError is %d",
                GetLastError());
      if (!PresetSockOpt(request)) KLTRACE(trace_, kTraceLevel, "DGSocket", "\nin DGSocket::OnTurn PresetSockOpt() Error.");
      const int sent = SendTo(request.data.data(), request.data.length(), AsSockaddr(request.address),
                              request.address_length);
      if (sent == SOCKET_ERROR) {
        KLTRACE(trace_, kTraceLevel, "DGSocket", "\nin DGSocket::OnTurn SendTo() LastError is %d", GetLastError());
      } else {
        KLTRACE(trace_, kTraceLevel, "DGSocket", "\nin DGSocket::OnTurn() SendTo() Destination:%s, Data is",
                AddressHex(request.address, request.address_length).c_str());
        trace_.Dump(kDumpLevel, "DGSocket", __LINE__, request.data.data(), static_cast<DWORD>(request.data.length()));
      }
      // A failed send counts like a good one. Otherwise a request whose sends keep failing would
      // be tried again on every turn and never time out.
      request.last_send_time = now;
      request.sent = true;
      --request.sends_left;
      if (request.broadcast()) RecordBroadcastSend(now);
      ++it;
      continue;
    }
    // Reached one interval after the last send: 3 sends at an interval of 1000 go out at about 0,
    // 1000 and 2000, and the request ends at about 3000. A broadcast gets this report even after
    // replies came in, which tells the reader that no more will follow.
    if (request.expects_reply()) {
      // A copy, because the request is erased below. The timeout report thus carries the request's
      // own address and data.
      DGRequest report = request;
      report.flags = kStatusTimedOut;
      report.sends_left = 0;
      QueueReport(std::move(report));
    }
    it = active_.erase(it);
    removed = true;
  }
  // Left until the walk is over, so that requests started now are first sent on a later turn.
  if (removed) Schedule();
}

void DGSocket::OnReceive(int /*error_code*/) {
  CriticalSectionHold held(lock_);
  std::uint8_t buffer[kMaxDatagram];
  SocketAddressBytes from{};
  int from_length = static_cast<int>(from.size());
  // A datagram larger than the buffer makes the receive fail, so it is dropped below and not
  // matched in part.
  const int size = ReceiveFrom(buffer, sizeof buffer, reinterpret_cast<SOCKADDR*>(from.data()), &from_length);
  if (size == SOCKET_ERROR) {
    KLTRACE(trace_, kTraceLevel, "DGSocket", "\nin DGSocket::OnReceive ReceiveFrom() LastError is %d", GetLastError());
    return;
  }
  KLTRACE(trace_, kTraceLevel, "DGSocket", "\nin DGSocket::OnReceive() Source:%s, Data is", AddressHex(from, from_length).c_str());
  trace_.Dump(kDumpLevel, "DGSocket", __LINE__, buffer, static_cast<DWORD>(size));
  // Comes before the checks and the matching, so that both see the address as a derived engine
  // corrected it.
  FixSourceAddress(reinterpret_cast<SOCKADDR*>(from.data()));
  DGRequest report;
  report.address = from;
  report.address_length = from_length;
  report.data = BinaryData(buffer, size);
  if (!ReceiveIsValid(report)) return;
  // The first match in the order of active_ takes the datagram, so it makes one report at most.
  // One that matches nothing is dropped.
  for (auto it = active_.begin(); it != active_.end(); ++it) {
    if ((it->flags & kRequestReplyMask) != kRequestExpectsReply || !MatchReply(*it, report)) continue;
    // Copied before the erase below, which destroys the request.
    report.channel = it->channel;
    report.request_id = it->request_id;
    report.flags = kStatusAnswered;
    // An answered unicast is done; a broadcast collects replies until its sends run out.
    if (!it->broadcast()) active_.erase(it);
    QueueReport(std::move(report));
    return;
  }
}

bool DGSocket::FixSourceAddress(SOCKADDR*) { return false; }
bool DGSocket::ReceiveIsValid(const DGRequest&) { return true; }

// Compares addresses only. Devices answer a broadcast from their own address, so an engine that
// collects such replies has to override this.
bool DGSocket::MatchReply(const DGRequest& request, const DGRequest& received) {
  return MatchAddress(AsSockaddr(request.address), AsSockaddr(received.address));
}

// Takes in the whole 16 bytes, port and padding included; both pointers must have that many bytes
// to read.
bool DGSocket::MatchAddress(const SOCKADDR* a, const SOCKADDR* b) { return std::memcmp(a, b, 16) == 0; }

// Called with lock_ held before each send; false is only traced and the send goes ahead.
bool DGSocket::PresetSockOpt(const DGRequest&) { return true; }

}  // namespace ipxlink
