/*
 * Keeps the router's numbered route values by scanning them. Adding does not look for an existing
 * entry, so callers search with FindRouterRoute first, as UpdateRouterRegistration does.
 */
#include "components/router_routes.h"

#include <cstdio>

#include "common/registry/registry.h"
#include "common/stacklayout/stacklayout.h"
#include "components/registry_writes.h"
#include "internal/text.h"
#include "logs/setup_log.h"
#include "platform/registry.h"

namespace linkinstall {
namespace {

// Accepts exactly "KLP" and two digits: "KLP07" passes, "KLP7" and "KLP007" do not. Other values
// in the router key are thus never taken for routes.
bool IsRouteValueName(const std::string& name) {
  return name.size() == 5 && name.compare(0, 3, "KLP") == 0 && IsDecimalDigit(name[3]) && IsDecimalDigit(name[4]);
}

}  // namespace

std::optional<std::string> FindRouterRoute(const std::string& route) {
  Registry key(HKEY_LOCAL_MACHINE, stacklayout::kRouterKey);
  if (!key.IsOpen()) return std::nullopt;
  std::optional<std::string> found;
  for (DWORD index = 0;; ++index) {
    const std::string name = key.EnumValue(index);
    if (name.empty()) break;
    // The scan goes on after a match, so the last one in enumeration order wins.
    if (IsRouteValueName(name) && key.GetString(name.c_str(), "") == route) found = name;
  }
  return found;
}

BOOL AddRouterRoute(const std::string& route, SetupState& state) {
  KeyForWriting key(stacklayout::kRouterKey, state);
  if (!key.IsOpen()) return FALSE;
  for (int number = 1; number <= 99; ++number) {
    char name[8];
    std::snprintf(name, sizeof name, stacklayout::kRouteValueFormat, number);
    // Gaps are filled first: with KLP01 and KLP03 in use, a new route goes into KLP02.
    if (!key.get().GetString(name, "").empty()) continue;
    if (key.get().SetString(name, route.c_str())) return TRUE;
    state.errors.internal = TRUE;
    return FALSE;
  }
  // Reached only when all 99 values hold text.
  if (state.log) state.log->Write("Too many KLProviders.");
  state.errors.internal = TRUE;
  return FALSE;
}

BOOL RemoveRouterRoute(const std::string& route, SetupState& state) {
  const auto name = FindRouterRoute(route);
  // A route that is not listed counts as removed, so repeating the removal succeeds.
  if (!name) return TRUE;
  // Opened without creating the key, and with only the rights needed to read and to delete a
  // value.
  Registry key(HKEY_LOCAL_MACHINE, stacklayout::kRouterKey, FALSE, KEY_READ | KEY_SET_VALUE);
  if (key.IsOpen() && key.DeleteValue(name->c_str())) return TRUE;
  state.errors.internal = TRUE;
  return FALSE;
}

}  // namespace linkinstall
