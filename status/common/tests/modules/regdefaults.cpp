// A model's status-window library as far as settings creation uses it: its
// SetRegDefaultValue writes what it was called with and one model default,
// and answers the HKLM value "software\QUARN\IVG3\TestDefaults" "Result" (0 when absent).
#include "common/registry/registry.h"
#include "platform/exports.h"

namespace {

int SetRegDefaultValue(LPCSTR profile_path, LPCSTR model, LPCSTR key_path) {
  Registry key(HKEY_CURRENT_USER, key_path, FALSE, KEY_ALL_ACCESS);
  if (!key.IsOpen()) return 1;
  key.SetString("DefaultsProfile", profile_path);
  key.SetString("DefaultsModel", model);
  key.SetDword("TrayIconSelected", 2);
  Registry defaults(HKEY_LOCAL_MACHINE, "software\\QUARN\\IVG3\\TestDefaults", FALSE, KEY_READ);
  return static_cast<int>(defaults.GetDword("Result", 0));
}

}  // namespace

PLATFORM_EXPORT_TABLE(PLATFORM_EXPORT(10, SetRegDefaultValue));
