/*
 * Loads provider libraries by following two registry steps: a numbered route value gives a
 * provider's name, and that provider's own key gives the library path. A route that fails on the
 * way is skipped, so the ones after it still load. Loaded modules stay in modules_ until the
 * destructor frees them.
 */
#include "provider_routes.h"

#include <cstdio>
#include <string>

#include "common/stacklayout/stacklayout.h"
#include "platform/last_error.h"
#include "platform/modules.h"
#include "platform/registry.h"
#include "router.h"

namespace klrr {
namespace {

// Leaves text unchanged on failure. The query is offered one byte less than the zeroed buffer, so
// a value stored without its terminator still ends properly; one longer than 259 bytes fails.
bool ReadText(HKEY root, const std::string& key_name, const char* value_name, std::string& text) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, key_name.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  char buffer[MAX_PATH] = {};
  DWORD type = 0, size = sizeof buffer - 1;
  LSTATUS status = RegQueryValueExA(key, value_name, nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || type != REG_SZ) return false;
  text = buffer;
  return true;
}

}  // namespace

ProviderRoutes::ProviderRoutes() {
  for (int number = 1; number <= 99; ++number) {
    char value_name[8];
    std::snprintf(value_name, sizeof value_name, stacklayout::kRouteValueFormat, number);
    std::string route;
    // A gap in the numbering is passed over without a log line: with 1 and 3 present, both are
    // tried.
    if (!ReadText(HKEY_LOCAL_MACHINE, stacklayout::kRouterKey, value_name, route)) continue;
    std::string line = std::string("route ") + value_name + " " + route;
    std::string path;
    if (!ReadText(HKEY_LOCAL_MACHINE, std::string(stacklayout::kProviderKey) + "\\" + route,
                  stacklayout::kProviderPathValue, path)) {
      AppendLine("router.log", line + " has no Path");
      continue;
    }
    HMODULE module = LoadLibraryA(path.c_str());
    if (!module) {
      AppendLine("router.log", line + " " + path + " not loaded (error " + std::to_string(GetLastError()) + ")");
      continue;
    }
    // Kept before the entry is looked up, so a library lacking it stays loaded too and is freed
    // with the others.
    modules_.push_back(module);
    bool bound = GetProcAddress(module, "KLPGetProviderInfo") != nullptr;
    AppendLine("router.log", line + " " + path + (bound ? " loaded, KLPGetProviderInfo bound"
                                                        : " loaded, KLPGetProviderInfo missing"));
  }
}

ProviderRoutes::~ProviderRoutes() {
  for (HMODULE module : modules_) FreeLibrary(module);
}

}  // namespace klrr
