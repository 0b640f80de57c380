#include "statwin.h"

#include <cstdlib>
#include <cstring>

#include "app/statwin_app.h"
#include "platform/exports.h"
#include "platform/resources.h"

namespace {

constexpr UINT kItemCountString = 1000;
constexpr UINT kFirstItemName = 1001;
constexpr int kItemNameBytes = 260;
constexpr int kItemNumbers[] = {12, 11, 14, 9, 13};

}  // namespace

extern "C" {

int PrEnumItem(HINSTANCE resource_library, int* index, char name[260], int* item) {
  char count_text[8] = {};
  LoadStringA(resource_library, kItemCountString, count_text, sizeof count_text);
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

int PrSendPrnData(void*, void*, int length) { return length > 0 ? 0 : -1; }

int PrReleaseReg() { return 0; }

}  // extern "C"

PLATFORM_EXPORT_TABLE(PLATFORM_EXPORT(1, PrEnumItem), PLATFORM_EXPORT(4, PrReleaseReg),
                      PLATFORM_EXPORT(6, PrSendPrnData));
namespace {

// The application object lives in the parts library; naming it here keeps it
// in the module, where the framework's attach finds it.
BOOL StatwinMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
  statwin::StatwinApp();
  return AfxDllMain(module, reason, reserved);
}

}  // namespace

PLATFORM_DLL_MAIN(StatwinMain)
