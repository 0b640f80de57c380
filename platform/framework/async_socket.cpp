#include "platform/framework/async_socket.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>

#include "platform/framework/module_state.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"

namespace {

constexpr UINT kSocketNotice = WM_USER + 1;

}  // namespace

// Each thread's sockets and the hidden window their notices come to; a
// socket closed on another thread leaves it under the lock.
struct NoticeTable {
  HWND window = nullptr;
  std::mutex lock;
  std::map<SOCKET, CAsyncSocket*> sockets;

  ~NoticeTable() {
    if (window) DestroyWindow(window);
  }
};

namespace {

thread_local NoticeTable thread_sockets;

LRESULT CALLBACK NoticeProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != kSocketNotice) return DefWindowProcA(window, message, wparam, lparam);
  // A notice that was on its way when the socket closed finds no socket and is dropped.
  CAsyncSocket* target = nullptr;
  {
    std::lock_guard held(thread_sockets.lock);
    auto it = thread_sockets.sockets.find(static_cast<SOCKET>(wparam));
    if (it != thread_sockets.sockets.end()) target = it->second;
  }
  if (target && WSAGETSELECTEVENT(lparam) == FD_READ) target->OnReceive(WSAGETSELECTERROR(lparam));
  return 0;
}

HWND NoticeWindow() {
  if (thread_sockets.window) return thread_sockets.window;
  // One class per module: each module's procedure looks in its own socket
  // table, so a class taken from another module would lose every notice.
  char class_name[64];
  std::snprintf(class_name, sizeof class_name, "AfxSocketNotifications:%lx",
                static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(AfxGetInstanceHandle())));
  WNDCLASSA window_class{0, NoticeProcedure, 0, 0, AfxGetInstanceHandle(), nullptr, nullptr, nullptr, nullptr,
                         class_name};
  RegisterClassA(&window_class);  // a second registration fails harmlessly
  thread_sockets.window =
      CreateWindowExA(0, class_name, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  return thread_sockets.window;
}

}  // namespace

CAsyncSocket::~CAsyncSocket() {
  if (m_hSocket != INVALID_SOCKET) CAsyncSocket::Close();
}

BOOL CAsyncSocket::Socket(int socket_type, long events, int protocol, int address_family) {
  if (m_hSocket != INVALID_SOCKET) {
    WSASetLastError(static_cast<int>(WSAEINVAL));
    return FALSE;
  }
  SOCKET s = socket(address_family, socket_type, protocol);
  if (s == INVALID_SOCKET) return FALSE;
  HWND window = NoticeWindow();
  if (window == nullptr || WSAAsyncSelect(s, window, kSocketNotice, events) != 0) {
    const int error = WSAGetLastError();
    closesocket(s);
    WSASetLastError(error != 0 ? error : static_cast<int>(WSAENOBUFS));
    return FALSE;
  }
  m_hSocket = s;
  notice_table_ = &thread_sockets;
  std::lock_guard held(thread_sockets.lock);
  thread_sockets.sockets[s] = this;
  return TRUE;
}

BOOL CAsyncSocket::Bind(const SOCKADDR* address, int length) {
  return bind(m_hSocket, address, length) == 0 ? TRUE : FALSE;
}

int CAsyncSocket::SendTo(const void* buffer, int length, const SOCKADDR* to, int to_length, int flags) {
  return sendto(m_hSocket, static_cast<const char*>(buffer), length, flags, to, to_length);
}

int CAsyncSocket::ReceiveFrom(void* buffer, int length, SOCKADDR* from, int* from_length, int flags) {
  return recvfrom(m_hSocket, static_cast<char*>(buffer), length, flags, from, from_length);
}

BOOL CAsyncSocket::GetSockOpt(int option, void* value, int* length, int level) {
  return getsockopt(m_hSocket, level, option, static_cast<char*>(value), length) == 0 ? TRUE : FALSE;
}

BOOL CAsyncSocket::SetSockOpt(int option, const void* value, int length, int level) {
  return setsockopt(m_hSocket, level, option, static_cast<const char*>(value), length) == 0 ? TRUE : FALSE;
}

BOOL CAsyncSocket::GetSockName(SOCKADDR* address, int* length) {
  return getsockname(m_hSocket, address, length) == 0 ? TRUE : FALSE;
}

void CAsyncSocket::Close() {
  if (m_hSocket == INVALID_SOCKET) return;
  bool last = false;
  {
    std::lock_guard held(notice_table_->lock);
    notice_table_->sockets.erase(m_hSocket);
    last = notice_table_->sockets.empty();
  }
  // The thread's hidden window lives while the thread has sockets.
  if (last && notice_table_ == &thread_sockets && thread_sockets.window) {
    DestroyWindow(thread_sockets.window);
    thread_sockets.window = nullptr;
  }
  notice_table_ = nullptr;
  closesocket(m_hSocket);
  m_hSocket = INVALID_SOCKET;
}

void CAsyncSocket::OnReceive(int) {}
