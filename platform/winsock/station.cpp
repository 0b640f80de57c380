#include "platform/winsock/station.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "platform/errors.h"
#include "platform/machine_settings.h"
#include "platform/ui/internal/ui_state.h"
#include "platform/ui/messages.h"
#include "platform/winsock/bind_lock.h"
#include "platform/winsock/hub_link.h"
#include "platform/winsock/in_process_segment.h"

namespace platform::ipx {
namespace {

constexpr long kReadEvent = 0x01;  // FD_READ

struct Datagram {
  Address source;
  std::vector<std::uint8_t> payload;
};

// Wakes receivers blocked on a port's descriptor when their socket closes;
// made on the first such wait. Used under the table's lock.
class CloseWake {
 public:
  CloseWake() = default;
  CloseWake(const CloseWake&) = delete;
  CloseWake& operator=(const CloseWake&) = delete;
  ~CloseWake() {
    if (fd_ >= 0) ::close(fd_);
  }
  int Get() {
    if (fd_ < 0) fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return fd_;
  }
  void Signal() {
    const std::uint64_t one = 1;
    if (fd_ >= 0) [[maybe_unused]] ssize_t ignored = ::write(fd_, &one, sizeof one);
  }

 private:
  int fd_ = -1;
};

// The port of a socket in asynchronous mode, read by the thread of its
// notice window while that thread waits for messages: a datagram reaches the
// queue and its FD_READ notice on the thread that takes it, with no reader
// thread between.
class PortReadChannel : public ui::AttachedChannel {
 public:
  PortReadChannel(std::shared_ptr<SegmentPort> port, int descriptor)
      : port_(std::move(port)), descriptor_(descriptor) {}
  int fd() const override { return descriptor_; }
  bool Read() override {
    if (closed_.load()) return false;
    port_->DeliverWaiting();
    return !closed_.load();
  }
  void Close() { closed_.store(true); }

 private:
  std::shared_ptr<SegmentPort> port_;  // keeps the descriptor open while polled
  int descriptor_;
  std::atomic<bool> closed_{false};
};

struct SocketState {
  bool bound = false;
  Node node{};
  std::uint16_t socket_number = 0;
  std::unique_ptr<BindLock> lock;
  std::shared_ptr<SegmentPort> port;
  SocketOptions options;
  std::deque<Datagram> queue;
  std::size_t queued_bytes = 0;
  HWND window = nullptr;
  UINT message = 0;
  long events = 0;
  bool read_notice_armed = true;  // no FD_READ waits unanswered by a receive
  bool non_blocking = false;      // set for good by WSAAsyncSelect
  bool closed = false;
  // The port's descriptor while this station reads it itself (-1: the
  // segment delivers), and the window thread's channel that reads it.
  int read_descriptor = -1;
  std::shared_ptr<PortReadChannel> channel;
  std::shared_ptr<ui::ThreadQueue> channel_queue;
  CloseWake close_wake;
};

class SocketTable {
 public:
  static SocketTable& Get() {
    static SocketTable* table = new SocketTable;  // the reader thread may call in at exit
    return *table;
  }

  std::mutex lock;
  std::condition_variable arrived;
  std::map<SocketHandle, std::shared_ptr<SocketState>> sockets;
  SocketHandle next_handle = 0x100;
  std::uint16_t next_dynamic = kFirstDynamicSocket;

  std::shared_ptr<SocketState> Find(SocketHandle handle) {
    auto it = sockets.find(handle);
    return it == sockets.end() ? nullptr : it->second;
  }

  // Posts FD_READ when the socket asks for it and none waits unanswered; under the lock.
  static void Notify(SocketHandle handle, SocketState& state) {
    if (state.closed || !(state.events & kReadEvent) || state.window == nullptr) return;
    if (!state.read_notice_armed || state.queue.empty()) return;
    // A notice that cannot be posted (a full queue) leaves the next event to try again.
    if (PostMessageA(state.window, state.message, handle, static_cast<LPARAM>(kReadEvent))) {
      state.read_notice_armed = false;
    }
  }

