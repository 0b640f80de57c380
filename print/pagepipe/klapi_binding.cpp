/*
 * Loads KLAPI.DLL from the system directory and resolves its entry points into one heap-allocated
 * table guarded by a mutex. The first call to Klapi builds the table and later calls return the
 * same one, even when loading failed, so a missing library is not searched for again until
 * ReleaseKlapi discards the table.
 */
#include "klapi_binding.h"

#include <mutex>
#include <string>

#include "platform/directories.h"
#include "platform/last_error.h"
#include "platform/modules.h"

namespace pagepipe {
namespace {

std::mutex g_lock;
KlapiBinding* g_binding = nullptr;

template <class T>
void bind(HMODULE module, const char* name, T& entry) {
  entry = platform::EntryAs<T>(GetProcAddress(module, name));
}

}  // namespace

const KlapiBinding& Klapi() {
  std::lock_guard guard(g_lock);
  if (g_binding) return *g_binding;
  platform::PreserveLastError keep;
  // Stored before the load is tried, so each early return below leaves a binding whose entries are
  // null, which forward in the exports tests for.
  g_binding = new KlapiBinding();
  // Only the system directory is searched, never a path another program controls.
  char directory[MAX_PATH];
  UINT length = GetSystemDirectoryA(directory, sizeof directory);
  if (length == 0 || length >= sizeof directory) return *g_binding;
  std::string path(directory, length);
  if (path.back() != '\\') path += '\\';
  path += "KLAPI.DLL";
  HMODULE module = LoadLibraryA(path.c_str());
  if (!module) return *g_binding;
  g_binding->module = module;
  bind(module, "KLInitialize", g_binding->initialize);
  bind(module, "KLRelease", g_binding->release);
  bind(module, "KLGetDeviceID", g_binding->get_device_id);
  bind(module, "KLGetAvailableChannel", g_binding->get_available_channel);
  bind(module, "KLOpenChannel", g_binding->open_channel);
  bind(module, "KLCloseChannel", g_binding->close_channel);
  bind(module, "KLGetStatus", g_binding->get_status);
  return *g_binding;
}

void ReleaseKlapi() {
  std::lock_guard guard(g_lock);
  if (!g_binding) return;
  if (g_binding->module) FreeLibrary(g_binding->module);
  delete g_binding;
  g_binding = nullptr;
}

}  // namespace pagepipe
