// The framework's asynchronous socket: a Windows Sockets datagram socket
// whose arrivals call the virtual OnReceive on the thread that made it, from
// a hidden window of that thread, so only while that thread pumps messages.
// Close it before the creating thread ends.
#pragma once

#include "platform/framework/object.h"
#include "platform/winsock/winsock.h"

class CAsyncSocket : public CObject {
 public:
  CAsyncSocket() = default;
  ~CAsyncSocket() override;
  CAsyncSocket(const CAsyncSocket&) = delete;
  CAsyncSocket& operator=(const CAsyncSocket&) = delete;

  // Makes the socket and asks for the events' notices; FALSE with the
  // error for GetLastError.
  BOOL Socket(int socket_type, long events, int protocol, int address_family);
  BOOL Bind(const SOCKADDR* address, int length);
  int SendTo(const void* buffer, int length, const SOCKADDR* to, int to_length, int flags = 0);
  int ReceiveFrom(void* buffer, int length, SOCKADDR* from, int* from_length, int flags = 0);
  BOOL GetSockOpt(int option, void* value, int* length, int level = SOL_SOCKET);
  BOOL SetSockOpt(int option, const void* value, int length, int level = SOL_SOCKET);
  BOOL GetSockName(SOCKADDR* address, int* length);
  virtual void Close();
  static int GetLastError() { return WSAGetLastError(); }

  // Called when datagrams wait; error is 0 unless the notice carried one.
  virtual void OnReceive(int error_code);

  SOCKET m_hSocket = INVALID_SOCKET;

 private:
  // The creating thread's table of sockets, which its notices look in.
  struct NoticeTable* notice_table_ = nullptr;
};
