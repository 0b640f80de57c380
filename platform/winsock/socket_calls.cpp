// The Windows Sockets calls: argument checks and Windows results over the
// station's sockets. Errors go to the thread's last error, as WSAGetLastError
// is GetLastError on Windows.
#include <atomic>
#include <cstring>

#include "platform/last_error.h"
#include "platform/machine_settings.h"
#include "platform/winsock/station.h"
#include "platform/winsock/winsock.h"

namespace platform::winsock {
namespace {

// Startup calls not yet matched by a Cleanup, for the whole process. The socket calls below fail
// with WSANOTINITIALISED while it is zero.
std::atomic<int> startups{0};

int Failed(DWORD error) {
  SetLastError(error);
  return SOCKET_ERROR;
}

// Assembles network and socket byte by byte, so the result is in host order whatever the machine's
// own byte order: socket bytes 0x40 0x02 give 0x4002.
ipx::Address FromSockaddr(const SOCKADDR_IPX& address) {
  ipx::Address result;
  // Viewed as unsigned, since a plain char of 0x80 or more could sign-extend and spoil the upper
  // bytes.
  const auto* net = reinterpret_cast<const std::uint8_t*>(address.sa_netnum);
  result.network = static_cast<std::uint32_t>(net[0]) << 24 | static_cast<std::uint32_t>(net[1]) << 16 |
                   static_cast<std::uint32_t>(net[2]) << 8 | net[3];
  std::memcpy(result.node.data(), address.sa_nodenum, 6);
  const auto* socket = reinterpret_cast<const std::uint8_t*>(&address.sa_socket);
  result.socket = static_cast<std::uint16_t>(socket[0] << 8 | socket[1]);
  return result;
}

// The inverse of FromSockaddr: the highest byte of each number goes first in memory.
SOCKADDR_IPX ToSockaddr(const ipx::Address& address) {
  SOCKADDR_IPX result{};
  result.sa_family = AF_IPX;
  for (int i = 0; i < 4; ++i) result.sa_netnum[i] = static_cast<char>(address.network >> (24 - 8 * i));
  std::memcpy(result.sa_nodenum, address.node.data(), 6);
  auto* socket = reinterpret_cast<std::uint8_t*>(&result.sa_socket);
  socket[0] = static_cast<std::uint8_t>(address.socket >> 8);
  socket[1] = static_cast<std::uint8_t>(address.socket);
  return result;
}

// The IPX address a caller passed, or an error for a short or foreign one.
DWORD ReadAddress(const SOCKADDR* address, int length, ipx::Address& out) {
  if (address == nullptr || length < static_cast<int>(sizeof(SOCKADDR_IPX))) return WSAEFAULT;
  SOCKADDR_IPX ipx_address;
  // Copied rather than cast, because the caller's pointer need not be aligned for SOCKADDR_IPX.
  std::memcpy(&ipx_address, address, sizeof ipx_address);
  if (ipx_address.sa_family != AF_IPX) return WSAEAFNOSUPPORT;
  out = FromSockaddr(ipx_address);
  return 0;
}

SOCKET FailedSocket(DWORD error) {
  SetLastError(error);
  return INVALID_SOCKET;
}

bool Started() { return startups.load() > 0; }

}  // namespace

int Startup(WORD version, LPWSADATA data) {
  // Startup hands its error back as the return value and leaves the thread's last error alone,
  // unlike the calls that go through Failed.
  if (data == nullptr) return static_cast<int>(WSAEFAULT);
  // The low byte is the major version: a request for 2.2 passes and is answered with 1.1, while
  // 0.9 is refused.
  if (LOBYTE(version) < 1) return static_cast<int>(WSAVERNOTSUPPORTED);
  if (ReadMachineSetting("winsock", "state", "on") == "off") return static_cast<int>(WSASYSNOTREADY);
  std::memset(data, 0, sizeof *data);
  data->wVersion = MAKEWORD(1, 1);
  data->wHighVersion = MAKEWORD(1, 1);
  std::strcpy(data->szDescription, "Windows Sockets with IPX");
  std::strcpy(data->szSystemStatus, "Running");
  data->iMaxSockets = static_cast<unsigned short>(ipx::kMaxSocketsPerProcess);
  data->iMaxUdpDg = static_cast<unsigned short>(ipx::kMaxPayload);
  // Counted only after the checks have passed, so a failed Startup must not be paired with a
  // Cleanup.
  ++startups;
  return 0;
}

int Cleanup() {
  int count = startups.load();
  // A failed exchange reloads count, so the loop retries with the current value and stops at zero;
  // two threads racing for the last startup cannot push the counter to -1. After a successful
  // exchange count still holds the value before the decrement, so the test below sees at least 1.
  while (count > 0 && !startups.compare_exchange_weak(count, count - 1)) {
  }
  if (count <= 0) return Failed(WSANOTINITIALISED);
  return 0;
}

int LastError() { return static_cast<int>(GetLastError()); }
void SetLastSocketError(int error) { SetLastError(static_cast<DWORD>(error)); }

SOCKET Socket(int family, int type, int protocol) {
  if (!Started()) return FailedSocket(WSANOTINITIALISED);
  if (family != AF_IPX) return FailedSocket(WSAEAFNOSUPPORT);
  if (type != SOCK_DGRAM) return FailedSocket(WSAESOCKTNOSUPPORT);
  // Only the base protocol number or 0 is taken; the packet type is chosen through the IPX_PTYPE
  // option instead.
  if (protocol != NSPROTO_IPX && protocol != 0) return FailedSocket(WSAEPROTONOSUPPORT);
  ipx::SocketHandle handle = 0;
  // The station's calls return 0 for success, so the branch runs only on an error.
  if (DWORD error = ipx::CreateSocket(handle)) return FailedSocket(error);
  return handle;
}

int CloseSocket(SOCKET s) {
  if (!Started()) return Failed(WSANOTINITIALISED);
  if (DWORD error = ipx::CloseSocket(s)) return Failed(error);
  return 0;
}

int Bind(SOCKET s, const SOCKADDR* address, int length) {
  if (!Started()) return Failed(WSANOTINITIALISED);
  ipx::Address wanted;
  if (DWORD error = ReadAddress(address, length, wanted)) return Failed(error);
  // Only this host's node, or node 0 for "this node", can be bound.
  if (wanted.node != ipx::Node{}) {
    // A host without a usable station node also ends in WSAEADDRNOTAVAIL here, whereas node 0
    // skips this test and leaves that case to BindSocket.
    auto node = ipx::StationNode();
    if (!node || *node != wanted.node) return Failed(WSAEADDRNOTAVAIL);
  }
  // Only the socket number is passed on; the network number in the caller's address is ignored.
  // Number 0 makes BindSocket pick a free dynamic one.
  if (DWORD error = ipx::BindSocket(s, wanted.socket)) return Failed(error);
  return 0;
}

int GetSockName(SOCKET s, SOCKADDR* address, int* length) {
  if (!Started()) return Failed(WSANOTINITIALISED);
  if (address == nullptr || length == nullptr || *length < static_cast<int>(sizeof(SOCKADDR_IPX))) {
    return Failed(WSAEFAULT);
  }
  ipx::Address name;
  // Fails with WSAEINVAL until the socket is bound, either by Bind or by a first send.
  if (DWORD error = ipx::SocketName(s, name)) return Failed(error);
  const SOCKADDR_IPX result = ToSockaddr(name);
  std::memcpy(address, &result, sizeof result);
  *length = sizeof result;
  return 0;
}

int SetSockOpt(SOCKET s, int level, int name, const char* value, int length) {
  if (!Started()) return Failed(WSANOTINITIALISED);
  ipx::SocketOptions options;
  // Starts from the current options, because SetOptions replaces the whole set and one call
  // changes a single field. It also means a bad handle is reported before a bad value pointer.
  if (DWORD error = ipx::GetOptions(s, options)) return Failed(error);
  if (value == nullptr || length < static_cast<int>(sizeof(int))) return Failed(WSAEFAULT);
  int number;
  std::memcpy(&number, value, sizeof number);
  if (level == SOL_SOCKET && name == SO_BROADCAST) {
    options.broadcast = number != 0;
  } else if (level == SOL_SOCKET && name == SO_RCVBUF) {
    // SetOptions clamps both buffer sizes to 0 through kMaxBufferBytes, so GetSockOpt may return
    // another number than the one set.
    options.receive_buffer = number;
  } else if (level == SOL_SOCKET && name == SO_SNDBUF) {
    options.send_buffer = number;
  } else if (level == NSPROTO_IPX && name == IPX_PTYPE) {
    // Keeps the low 8 bits: 0x114 is stored as 0x14.
    options.packet_type = static_cast<std::uint8_t>(number);
  } else if (level == SOL_SOCKET || level == NSPROTO_IPX) {
    // A known level with an unknown name gives WSAENOPROTOOPT, an unknown level WSAEINVAL.
    return Failed(WSAENOPROTOOPT);
  } else {
    return Failed(WSAEINVAL);
  }
  if (DWORD error = ipx::SetOptions(s, options)) return Failed(error);
  return 0;
}

int GetSockOpt(SOCKET s, int level, int name, char* value, int* length) {
  if (!Started()) return Failed(WSANOTINITIALISED);
  ipx::SocketOptions options;
  if (DWORD error = ipx::GetOptions(s, options)) return Failed(error);
  if (value == nullptr || length == nullptr || *length < static_cast<int>(sizeof(int))) return Failed(WSAEFAULT);
  // Left unset here because each branch below either assigns it or returns.
  int number;
  if (level == SOL_SOCKET && name == SO_BROADCAST) {
    number = options.broadcast ? 1 : 0;
  } else if (level == SOL_SOCKET && name == SO_RCVBUF) {
    number = options.receive_buffer;
  } else if (level == SOL_SOCKET && name == SO_SNDBUF) {
    number = options.send_buffer;
  } else if (level == NSPROTO_IPX && name == IPX_PTYPE) {
    number = options.packet_type;
  } else if (level == SOL_SOCKET || level == NSPROTO_IPX) {
    return Failed(WSAENOPROTOOPT);
  } else {
    return Failed(WSAEINVAL);
  }
  std::memcpy(value, &number, sizeof number);
  *length = sizeof number;
  return 0;
}

int SendTo(SOCKET s, const char* buffer, int length, int flags, const SOCKADDR* to, int to_length) {
  if (!Started()) return Failed(WSANOTINITIALISED);
  if (flags != 0) return Failed(WSAEINVAL);
  // A null buffer is fine with length 0, which sends an empty datagram.
  if (length < 0 || (buffer == nullptr && length > 0)) return Failed(WSAEFAULT);
  ipx::Address destination;
  if (DWORD error = ReadAddress(to, to_length, destination)) return Failed(error);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(buffer);
  // Binds an unbound socket to a dynamic number first, and refuses a payload above kMaxPayload
  // with WSAEMSGSIZE.
  if (DWORD error = ipx::SendDatagram(s, destination, {bytes, static_cast<std::size_t>(length)})) {
    return Failed(error);
  }
  return length;
}

int RecvFrom(SOCKET s, char* buffer, int length, int flags, SOCKADDR* from, int* from_length) {
  if (!Started()) return Failed(WSANOTINITIALISED);
  // No flag is supported, so a request to peek fails instead of taking the datagram off the queue.
  if (flags != 0) return Failed(WSAEINVAL);
  if (length < 0 || (buffer == nullptr && length > 0)) return Failed(WSAEFAULT);
  // Checked before receiving, since ReceiveDatagram removes the datagram and a later failure would
  // lose it.
  if (from != nullptr && (from_length == nullptr || *from_length < static_cast<int>(sizeof(SOCKADDR_IPX)))) {
    return Failed(WSAEFAULT);
  }
  auto* bytes = reinterpret_cast<std::uint8_t*>(buffer);
  const ipx::ReceiveResult result = ipx::ReceiveDatagram(s, {bytes, static_cast<std::size_t>(length)});
  // With these errors no datagram was taken, so there is no source to report. WSAEMSGSIZE is left
  // out on purpose: a 100-byte datagram read into 60 bytes fills the buffer, and the sender's
  // address is still stored before the call fails below.
  if (result.error == WSAENOTSOCK || result.error == WSAEINVAL || result.error == WSAEWOULDBLOCK ||
      result.error == WSAEINTR) {
    return Failed(result.error);
  }
  if (from != nullptr) {
    const SOCKADDR_IPX source = ToSockaddr(result.source);
    std::memcpy(from, &source, sizeof source);
    *from_length = sizeof source;
  }
  if (result.error != 0) return Failed(result.error);
  // 0 here means an empty datagram arrived, not that the socket was closed.
  return static_cast<int>(result.copied);
}

int AsyncSelect(SOCKET s, HWND window, UINT message, long events) {
  if (!Started()) return Failed(WSANOTINITIALISED);
  // Events 0 may come without a window and ends the notices, but SelectAsync still leaves the
  // socket non-blocking.
  if (events != 0 && window == nullptr) return Failed(WSAEINVAL);
  if (DWORD error = ipx::SelectAsync(s, window, message, events)) return Failed(error);
  return 0;
}

}  // namespace platform::winsock
