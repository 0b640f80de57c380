/*
 * Implements the mailslot calls on top of the reader and writer objects. An opener registered at
 * static initialization turns mailslot paths into local or remote writers, while CreateMailslotA
 * binds a local socket, wraps it in a reader, adds the receiver for other machines and registers
 * the handle last. The other handle calls look that reader up again. No table of names is kept
 * here: a local writer finds its reader through the socket address derived from the name.
 */
#include "platform/mailslots/mailslots.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/last_error.h"
#include "platform/mailslots/mailslot_names.h"
#include "platform/mailslots/mailslot_objects.h"
#include "platform/mailslots/remote_header.h"
#include "platform/mailslots/remote_mailslots.h"
#include "platform/network_address.h"
#include "platform/security/file_security.h"

namespace platform::mailslots {
namespace {

constexpr int kReceiveBufferBytes = 1 << 20;
constexpr long kSendTimeLimitSeconds = 5;

HANDLE fail_handle(DWORD error) {
  SetLastError(error);
  return INVALID_HANDLE_VALUE;
}

HANDLE open_local_writer(const MailslotPath& path) {
  LocalAddress local = LocalMailslotAddress(path.name);
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail_handle(ErrorFromErrno(errno));
  // A reader must be there now: a connect to an abstract name nobody holds is refused.
  int probe = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  // The probe is a second socket so that the sending one stays unconnected. Each message then
  // looks the name up afresh, and a reader that closed and was created again is still reached.
  bool read_there = probe >= 0 && ::connect(probe, reinterpret_cast<const sockaddr*>(&local.address), local.length) == 0;
  if (probe >= 0) ::close(probe);
  if (!read_there) {
    ::close(fd);
    return fail_handle(ERROR_FILE_NOT_FOUND);
  }
  // A send to a reader whose queue is full blocks; this limit makes it fail after five seconds
  // instead of hanging the writer.
  timeval limit{kSendTimeLimitSeconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  sockaddr_storage address{};
  std::memcpy(&address, &local.address, local.length);
  // The error given here is what a later write reports once the reader has gone.
  return RegisterHandle(std::make_shared<MailslotWriter>(fd, address, local.length, ERROR_FILE_NOT_FOUND));
}

// CreateFileA's part for "\\COMPUTER\mailslot\NAME".
bool open_mailslot_writer(std::string_view name, DWORD access, DWORD, DWORD disposition, DWORD, HANDLE& result) {
  auto path = ParseMailslotPath(name);
  // False leaves result untouched and means the name is no mailslot path. After this the answer is
  // true even on failure, with INVALID_HANDLE_VALUE in result and the reason in the last error.
  if (!path) return false;
  if (disposition != OPEN_EXISTING && disposition != OPEN_ALWAYS) {
    result = fail_handle(ERROR_INVALID_PARAMETER);
    return true;
  }
  if (!(access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA))) {
    result = fail_handle(ERROR_ACCESS_DENIED);
    return true;
  }
  result = IsLocalComputer(path->computer) ? open_local_writer(*path) : OpenRemoteMailslotWriter(*path);
  return true;
}

// The constant exists for its initializer, which registers the opener as a side effect.
[[maybe_unused]] const bool g_opener_registered = [] {
  RegisterSpecialFileOpener(open_mailslot_writer);
  return true;
}();

}  // namespace
}  // namespace platform::mailslots

using namespace platform::mailslots;

HANDLE CreateMailslotA(LPCSTR name, DWORD max_message_size, DWORD read_timeout, LPSECURITY_ATTRIBUTES security) {
  if (!name) return fail_handle(ERROR_INVALID_NAME);
  auto path = ParseMailslotPath(name);
  // Only "." is accepted: a reader cannot be created under a computer name, not even this
  // machine's own.
  if (!path || path->computer != ".") return fail_handle(ERROR_INVALID_NAME);
  DWORD error = ERROR_SUCCESS;
  if (!platform::security::ValidateCreationSecurity(security, error)) return fail_handle(error);
  LocalAddress local = LocalMailslotAddress(path->name);
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail_handle(platform::ErrorFromErrno(errno));
  // Each datagram carries its sender's credentials, from before the name can
  // be reached: the reader takes only its own user's (the name is seen by all).
  int pass_credentials = 1;
  if (::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &pass_credentials, sizeof pass_credentials) != 0) {
    // Saved before close, which may change errno.
    int option_error = errno;
    ::close(fd);
    return fail_handle(platform::ErrorFromErrno(option_error));
  }
  // Binding claims the name. The kernel refuses a second socket on the same address, which is how
  // an existing reader is noticed.
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&local.address), local.length) != 0) {
    int bind_error = errno;
    ::close(fd);
    return fail_handle(bind_error == EADDRINUSE ? ERROR_ALREADY_EXISTS : platform::ErrorFromErrno(bind_error));
  }
  int buffer = kReceiveBufferBytes;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  // The reader owns fd from here on, so the failure return below needs no close: dropping the
  // reader closes the socket and frees the name.
  auto reader = std::make_shared<MailslotReader>(fd, max_message_size, read_timeout);
  if (!StartRemoteMailslotReceiver(*path, reader, error)) return fail_handle(error);
  HANDLE handle = platform::RegisterHandle(reader);
  SetLastError(ERROR_SUCCESS);
  return handle;
}

BOOL GetMailslotInfo(HANDLE mailslot, LPDWORD max_message_size, LPDWORD next_size, LPDWORD message_count,
                     LPDWORD read_timeout) {
  auto reader = platform::FindHandleAs<MailslotReader>(mailslot);
  if (!reader) return platform::Fail(ERROR_INVALID_HANDLE);
  DWORD next = MAILSLOT_NO_MESSAGE, count = 0;
  reader->Peek(next, count);
  if (max_message_size) *max_message_size = reader->max_message_size();
  if (next_size) *next_size = next;
  if (message_count) *message_count = count;
  if (read_timeout) *read_timeout = reader->read_timeout();
  return TRUE;
}

BOOL SetMailslotInfo(HANDLE mailslot, DWORD read_timeout) {
  auto reader = platform::FindHandleAs<MailslotReader>(mailslot);
  if (!reader) return platform::Fail(ERROR_INVALID_HANDLE);
  // A read already waiting keeps the deadline it started with; the new time-out counts from the
  // next read.
  reader->set_read_timeout(read_timeout);
  return TRUE;
}

BOOL platform::ReadMailslotMessage(HANDLE mailslot, void* buffer, DWORD size, DWORD* done, std::string& sender) {
  sender.clear();
  // Checked here because ReadMessage writes through done at once.
  if (!done) return platform::Fail(ERROR_INVALID_PARAMETER);
  auto reader = platform::FindHandleAs<MailslotReader>(mailslot);
  if (!reader) return platform::Fail(ERROR_INVALID_HANDLE);
  return reader->ReadMessage(buffer, size, done, &sender);
}

std::uint16_t platform::MailslotDatagramPort(std::string_view name) {
  std::string upper(name);
  // The port is a hash of the name's bytes, so case has to be levelled first: "alerts" and
  // "ALERTS" give one port. The cast keeps bytes above 127 from reaching toupper as negative
  // values.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return mailslots::RemotePort(MailslotBasePort(), upper);
}
