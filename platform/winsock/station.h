// The IPX station of this process: the machine root's node on its segment,
// with the sockets this process has made. Sockets are plain values here; the
// Windows Sockets calls (socket_calls.cpp) check their arguments and map
// results to Windows errors.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/win_types.h"
#include "platform/winsock/ipx_frame.h"

namespace platform::ipx {

using SocketHandle = std::uintptr_t;

inline constexpr std::uint16_t kFirstDynamicSocket = 0x4000;
inline constexpr std::uint16_t kLastDynamicSocket = 0x7FFF;
inline constexpr std::size_t kMaxSocketsPerProcess = 1024;
inline constexpr int kDefaultBufferBytes = 8192;
inline constexpr int kMaxBufferBytes = 1 << 20;

// The station's receive check: the frame when it is a whole packet for
// (node or broadcast, socket) on this network (or network 0).
std::optional<Frame> AcceptFrame(std::span<const std::uint8_t> bytes, const Node& node, std::uint16_t socket,
                                 std::uint32_t network);

// This root's node from the machine settings ([ipx] node), when it has a station.
std::optional<Node> StationNode();

struct ReceiveResult {
  DWORD error = 0;          // 0, WSAEMSGSIZE (datagram cut and gone), WSAEWOULDBLOCK, ...
  std::size_t copied = 0;
  Address source;
};

struct SocketOptions {
  bool broadcast = false;
  int receive_buffer = kDefaultBufferBytes;
  int send_buffer = kDefaultBufferBytes;
  std::uint8_t packet_type = 0;
};

// Each returns 0 or a Windows Sockets error.
DWORD CreateSocket(SocketHandle& handle);
DWORD CloseSocket(SocketHandle handle);
DWORD BindSocket(SocketHandle handle, std::uint16_t socket_number);
DWORD SocketName(SocketHandle handle, Address& address);
DWORD GetOptions(SocketHandle handle, SocketOptions& options);
DWORD SetOptions(SocketHandle handle, const SocketOptions& options);
DWORD SendDatagram(SocketHandle handle, const Address& destination, std::span<const std::uint8_t> payload);
ReceiveResult ReceiveDatagram(SocketHandle handle, std::span<std::uint8_t> buffer);
DWORD SelectAsync(SocketHandle handle, HWND window, UINT message, long events);

}  // namespace platform::ipx
