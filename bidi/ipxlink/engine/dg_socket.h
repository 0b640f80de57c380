// The datagram request engine: a datagram socket shared by several clients,
// each on a channel of its own. Requests are sent, resent and timed out on
// the creating thread, only while it pumps messages (the tick timer and the
// WM_USER+101 wake-up of the notification window); the channel calls may
// come from any thread. A derived class decides which request a received
// datagram answers.
#pragma once

#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <unordered_map>

#include "common/tracekit/tracekit.h"
#include "engine/dg_request.h"
#include "engine/notification_window.h"
#include "platform/framework/async_socket.h"
#include "platform/framework/critical_section.h"
#include "platform/framework/sync_objects.h"

namespace ipxlink {

constexpr std::uint32_t kOptionBroadcastsActive = 1;
constexpr std::uint32_t kOptionRequestsActive = 2;
constexpr std::uint32_t kOptionBroadcastSpacing = 3;
constexpr int kMaxDatagram = 1024;

class DGSocket : public CAsyncSocket {
 public:
  DGSocket();
  ~DGSocket() override;

  bool Create(int address_family, int protocol, const SOCKADDR* local_address, int address_length, UINT tick_ms,
              int send_buffer_size, int receive_buffer_size);
  void Close() override;
  void OnReceive(int error_code) override;

  std::uint32_t OpenChannel(const DGNotify* notify);
  bool CloseChannel(std::uint32_t channel);
  int CloseAllChannels();
  bool QueueRequest(std::uint32_t channel, std::uint32_t request_id, std::uint32_t flags,
                    const SOCKADDR* destination, int address_length, const BinaryData& data, int sends,
                    int interval);
  bool WaitReply(std::uint32_t channel, std::uint32_t* request_id, std::uint32_t* status, SOCKADDR* address,
                 std::int32_t* address_length, BinaryData* data, DWORD timeout_ms);
  bool SetOption(std::uint32_t option, const std::uint32_t* value, std::uint32_t* length);
  int CountOutstanding(std::uint32_t channel);

  // Sends what is due and ends what is exhausted (the tick and the wake-up).
  void OnTurn();

  virtual bool FixSourceAddress(SOCKADDR* address);
  virtual bool ReceiveIsValid(const DGRequest& report);
  virtual bool MatchReply(const DGRequest& request, const DGRequest& received);
  virtual bool MatchAddress(const SOCKADDR* a, const SOCKADDR* b);
  virtual int Schedule();
  virtual bool PresetSockOpt(const DGRequest& request);

  const SocketAddressBytes& local_address() const { return local_address_; }

 protected:
  const tracekit::TraceBinding& trace() const { return trace_; }

 private:
  struct Channel {
    std::deque<DGRequest> replies;
    CEvent report_event{FALSE, TRUE};
    std::optional<DGNotify> notify;
  };

  void QueueReport(DGRequest report);
  static bool SameDestination(const DGRequest& a, const DGRequest& b);
  std::string AddressHex(const SocketAddressBytes& address, int length) const;

  tracekit::TraceBinding trace_;
  SocketAddressBytes local_address_{};
  std::unordered_map<std::uint32_t, std::shared_ptr<Channel>> channels_;
  std::list<DGRequest> active_;
  std::list<DGRequest> waiting_;
  CCriticalSection lock_;
  std::uint32_t requests_active_ = 20;
  std::uint32_t broadcasts_active_ = 5;
  std::uint32_t broadcast_spacing_ = 200;
  NotificationWindow window_;
};

}  // namespace ipxlink
