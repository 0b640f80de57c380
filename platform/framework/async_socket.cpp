#include "platform/framework/async_socket.h"

#include <cstdint>
#include <cstdio>
#include <list>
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
};

namespace {

// The tables belong to the module, each thread holding only a pointer to its
// own: a thread-local object with a destructor would keep the module mapped
// after its last FreeLibrary for as long as the thread lives, its static
// objects neither destroyed then nor made afresh at the next load. A table
// goes when its thread closes the last of its sockets; a thread's windows go
// with the thread, a module's with the module.
std::mutex g_tables_lock;
std::list<NoticeTable> g_tables;  // a list: tables keep their addresses
thread_local NoticeTable* t_thread_sockets = nullptr;

NoticeTable& ThreadSockets() {
  if (t_thread_sockets == nullptr) {
    std::lock_guard held(g_tables_lock);
    t_thread_sockets = &g_tables.emplace_back();
  }
  return *t_thread_sockets;
}

void ForgetThreadSockets() {
  NoticeTable* table = t_thread_sockets;
  t_thread_sockets = nullptr;
  std::lock_guard held(g_tables_lock);
  g_tables.remove_if([table](const NoticeTable& t) { return &t == table; });
}

LRESULT CALLBACK NoticeProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != kSocketNotice) return DefWindowProcA(window, message, wparam, lparam);
  // A notice that was on its way when the socket closed finds no socket and is dropped.
  CAsyncSocket* target = nullptr;
  if (NoticeTable* table = t_thread_sockets) {
    std::lock_guard held(table->lock);
    auto it = table->sockets.find(static_cast<SOCKET>(wparam));
    if (it != table->sockets.end()) target = it->second;
  }
  if (target && WSAGETSELECTEVENT(lparam) == FD_READ) target->OnReceive(WSAGETSELECTERROR(lparam));
  return 0;
}

HWND NoticeWindow() {
  NoticeTable& thread_sockets = ThreadSockets();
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
  notice_table_ = &ThreadSockets();
  std::lock_guard held(notice_table_->lock);
  notice_table_->sockets[s] = this;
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
  // The thread's hidden window and its table live while the thread has sockets.
  if (last && notice_table_ == t_thread_sockets) {
    if (notice_table_->window) DestroyWindow(notice_table_->window);
    ForgetThreadSockets();
  }
  notice_table_ = nullptr;
  closesocket(m_hSocket);
  m_hSocket = INVALID_SOCKET;
}

void CAsyncSocket::OnReceive(int) {}
