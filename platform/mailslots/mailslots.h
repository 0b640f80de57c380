// Mailslots: one reader per name on its machine, any number of writers, whole
// messages without acknowledgement.
//
// The reader is CreateMailslotA("\\.\mailslot\NAME"); writers open
// "\\.\mailslot\NAME" (or the own computer name for ".") with CreateFileA and
// WriteFile one message per call. ReadFile returns one whole message: a
// buffer too small for the next one gives ERROR_INSUFFICIENT_BUFFER and keeps
// it; no message within the read time-out (on the platform clock; 0 polls)
// gives ERROR_SEM_TIMEOUT. Names are compared without regard to case. A
// reader takes only the messages of this machine written by its own user
// (others' are dropped unread) and those of other machines.
//
// Errors: a name already read on this machine gives ERROR_ALREADY_EXISTS; a
// local name nobody reads, ERROR_FILE_NOT_FOUND; a computer the host table
// does not know, ERROR_BAD_NETPATH. A reader that ends in any way, a killed
// one included, frees its name at once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/records.h"

constexpr DWORD MAILSLOT_WAIT_FOREVER = 0xFFFFFFFF;
constexpr DWORD MAILSLOT_NO_MESSAGE = 0xFFFFFFFF;

// max_message_size 0: any size (up to 64 KiB). The security attributes are checked and otherwise unused.
HANDLE CreateMailslotA(LPCSTR name, DWORD max_message_size, DWORD read_timeout, LPSECURITY_ATTRIBUTES security);
BOOL GetMailslotInfo(HANDLE mailslot, LPDWORD max_message_size, LPDWORD next_size, LPDWORD message_count,
                     LPDWORD read_timeout);
BOOL SetMailslotInfo(HANDLE mailslot, DWORD read_timeout);

namespace platform {
// ReadFile of a mailslot reader, and where the message came from (a mailslot
// read has no sender of its own): the dotted address of the machine whose
// datagram it was, or empty for a message written on this machine.
BOOL ReadMailslotMessage(HANDLE mailslot, void* buffer, DWORD size, DWORD* done, std::string& sender);
// The UDP port on which a machine with an address of its own receives the
// messages of a mailslot name from other machines (for relays between roots).
std::uint16_t MailslotDatagramPort(std::string_view name);
}  // namespace platform

inline HANDLE CreateMailslot(LPCSTR n, DWORD m, DWORD t, LPSECURITY_ATTRIBUTES s) { return CreateMailslotA(n, m, t, s); }
