/*
 * Opens the status window and keeps what it needs alive around it. StartStatusWindow first
 * prepares the job watcher and the port library, then makes the language library the source of
 * resources, loads the model's ink library and runs the dialog, which returns when the window is
 * closed. After that the ink library is freed, the earlier resource handle comes back and the
 * temporary wrappers are deleted. A failed start returns before the resource handle is changed, so
 * nothing has to be undone.
 */
#include "dialog/start_window.h"

#include <memory>
#include <string>

#include "app/driver_key.h"
#include "app/statwin_app.h"
#include "common/portlibrary/kl_api_loader.h"
#include "dialog/status_dialog.h"
#include "platform/framework/gdi.h"
#include "platform/framework/menu.h"
#include "platform/framework/module_state.h"
#include "platform/modules.h"
#include "platform/registry.h"
#include "platform/system_info.h"
#include "status/common/profile.h"
#include "status/statwin/progress/job_watcher.h"

namespace statwin {

namespace {

constexpr const char* kCommonSettingsKey = "software\\QUARN\\IVG3\\IVGCommon";

// A module freed when the window is done with it.
struct Library {
  HMODULE module = nullptr;
  ~Library() {
    if (module != nullptr) FreeLibrary(module);
  }
};

// Polling is not wanted where the system says the status cannot be read: a
// machine flag, or Windows 2000 for a model that says so.
bool StatusPollingWanted(const char* profile_path, const char* model) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kCommonSettingsKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
    DWORD value = 0, size = sizeof value, type = 0;
    const bool unsupported = RegQueryValueExA(key, "ERR_OSVERNOTSUPPORT", nullptr, &type,
                                              reinterpret_cast<LPBYTE>(&value), &size) == ERROR_SUCCESS &&
                             type == REG_DWORD && value == 1;
    RegCloseKey(key);
    if (unsupported) return false;
  }
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof version;
  // Starts at 1, so a profile without the WIN2000 entry leaves polling on; only an explicit 0
  // turns it off.
  int win2000 = 1;
  if (GetVersionExA(&version) && version.dwMajorVersion == 5 &&
      status::ReadIniInt(profile_path, model, "WIN2000", win2000) == 0 && win2000 == 0)
    return false;
  return true;
}

}  // namespace

void ReleaseTemporaryWrappers() {
  CWnd::DeleteTempMap();
  CDC::DeleteTempMap();
  CGdiObject::DeleteTempMap();
  CMenu::DeleteTempMap();
}

int StartStatusWindow(int view, const char* printer, const char* port, const char* model, const char* profile_path,
                      const char* resource_library_path, int job) {
  auto dialog = std::make_unique<CStatusDialog>();
  auto binding = std::make_unique<CKLApiLoader>();
  auto watcher = std::make_unique<CJobWatcher>();
  if (!watcher->SetPrinter(printer, port)) return 1;
  // Only the progress view can do without the status. Views 1 and 2 poll whatever the machine flag
  // or the profile says.
  const bool polling = view != 3 || StatusPollingWanted(profile_path, model);
  if (!polling) dialog->SwitchStatusTimerOff();
  // Without polling the port library is not needed, and the progress view opens even if it could
  // not be loaded.
  if (polling && !binding->IsReady()) return 1;

  Library resources;
  resources.module = resource_library_path != nullptr ? LoadLibraryA(resource_library_path) : nullptr;
  if (resources.module == nullptr) return 1;
  const HINSTANCE previous_resources = AfxGetResourceHandle();
  // The dialog's texts are loaded through this handle, so it has to be set before Run and set back
  // before resources frees the module.
  AfxSetResourceHandle(resources.module);

  // The model's ink library holds the ink meters' window class while the window is open.
  Library ink;
  std::string ink_library;
  // The ink library is optional: without the entry, or when loading fails, the window opens all
  // the same.
  if (status::ReadIniQuoted(profile_path, model, "InkDll", ink_library) == 0 && !ink_library.empty()) {
    const std::string common_key = BuildCommonKey(printer ? printer : "", model ? model : "");
    const std::string folder = InstallPathOf(common_key);
    // Hands over the key and folder found here, so that the dialog need not look them up again.
    dialog->UseCommonKey(common_key, folder);
    ink.module = LoadLibraryA((folder.empty() ? ink_library : folder + "\\" + ink_library).c_str());
  }
  // Added before the window runs, so the first progress step can already find the job.
  if (view == 3 && job != 0) watcher->AddJob(static_cast<DWORD>(job));
  dialog->Prepare(view, binding.get(), watcher.get(), resources.module);
  dialog->Run(printer, port, model, profile_path);

  // The ink library goes first, then the language library.
  if (ink.module != nullptr) FreeLibrary(ink.module);
  // Cleared so that the destructor of ink does not free the module a second time.
  ink.module = nullptr;
  AfxSetResourceHandle(previous_resources);
  ReleaseTemporaryWrappers();
  return 0;
}

}  // namespace statwin
