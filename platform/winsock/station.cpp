#include "platform/winsock/station.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "platform/errors.h"
#include "platform/machine_settings.h"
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
    state.read_notice_armed = false;
    PostMessageA(state.window, state.message, handle, static_cast<LPARAM>(kReadEvent));
  }

  void Arrive(SocketHandle handle, std::span<const std::uint8_t> bytes) {
    std::lock_guard held(lock);
    auto state = Find(handle);
    if (!state || !state->bound || !state->port) return;
    auto frame = AcceptFrame(bytes, state->node, state->socket_number, state->port->network());
    if (!frame) return;
    const std::size_t size = frame->payload.size();
    if (state->queued_bytes + size > static_cast<std::size_t>(state->options.receive_buffer)) return;
    state->queue.push_back(Datagram{frame->source, {frame->payload.begin(), frame->payload.end()}});
    state->queued_bytes += size;
    Notify(handle, *state);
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
  // Sockets in asynchronous mode never block; others wait for a datagram.
  if (state->queue.empty() && state->non_blocking) return ReceiveFailed(WSAEWOULDBLOCK);
  table.arrived.wait(held, [&] { return state->closed || !state->queue.empty(); });
  if (state->closed) return ReceiveFailed(WSAEINTR);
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
  SocketTable::Notify(handle, *state);
  return 0;
}

}  // namespace platform::ipx
