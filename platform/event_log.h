// The event log: RegisterEventSourceA, ReportEventA and DeregisterEventSource
// append records {time, source, type, category, id, strings, data} to the
// machine's log (state/event_log). A record is written whole or not at all:
// the tail a killed writer left half-written is cut off by the next writer
// and never read.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/security/security_records.h"

constexpr WORD EVENTLOG_SUCCESS = 0x0000;
constexpr WORD EVENTLOG_ERROR_TYPE = 0x0001;
constexpr WORD EVENTLOG_WARNING_TYPE = 0x0002;
constexpr WORD EVENTLOG_INFORMATION_TYPE = 0x0004;
constexpr WORD EVENTLOG_AUDIT_SUCCESS = 0x0008;
constexpr WORD EVENTLOG_AUDIT_FAILURE = 0x0010;

// server NULL, empty or this computer's name: this machine; another name gives ERROR_BAD_NETPATH.
HANDLE RegisterEventSourceA(LPCSTR server_name, LPCSTR source_name);
BOOL DeregisterEventSource(HANDLE event_log);
BOOL ReportEventA(HANDLE event_log, WORD type, WORD category, DWORD event_id, PSID user_sid, WORD string_count,
                  DWORD data_size, LPCSTR* strings, LPVOID raw_data);

namespace platform {

struct EventRecord {
  std::uint64_t time = 0;  // FILETIME units, UTC
  std::string source;
  WORD type = 0;
  WORD category = 0;
  DWORD event_id = 0;
  std::vector<std::string> strings;
  std::vector<BYTE> data;
  bool operator==(const EventRecord&) const = default;
};

// The bytes of one record as the log holds it, and its reader (outside input:
// a file any process may have left). ReadEventRecord gives the record and its
// length when bytes begin with a whole one.
std::vector<BYTE> EncodeEventRecord(const EventRecord& record);
std::optional<EventRecord> ReadEventRecord(std::span<const BYTE> bytes, std::size_t& length);

// Every whole record of the machine's log, oldest first.
std::vector<EventRecord> ReadEventLog();

}  // namespace platform
