/*
 * Keeps the applications that share the stack as numbered registry values, each holding one name.
 * Adding and removing both look the name up first, so a repeated add stores nothing new and
 * removing an absent name succeeds.
 */
#include "record/app_names.h"

#include <cstdio>

#include "common/registry/registry.h"
#include "common/stacklayout/stacklayout.h"
#include "components/registry_writes.h"
#include "internal/text.h"
#include "logs/setup_log.h"
#include "platform/registry.h"

namespace linkinstall {

bool IsAppValueName(const std::string& name) {
  return name.size() == 5 && name.compare(0, 3, "App") == 0 && IsDecimalDigit(name[3]) && IsDecimalDigit(name[4]);
}

std::optional<std::string> FindAppName(const std::string& name) {
  const Registry key(HKEY_LOCAL_MACHINE, stacklayout::kAppNamesKey);
  if (!key.IsOpen()) return std::nullopt;
  std::optional<std::string> found;
  // The search does not stop at a match: if App03 and App07 both hold the name, the one enumerated
  // later is returned.
  for (DWORD index = 0;; ++index) {
    const std::string value = key.EnumValue(index);
    if (value.empty()) break;
    if (IsAppValueName(value) && key.GetString(value.c_str(), "") == name) found = value;
  }
  return found;
}

BOOL AddAppName(const std::string& name, SetupState& state) {
  KeyForWriting key(stacklayout::kAppNamesKey, state);
  if (!key.IsOpen()) return FALSE;
  if (FindAppName(name)) return TRUE;
  for (int number = 0; number <= 99; ++number) {
    char value[8];
    std::snprintf(value, sizeof value, "App%02d", number);
    // A number is free when its value is missing or empty, so gaps left by removals are filled:
    // with App00 and App02 taken, the name goes to App01.
    if (!key.get().GetString(value, "").empty()) continue;
    if (key.get().SetString(value, name.c_str())) return TRUE;
    state.errors.internal = TRUE;
    return FALSE;
  }
  state.log->Write("Too many application names.");
  state.errors.internal = TRUE;
  return FALSE;
}

BOOL RemoveAppName(const std::string& name, SetupState& state) {
  // A key that does not open holds no name to remove.
  Registry key(HKEY_LOCAL_MACHINE, stacklayout::kAppNamesKey, TRUE, KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY,
               state.everyoneAttributes);
  if (!key.IsOpen()) return TRUE;
  const auto found = FindAppName(name);
  if (!found) return TRUE;
  return key.DeleteValue(found->c_str());
}

}  // namespace linkinstall
