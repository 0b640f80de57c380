/*
 * Asks a printer channel for its status or its data on behalf of the background monitor. A text
 * status reply is fetched, parsed, stored under the printer's settings key and then mapped to a
 * class, an item and the sound switches; the binary channel type is only asked whether there is
 * anything. The status call returns 0 for nothing to report, -1 for ask again, and 1 otherwise.
 * Both public functions first call the library with a null buffer to learn the length and then
 * again to get the bytes. The settings path last found is kept in the application object between
 * calls.
 */
#include "app/monitor_status.h"

#include <algorithm>
#include <vector>

#include "app/debug_reply.h"
#include "app/notification_items.h"
#include "app/settings_values.h"
#include "app/statwin_app.h"
#include "app/trace.h"
#include "common/asciicase/ascii_case.h"
#include "common/portlibrary/port_library.h"
#include "common/registry/registry.h"
#include "common/settingskey/settings_key.h"
#include "platform/memory.h"
#include "platform/registry.h"
#include "status/statwin/reply/status_reply.h"

namespace statwin {

namespace {

constexpr int kBinaryReplyChannel = 0x02000001;

// A type that is neither one of these nor the binary one gets class 11 without the channel being
// asked.
bool IsTextStatusChannel(int type) { return type == 4 || type == 0x10000003 || type == 0x10010003; }

// The printer's settings key (the port's without a printer name), found once
// per call among every printer's keys; empty when there is none.
std::string SettingsKeyOf(const char* printer, const char* port) {
  // The port counts only when the printer name is null or empty; with both given, the printer name
  // wins.
  const bool by_port = (printer == nullptr || printer[0] == '\0') && port != nullptr && port[0] != '\0';
  const std::string name = by_port ? port : (printer != nullptr ? printer : "");
  CStatwinApp& app = StatwinApp();
  if (!app.monitor_key.empty() && app.monitor_name == name) {
    Registry key(HKEY_CURRENT_USER, app.monitor_key.c_str(), FALSE, KEY_READ);
    // The remembered path is used only while its key still opens and still carries the name, so a
    // deleted or reassigned key leads to a new search.
    if (key.IsOpen() && status::EqualNoCase(key.GetString("Name", "", 520), name)) return app.monitor_key;
  }
  std::string path;
  if (status::FindSettingsKey(printer, port, path) != 0) path.clear();
  app.monitor_name = name;
  // A failed search is remembered as an empty path, which the check above does not accept, so the
  // next call searches again.
  app.monitor_key = path;
  return path;
}

// A failed or unreadable reply: class 14 when the monitor reports failures, else 11.
int ReportFailure(int report_failure, int* status_class, int* sound_on, int* item_on, const char* printer,
                  const char* port, const char* model) {
  *status_class = report_failure != 0 ? 14 : 11;
  const std::string path = SettingsKeyOf(printer, port);
  SetComStatusAt(path, report_failure != 0 ? status::kComReadFailedReported : status::kComReadFailed);
  // The class, 11 or 14, serves as the item number here, without going through the status table.
  GetSoundFlagsAt(path, *status_class, sound_on, item_on, model);
  return 1;
}

}  // namespace

int GetStatusForMonitor(CKLApiLoader& binding, int channel_type, int channel, int* status_class, int* status_byte,
                        int* sound_on, int* item_on, const char* printer, const char* port, int report_failure,
                        const char* model, int* printing) {
  *sound_on = *item_on = *printing = *status_byte = 0;
  IvgTrace("---\nPrGetStatusB\n");
  if (channel_type == kBinaryReplyChannel) {
    DWORD size = 0;
    // The length query is the whole poll on this channel type. Any result but 0 and busy goes
    // through the failure path, and its class is also handed back as the status byte.
    const int result = binding.m_KLGetStatus(channel, nullptr, &size);
    if (result == 0) return 0;
    if (result == KLER_BUSY) return -1;
    ReportFailure(report_failure, status_class, sound_on, item_on, printer, port, model);
    *status_byte = *status_class;
    return 1;
  }
  if (!IsTextStatusChannel(channel_type)) {
    *status_class = 11;
    GetSoundFlags(printer, port, 11, sound_on, item_on, model);
    IvgTrace(" Status Num : %d,  Item Num : %d\n", *status_class, 11);
    return 1;
  }

  std::vector<BYTE> reply;
  // For a text channel type, channel 0 is not passed to the library: the Debug key supplies the
  // reply, and having none there counts as a failure.
  if (channel == 0) {
    reply = DebugReply();
    if (reply.empty()) return ReportFailure(report_failure, status_class, sound_on, item_on, printer, port, model);
  } else {
    DWORD size = 0;
    int result = binding.m_KLGetStatus(channel, nullptr, &size);
    IvgTrace(" Status length (KLAPI) : %d\n", static_cast<int>(size));
    IvgTrace(" (KLGetStatu() : %d)\n", result);
    if (result == 0) return 0;
    if (result == KLER_BUSY) return -1;
    // A null buffer should be answered with the needed size. Any other result left at this point,
    // even a positive one, is a failure.
    if (result != KLER_BUFFERSIZE)
      return ReportFailure(report_failure, status_class, sound_on, item_on, printer, port, model);
    // The second call may change size, so the allocated length is kept apart as the limit for what
    // it reports.
    const DWORD asked = size;
    // One byte more than asked, so the reply always ends in a NUL before it
    // is traced as text and parsed.
    try {
      reply.assign(static_cast<std::size_t>(asked) + 1, 0);
    } catch (const std::bad_alloc&) {
      // Lack of memory is answered like a busy channel, so the monitor may simply ask again.
      return -1;
    }
    result = binding.m_KLGetStatus(channel, reinterpret_cast<char*>(reply.data()), &size);
    if (result > 0) {
      // A positive result is the reply's length, capped at the buffer: 300 reported for 200 asked
      // gives 200, and reply[200] is the extra byte.
      const DWORD length = std::min<DWORD>(static_cast<DWORD>(result), asked);
      reply[length] = 0;
      reply.resize(length);
    } else {
      // This gives the trace an empty string to print; one of the returns below leaves before it
      // could be parsed.
      reply.assign(1, 0);
    }
    IvgTrace(" Printer status (KLAPI) : %s\n", reinterpret_cast<const char*>(reply.data()));
    IvgTrace(" (KLGetStatus() : %d)\n", result);
    if (result == KLER_BUSY) return -1;
    if (result < 0) return ReportFailure(report_failure, status_class, sound_on, item_on, printer, port, model);
    if (result == 0) return 0;
  }

  PrinterStatus record;
  // Parsing comes before storing, so an unreadable reply does not replace the one in the settings
  // key.
  if (ParseStatusReply(reply.data(), reply.size(), record) != 0)
    return ReportFailure(report_failure, status_class, sound_on, item_on, printer, port, model);
  const std::string path = SettingsKeyOf(printer, port);
  if (!StoreStatusReplyAt(path, reply.data(), static_cast<DWORD>(reply.size()))) return 1;
  SetComStatusAt(path, status::kComNewReply);
  *printing = record.st == 3 ? 2 : 1;
  *status_byte = record.st;
  int item = 0;
  // Class and item can differ, and the switches go by item: status number 5 gives class 3 but item
  // 12.
  MapStatusToItem(GetStatusNumber(record), status_class, &item);
  GetSoundFlagsAt(path, item, sound_on, item_on, model);
  IvgTrace(" Status Num : %d,  Item Num : %d\n", *status_class, item);
  return 1;
}

int ReceiveForMonitor(CKLApiLoader& binding, int channel, int* length, void** buffer) {
  DWORD size = 0;
  int result = binding.m_KLReceive(channel, nullptr, &size, 0);
  // Stays null unless the second receive brings data, and so decides below between handing over
  // and cancelling.
  HLOCAL kept = nullptr;
  DWORD kept_size = 0;
  if (result == KLER_BUFFERSIZE) {
    const DWORD asked = size;
    HLOCAL block = LocalAlloc(LMEM_FIXED, asked);
    if (block != nullptr) {
      result = binding.m_KLReceive(channel, block, &size, 0);
      if (result > 0) {
        kept = block;
        kept_size = std::min<DWORD>(static_cast<DWORD>(result), asked);
      } else {
        LocalFree(block);  // no data, or a failure: nothing is handed over
      }
    }
  }
  if (kept != nullptr) {
    // The old block is freed only once a new one is in hand. *buffer must therefore be null or a
    // LocalAlloc block on entry, and the caller owns the new one.
    if (*buffer != nullptr) LocalFree(*buffer);
    *buffer = kept;
    *length = static_cast<int>(kept_size);
  } else {
    // A failed allocation ends here as well. *buffer keeps its old block, so the caller must go by
    // *length.
    binding.m_KLReceiveCancel(channel);
    *length = 0;
  }
  return 0;
}

}  // namespace statwin
