// Windows Sockets 1.1 with the IPX address family: datagram sockets whose
// packets travel as whole IPX packets to the segment of the machine root's
// station (a hub on loopback, or an in-process segment in tests). Only the
// IPX family exists; AF_INET gives WSAEAFNOSUPPORT.
//
// The calls keep their Windows names as inline forwards into the platform
// library, so they never take the place of the host's socket calls in a
// process. Never include this header together with host socket headers.
#pragma once

#include "platform/errors.h"
#include "platform/win_types.h"

using SOCKET = UINT_PTR;
inline constexpr SOCKET INVALID_SOCKET = ~static_cast<SOCKET>(0);
inline constexpr int SOCKET_ERROR = -1;

inline constexpr DWORD WSASYSNOTREADY = 10091;
inline constexpr DWORD WSAVERNOTSUPPORTED = 10092;
inline constexpr DWORD WSAEPROTONOSUPPORT = 10043;
inline constexpr DWORD WSAEPROTOTYPE = 10041;
inline constexpr DWORD WSAENOPROTOOPT = 10042;
inline constexpr DWORD WSAESOCKTNOSUPPORT = 10044;

inline constexpr int AF_UNSPEC = 0;
inline constexpr int AF_INET = 2;
inline constexpr int AF_IPX = 6;
inline constexpr int SOCK_DGRAM = 2;
inline constexpr int NSPROTO_IPX = 1000;

inline constexpr int SOL_SOCKET = 0xFFFF;
inline constexpr int SO_BROADCAST = 0x0020;
inline constexpr int SO_SNDBUF = 0x1001;
inline constexpr int SO_RCVBUF = 0x1002;
inline constexpr int IPX_PTYPE = 0x4000;  // at level NSPROTO_IPX

inline constexpr long FD_READ = 0x01;

constexpr WORD WSAGETSELECTEVENT(LPARAM lparam) { return LOWORD(static_cast<DWORD_PTR>(lparam)); }
constexpr WORD WSAGETSELECTERROR(LPARAM lparam) { return HIWORD(static_cast<DWORD_PTR>(lparam)); }
constexpr LPARAM WSAMAKESELECTREPLY(WORD event, WORD error) { return MAKELONG(event, error); }

inline constexpr int WSADESCRIPTION_LEN = 256;
inline constexpr int WSASYS_STATUS_LEN = 128;

struct WSADATA {
  WORD wVersion;
  WORD wHighVersion;
  char szDescription[WSADESCRIPTION_LEN + 1];
  char szSystemStatus[WSASYS_STATUS_LEN + 1];
  unsigned short iMaxSockets;
  unsigned short iMaxUdpDg;
  char* lpVendorInfo;
};
using LPWSADATA = WSADATA*;

// The generic socket address (16 bytes).
struct SOCKADDR {
  USHORT sa_family;
  char sa_data[14];
};
static_assert(sizeof(SOCKADDR) == 16);
using PSOCKADDR = SOCKADDR*;
using LPSOCKADDR = SOCKADDR*;

// The IPX socket address: numbers in network byte order.
struct SOCKADDR_IPX {
  SHORT sa_family;
  char sa_netnum[4];
  char sa_nodenum[6];
  USHORT sa_socket;
};
static_assert(sizeof(SOCKADDR_IPX) == 14);
using PSOCKADDR_IPX = SOCKADDR_IPX*;

namespace platform::winsock {
int Startup(WORD version, LPWSADATA data);
int Cleanup();
int LastError();
void SetLastSocketError(int error);
SOCKET Socket(int family, int type, int protocol);
int CloseSocket(SOCKET s);
int Bind(SOCKET s, const SOCKADDR* address, int length);
int GetSockName(SOCKET s, SOCKADDR* address, int* length);
int SetSockOpt(SOCKET s, int level, int name, const char* value, int length);
int GetSockOpt(SOCKET s, int level, int name, char* value, int* length);
int SendTo(SOCKET s, const char* buffer, int length, int flags, const SOCKADDR* to, int to_length);
int RecvFrom(SOCKET s, char* buffer, int length, int flags, SOCKADDR* from, int* from_length);
int AsyncSelect(SOCKET s, HWND window, UINT message, long events);
}  // namespace platform::winsock

inline int WSAStartup(WORD version, LPWSADATA data) { return platform::winsock::Startup(version, data); }
inline int WSACleanup() { return platform::winsock::Cleanup(); }
inline int WSAGetLastError() { return platform::winsock::LastError(); }
inline void WSASetLastError(int error) { platform::winsock::SetLastSocketError(error); }
inline SOCKET socket(int family, int type, int protocol) { return platform::winsock::Socket(family, type, protocol); }
inline int closesocket(SOCKET s) { return platform::winsock::CloseSocket(s); }
inline int bind(SOCKET s, const SOCKADDR* address, int length) { return platform::winsock::Bind(s, address, length); }
inline int getsockname(SOCKET s, SOCKADDR* address, int* length) {
  return platform::winsock::GetSockName(s, address, length);
}
inline int setsockopt(SOCKET s, int level, int name, const char* value, int length) {
  return platform::winsock::SetSockOpt(s, level, name, value, length);
}
inline int getsockopt(SOCKET s, int level, int name, char* value, int* length) {
  return platform::winsock::GetSockOpt(s, level, name, value, length);
}
inline int sendto(SOCKET s, const char* buffer, int length, int flags, const SOCKADDR* to, int to_length) {
  return platform::winsock::SendTo(s, buffer, length, flags, to, to_length);
}
inline int recvfrom(SOCKET s, char* buffer, int length, int flags, SOCKADDR* from, int* from_length) {
  return platform::winsock::RecvFrom(s, buffer, length, flags, from, from_length);
}
inline int WSAAsyncSelect(SOCKET s, HWND window, UINT message, long events) {
  return platform::winsock::AsyncSelect(s, window, message, events);
}
