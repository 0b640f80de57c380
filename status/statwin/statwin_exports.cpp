/*
 * Gives the library its C entry points, most of them thin: they check their input, call into the
 * statwin code and pass its result back. The two functions that talk to the printer each build
 * their own port library binding and give up with 1 when it is not ready. The three window
 * starters share one function and differ in the window number and the job they hand it. The table
 * near the end ties each function to its ordinal, and the library's main function hands load and
 * unload notices to the framework.
 */
#include "statwin.h"

#include <cstdlib>
#include <cstring>

#include "app/monitor_status.h"
#include "app/notification_items.h"
#include "app/statwin_app.h"
#include "common/portlibrary/kl_api_loader.h"
#include "dialog/start_window.h"
#include "platform/exports.h"
#include "platform/resources.h"
#include "status/statwin/channels/channel_select.h"

namespace {

constexpr UINT kItemCountString = 1000;
constexpr UINT kFirstItemName = 1001;
constexpr int kItemNameBytes = 260;
// Indexed like the name strings: position 0 belongs to string 1001 and yields item 12. Order
// matters here, and a name added to the resources without an entry here yields item 0.
constexpr int kItemNumbers[] = {12, 11, 14, 9, 13};

// The application object is built as the library loads, which is when the
// trace switch is read.
[[maybe_unused]] const statwin::CStatwinApp& g_application = statwin::StatwinApp();

}  // namespace

extern "C" {

// The caller holds the position: it starts with *index at 0 and calls until 1 comes back, which
// also resets the index for another round. With *index at 2, string 1003 and item 14 are returned
// and *index becomes 3. The name buffer must have room for 260 bytes.
int PrEnumItem(HINSTANCE resource_library, int* index, char name[260], int* item) {
  char count_text[8] = {};
  LoadStringA(resource_library, kItemCountString, count_text, sizeof count_text);
  // A missing count string leaves the text empty and the count 0, so the enumeration ends at the
  // first call.
  const int count = std::atoi(count_text);
  if (*index < 0 || *index >= count) {
    *index = 0;
    return 1;
  }
  if (LoadStringA(resource_library, kFirstItemName + static_cast<UINT>(*index), name, kItemNameBytes) <= 0)
    name[0] = '\0';
  *item = *index < static_cast<int>(std::size(kItemNumbers)) ? kItemNumbers[*index] : 0;
  ++*index;
  return 0;
}

int PrGetPrnData(void*, void*, int channel, int* length, void** buffer) {
  CKLApiLoader binding;
  // Tested before the channel, so channel 0 with an unready library gives 1, not -1.
  if (!binding.IsReady()) return 1;
  if (channel == 0) return -1;
  return statwin::ReceiveForMonitor(binding, channel, length, buffer);
}

int PrGetStatusB(void*, int channel_type, int channel, int* status_class, int* status_byte, int* sound_on,
                 int* item_on, const char* printer, const char* port, int report_failure, const char* model,
                 int* printing) {
  CKLApiLoader binding;
  // This early 1 leaves every output parameter untouched, though 1 is also the result for a stored
  // status; a caller can tell them apart only by values it set beforehand.
  if (!binding.IsReady()) return 1;
  return statwin::GetStatusForMonitor(binding, channel_type, channel, status_class, status_byte, sound_on, item_on,
                                      printer, port, report_failure, model, printing);
}

int PrReleaseReg() { return 0; }

int PrSelectChan(void*, const KLChanneInfo_* entries, int count, int* channel_type, int* out2, int* out3) {
  if (count < 1) return 1;
  CChannelSelect select(entries, count, kChannelTypeStatus);
  if (select.GetError() != 0) return select.GetError();
  std::int32_t type = 0;
  std::uint16_t id = 0;
  // When no status channel qualifies the function still returns 0 and writes no output, so the
  // caller has to preset *channel_type to notice it. The channel id is not handed on.
  if (select.GetStatChannel(&type, &id) == 0) {
    *channel_type = type;
    *out2 = 0;
    *out3 = 0;
  }
  return 0;
}

int PrSendPrnData(void*, void*, int length) { return length > 0 ? 0 : -1; }

int PrStartIVG_D(const char* printer, const char* port, const char* model, const char* profile_path,
                 const char* resource_library_path) {
  return statwin::StartStatusWindow(2, printer, port, model, profile_path, resource_library_path, 0);
}

int PrStartIVG_PM(const char* printer, const char* port, const char* model, const char* profile_path,
                  const char* resource_library_path, int job) {
  // The first argument selects the window: 1 simple, 2 detailed, 3 progress. Only the progress
  // window receives a job; the other starters pass 0.
  return statwin::StartStatusWindow(3, printer, port, model, profile_path, resource_library_path, job);
}

int PrStartIVG_S(const char* printer, const char* port, const char* model, const char* profile_path,
                 const char* resource_library_path) {
  return statwin::StartStatusWindow(1, printer, port, model, profile_path, resource_library_path, 0);
}

int SetRegDefaultValue(const char* profile_path, const char* model, const char* key_path) {
  return statwin::CopyModelDefaults(profile_path, model, key_path);
}

}  // extern "C"

// The numbers are part of the interface: a program that imports by ordinal would reach the wrong
// function if they were reordered, so they must match those listed in the header.
PLATFORM_EXPORT_TABLE(PLATFORM_EXPORT(1, PrEnumItem), PLATFORM_EXPORT(2, PrGetPrnData),
                      PLATFORM_EXPORT(3, PrGetStatusB), PLATFORM_EXPORT(4, PrReleaseReg),
                      PLATFORM_EXPORT(5, PrSelectChan), PLATFORM_EXPORT(6, PrSendPrnData),
                      PLATFORM_EXPORT(7, PrStartIVG_D), PLATFORM_EXPORT(8, PrStartIVG_PM),
                      PLATFORM_EXPORT(9, PrStartIVG_S), PLATFORM_EXPORT(10, SetRegDefaultValue));

namespace {

// The application object lives in the parts library; naming it here keeps it
// in the module, where the framework's attach finds it.
BOOL StatwinMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
  // Comes before AfxDllMain so that the application object exists when the framework looks for it;
  // the returned reference itself is not needed.
  statwin::StatwinApp();
  return AfxDllMain(module, reason, reserved);
}

}  // namespace

PLATFORM_DLL_MAIN(StatwinMain)
