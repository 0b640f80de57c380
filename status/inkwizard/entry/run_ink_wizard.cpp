#include "entry/run_ink_wizard.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "inkwizard.h"
#include "entry/own_module.h"
#include "pages/wizard_pages.h"
#include "platform/errors.h"
#include "platform/last_error.h"
#include "platform/modules.h"
#include "platform/spooler/spooler.h"
#include "platform/sync.h"
#include "platform/ui/user.h"

namespace inkwizard {
namespace {

struct MutexCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using Guard = std::unique_ptr<void, MutexCloser>;

struct PrinterCloser {
  void operator()(HANDLE printer) const { ClosePrinter(printer); }
};

// The module's folder, ending with "\"; empty when its path has none.
void own_folder(HMODULE module, char (&folder)[MAX_PATH]) {
  char path[MAX_PATH] = "";
  GetModuleFileNameA(module, path, sizeof path);
  char* last = std::strrchr(path, '\\');
  if (last) last[1] = '\0';
  else path[0] = '\0';
  std::strcpy(folder, path);
}

// Takes the missing names from the printer's level-2 information; false when
// the printer does not open or its information cannot be read.
bool complete_names(LPCSTR printer, std::string& driver, std::string& port, bool need_driver, bool need_port) {
  HANDLE raw = nullptr;
  if (!OpenPrinterA(printer, &raw, nullptr) || !raw) return false;
  std::unique_ptr<void, PrinterCloser> handle(raw);
  DWORD needed = 0;
  GetPrinterA(handle.get(), 2, nullptr, 0, &needed);
  if (needed == 0) return false;
  std::vector<BYTE> buffer(needed);
  if (!GetPrinterA(handle.get(), 2, buffer.data(), needed, &needed)) return false;
  const auto* info = reinterpret_cast<const PRINTER_INFO_2A*>(buffer.data());
  if (need_port) port = info->pPortName ? info->pPortName : "";
  if (need_driver) driver = info->pDriverName ? info->pDriverName : "";
  return true;
}

}  // namespace

std::string GuardName(const char* printer) { return std::string("/P ") + printer + "/M Inkwiz"; }

WORD RunInkWizard(LPCSTR printer, LPCSTR driver, LPCSTR port, LONG value, const DLGPROC* page_table, WORD,
                  SHORT mode) {
  if (!printer) return kResultNoPrinter;
  // One step: two calls at the same moment cannot both find the name free.
  // A guard that cannot be made leaves the call unguarded, as a failed
  // creation did when the guard was opened first and created after.
  Guard guard(CreateMutexA(nullptr, FALSE, GuardName(printer).c_str()));
  if (guard && GetLastError() == ERROR_ALREADY_EXISTS) return kResultAlreadyRunning;

  std::string driver_name, port_name;
  try {
    driver_name = driver ? driver : "";
    port_name = port ? port : "";
    if ((!driver || !port) && !complete_names(printer, driver_name, port_name, !driver, !port))
      return kResultNoPrinter;
  } catch (const std::bad_alloc&) {
    return kResultOutOfMemory;
  }

  auto state = std::unique_ptr<INKWIZSTATE>(new (std::nothrow) INKWIZSTATE{});
  if (!state) return kResultOutOfMemory;
  state->printer = printer;
  state->driver = driver_name.data();
  state->port = port_name.data();
  state->value = value;
  state->owner = GetActiveWindow();
  state->own_module = OwnModule();
  state->page_table = page_table;
  state->saved_x = -1;
  state->mode = mode;
  own_folder(state->own_module, state->own_folder);
  return RunWizardPages(state.get());
}

}  // namespace inkwizard
