// The machine's event log, printed one record a line.
#include <cstdio>
#include <string>

#include "common/toolsupport/counted_nouns.h"
#include "common/toolsupport/messages.h"
#include "platform/clock.h"
#include "platform/event_log.h"
#include "tools/machine/command.h"

namespace {

// Turns the stored event log into text, one line for each record, followed by a count. The command
// walks the records in the order ReadEventLog gives them, drops those of other sources when one is
// named, and uses this function for the type column, where an unlisted type becomes "unknown".
const char* type_name(WORD type) {
  switch (type) {
    case EVENTLOG_SUCCESS: return "success";
    case EVENTLOG_ERROR_TYPE: return "error";
    case EVENTLOG_WARNING_TYPE: return "warning";
    case EVENTLOG_INFORMATION_TYPE: return "information";
    case EVENTLOG_AUDIT_SUCCESS: return "audit-success";
    case EVENTLOG_AUDIT_FAILURE: return "audit-failure";
    default: return "unknown";
  }
}

}  // namespace

MACHINE_COMMAND("events", machine_tool::kNeedsMachine, "print the event log, or only the records of one source: [SOURCE]") {
  if (args.size() > 1) return machine_tool::Fail("usage: machine events [SOURCE]");
  int shown = 0;
  for (const auto& record : platform::ReadEventLog()) {
    if (!args.empty() && record.source != args[0]) continue;
    // Splits the 64-bit time into its low and high halves: 0x01D9000012345678 gives 0x12345678 and
    // 0x01D90000. No shift to local time is made.
    FILETIME file_time{static_cast<DWORD>(record.time), static_cast<DWORD>(record.time >> 32)};
    SYSTEMTIME time{};
    FileTimeToSystemTime(&file_time, &time);
    std::string line = toolsupport::PrintableText(record.source);
    for (const auto& text : record.strings) line += " | " + toolsupport::PrintableText(text);
    std::printf("%04u-%02u-%02u %02u:%02u:%02u %-13s %lu %s\n", time.wYear, time.wMonth, time.wDay, time.wHour,
                time.wMinute, time.wSecond, type_name(record.type), static_cast<unsigned long>(record.event_id),
                line.c_str());
    ++shown;
  }
  // Counts only the printed records; a source without any still ends with status 0.
  std::printf("%s\n", toolsupport::Counted(shown, "record").c_str());
  return 0;
}