  static void DropChannel(SocketState& state) {
    if (!state.channel) return;
    state.channel->Close();
    ui::DetachChannel(*state.channel_queue, state.channel.get());
    state.channel.reset();
    state.channel_queue.reset();
  }

  // Who reads a bound socket's port: the thread of its notice window when it
  // asks for FD_READ, else whoever receives; the segment itself only for a
  // window of another process. Under the lock.
  static void ArrangeReading(SocketState& state) {
    if (!state.port) return;
    DropChannel(state);
    std::shared_ptr<ui::ThreadQueue> queue;
    if (state.window != nullptr && (state.events & kReadEvent)) {
      if (auto record = ui::LocalWindow(ui::HandleValue(state.window))) queue = ui::QueueOf(record->thread_id);
      if (!queue) {
        state.port->ReturnReading();
        state.read_descriptor = -1;
        return;
      }
    }
    state.read_descriptor = state.port->TakeOverReading();
    if (state.read_descriptor < 0 || !queue) return;
    auto channel = std::make_shared<PortReadChannel>(state.port, state.read_descriptor);
    if (ui::AttachChannel(*queue, channel)) {
      state.channel = std::move(channel);
      state.channel_queue = std::move(queue);
    } else {
      state.port->ReturnReading();
      state.read_descriptor = -1;
    }
  }

  void Arrive(SocketHandle handle, std::span<const std::uint8_t> bytes) {
    std::unique_lock held(lock);
    auto state = Find(handle);
    if (!state || !state->bound || !state->port) return;
    auto frame = AcceptFrame(bytes, state->node, state->socket_number, state->port->network());
    if (!frame) return;
    const std::size_t size = frame->payload.size();
    if (state->queued_bytes + size > static_cast<std::size_t>(state->options.receive_buffer)) return;
    state->queue.push_back(Datagram{frame->source, {frame->payload.begin(), frame->payload.end()}});
    state->queued_bytes += size;
    Notify(handle, *state);
    // Woken after the lock is free, so a waiter does not wake only to block on it.
    held.unlock();
    arrived.notify_all();
  }
};

std::unique_ptr<SegmentLink> StationLink() {
  if (CurrentInProcessSegment()) return nullptr;
  const std::string ready = ReadMachineSetting("ipx", "segment", "");
  if (ready.empty()) return nullptr;
  auto port = ReadHubPort(ready);
  if (!port) return nullptr;
  return std::make_unique<HubLink>(*port);
}

bool HasSegment() {
  return CurrentInProcessSegment() != nullptr || !ReadMachineSetting("ipx", "segment", "").empty();
}

}  // namespace

std::optional<Frame> AcceptFrame(std::span<const std::uint8_t> bytes, const Node& node, std::uint16_t socket,
                                 std::uint32_t network) {
  auto frame = DecodeFrame(bytes);
  if (!frame) return std::nullopt;
  if (frame->destination.socket != socket) return std::nullopt;
  if (frame->destination.node != node && !IsBroadcast(frame->destination.node)) return std::nullopt;
  if (frame->destination.network != 0 && network != 0 && frame->destination.network != network) return std::nullopt;
  if (frame->payload.size() > kMaxPayload) return std::nullopt;
  return frame;
}

std::optional<Node> StationNode() {
  auto node = ParseNode(ReadMachineSetting("ipx", "node", ""));
  if (!node || IsBroadcast(*node) || *node == Node{}) return std::nullopt;
  if (!HasSegment()) return std::nullopt;
  return node;
}

DWORD CreateSocket(SocketHandle& handle) {
  if (!StationNode()) return WSAEAFNOSUPPORT;
  auto& table = SocketTable::Get();
  std::lock_guard held(table.lock);
  if (table.sockets.size() >= kMaxSocketsPerProcess) return WSAEMFILE;
  handle = table.next_handle++;
  table.sockets[handle] = std::make_shared<SocketState>();
  return 0;
}

DWORD CloseSocket(SocketHandle handle) {
  auto& table = SocketTable::Get();
  std::shared_ptr<SocketState> state;
  {
    std::lock_guard held(table.lock);
    state = table.Find(handle);
    if (!state) return WSAENOTSOCK;
    table.sockets.erase(handle);
    state->closed = true;
    SocketTable::DropChannel(*state);
    state->close_wake.Signal();
    table.arrived.notify_all();
  }
  // The port goes outside the table's lock: its reader may be delivering to us.
  state->port.reset();
  state->lock.reset();
  return 0;
}

DWORD BindSocket(SocketHandle handle, std::uint16_t socket_number) {
  auto& table = SocketTable::Get();
  {
    std::lock_guard held(table.lock);
    auto state = table.Find(handle);
    if (!state) return WSAENOTSOCK;
    if (state->bound) return WSAEINVAL;
  }
  auto node = StationNode();
  if (!node) return WSAENETDOWN;
  InProcessSegment* in_process = CurrentInProcessSegment();
  auto hub = StationLink();
  SegmentLink* link = in_process ? static_cast<SegmentLink*>(in_process) : hub.get();
  if (!link) return WSAENETDOWN;

  auto receiver = [handle](std::span<const std::uint8_t> bytes) { SocketTable::Get().Arrive(handle, bytes); };
  std::unique_ptr<BindLock> lock;
  std::unique_ptr<SegmentPort> port;
  DWORD error = 0;
  auto try_number = [&](std::uint16_t number) {
    lock = BindLock::TryTake(*node, number);
    if (!lock) {
      error = WSAEADDRINUSE;
      return false;
    }
    port = link->Attach(*node, number, receiver, error);
    if (!port) lock.reset();
    return port != nullptr;
  };

  std::uint16_t chosen = socket_number;
  if (socket_number != 0) {
    if (!try_number(socket_number)) return error;
  } else {
    bool found = false;
    const unsigned span = kLastDynamicSocket - kFirstDynamicSocket + 1;
    std::uint16_t start;
    {
      std::lock_guard held(table.lock);
      start = table.next_dynamic;
    }
    for (unsigned i = 0; i < span && !found; ++i) {
      chosen = static_cast<std::uint16_t>(kFirstDynamicSocket + (start - kFirstDynamicSocket + i) % span);
      found = try_number(chosen);
      if (!found && error != WSAEADDRINUSE) return error;
    }
    if (!found) return WSAEADDRINUSE;
    std::lock_guard held(table.lock);
    table.next_dynamic = static_cast<std::uint16_t>(chosen == kLastDynamicSocket ? kFirstDynamicSocket : chosen + 1);
  }

  std::unique_lock held(table.lock);
  auto state = table.Find(handle);
  if (!state || state->bound) {
    held.unlock();
    return state ? WSAEINVAL : WSAENOTSOCK;  // closed or bound by another thread meanwhile
  }
  state->bound = true;
  state->node = *node;
  state->socket_number = chosen;
  state->lock = std::move(lock);
  state->port = std::move(port);
  SocketTable::ArrangeReading(*state);
  SocketTable::Notify(handle, *state);
  return 0;
}

DWORD SocketName(SocketHandle handle, Address& address) {
  auto& table = SocketTable::Get();
  std::lock_guard held(table.lock);
  auto state = table.Find(handle);
  if (!state) return WSAENOTSOCK;
  if (!state->bound) return WSAEINVAL;
  address.network = state->port->network();
  address.node = state->node;
  address.socket = state->socket_number;
  return 0;
}

DWORD GetOptions(SocketHandle handle, SocketOptions& options) {
  auto& table = SocketTable::Get();
  std::lock_guard held(table.lock);
  auto state = table.Find(handle);
  if (!state) return WSAENOTSOCK;
  options = state->options;
  return 0;
}

DWORD SetOptions(SocketHandle handle, const SocketOptions& options) {
  auto& table = SocketTable::Get();
  std::lock_guard held(table.lock);
  auto state = table.Find(handle);
  if (!state) return WSAENOTSOCK;
  state->options = options;
  state->options.receive_buffer = std::clamp(options.receive_buffer, 0, kMaxBufferBytes);
  state->options.send_buffer = std::clamp(options.send_buffer, 0, kMaxBufferBytes);
  return 0;
}

DWORD SendDatagram(SocketHandle handle, const Address& destination, std::span<const std::uint8_t> payload) {
  if (payload.size() > kMaxPayload) return WSAEMSGSIZE;
  auto& table = SocketTable::Get();
  bool bound;
  {
    std::lock_guard held(table.lock);
    auto state = table.Find(handle);
    if (!state) return WSAENOTSOCK;
    if (IsBroadcast(destination.node) && !state->options.broadcast) return WSAEACCES;
    bound = state->bound;
  }
  // A datagram socket that sends before binding gets a dynamic socket number.
  if (!bound) {
    const DWORD error = BindSocket(handle, 0);
    if (error != 0 && error != WSAEINVAL) return error;
  }
  std::vector<std::uint8_t> frame;
  std::shared_ptr<SegmentPort> port;
  {
    std::lock_guard held(table.lock);
    auto state = table.Find(handle);
    if (!state || !state->port) return WSAENOTSOCK;
    port = state->port;
    const Address source{port->network(), state->node, state->socket_number};
    frame = EncodeFrame(state->options.packet_type, destination, source, payload);
  }
  // Sent outside the lock: an in-process segment delivers to our own sockets at once.
  if (!port->Send(frame)) return WSAENETDOWN;
  return 0;
}

namespace {
ReceiveResult ReceiveFailed(DWORD error) {
  ReceiveResult result;
  result.error = error;
  return result;
}
}  // namespace

ReceiveResult ReceiveDatagram(SocketHandle handle, std::span<std::uint8_t> buffer) {
  ReceiveResult result;
  auto& table = SocketTable::Get();
  std::unique_lock held(table.lock);
  auto state = table.Find(handle);
  if (!state) return ReceiveFailed(WSAENOTSOCK);
  if (!state->bound) return ReceiveFailed(WSAEINVAL);
  // What waits on the port's descriptor arrived before this call: it is read
  // (and bounded by the receive buffer) before the oldest datagram is taken.
  // A blocking receive that finds nothing polls first and reads after.
  bool drain = state->read_descriptor >= 0 && (state->non_blocking || !state->queue.empty());
  for (;;) {
    if (state->closed) return ReceiveFailed(WSAEINTR);
    if (drain && state->read_descriptor >= 0) {
      auto port = state->port;
      held.unlock();
      port->DeliverWaiting();
      held.lock();
      drain = false;
      continue;
    }
    if (!state->queue.empty()) break;
    // Sockets in asynchronous mode never block; others wait for a datagram.
    if (state->non_blocking) return ReceiveFailed(WSAEWOULDBLOCK);
    if (state->read_descriptor < 0) {
      table.arrived.wait(held);
      continue;
    }
    // The receiving thread waits on the port itself, so a datagram needs no
    // reader thread between.
    auto port = state->port;  // keeps the descriptor open while we wait
    const int wake = state->close_wake.Get();
    pollfd waits[2] = {{state->read_descriptor, POLLIN, 0}, {wake, POLLIN, 0}};
    held.unlock();
    ::poll(waits, wake >= 0 ? 2 : 1, wake >= 0 ? -1 : 100);
    held.lock();
    drain = true;
  }
  Datagram datagram = std::move(state->queue.front());
  state->queue.pop_front();
  state->queued_bytes -= datagram.payload.size();
  result.source = datagram.source;
  result.copied = std::min(buffer.size(), datagram.payload.size());
  if (result.copied > 0) std::memcpy(buffer.data(), datagram.payload.data(), result.copied);
  // A datagram longer than the buffer is cut and the rest is lost.
  if (datagram.payload.size() > buffer.size()) result.error = WSAEMSGSIZE;
  state->read_notice_armed = true;
  SocketTable::Notify(handle, *state);
  return result;
}

DWORD SelectAsync(SocketHandle handle, HWND window, UINT message, long events) {
  auto& table = SocketTable::Get();
  std::lock_guard held(table.lock);
  auto state = table.Find(handle);
  if (!state) return WSAENOTSOCK;
  state->window = window;
  state->message = message;
  state->events = events;
  state->non_blocking = true;
  state->read_notice_armed = true;
  SocketTable::ArrangeReading(*state);
  SocketTable::Notify(handle, *state);
  return 0;
}

}  // namespace platform::ipx
