/*
 * Walks the current user's Run values and takes each value's name as a printer name. From it the
 * spooler gives the driver, the driver's registry key gives the model, and the two together give
 * the path of the tray program. The value's command is run only if it starts that very path; a
 * value without a model, a path or a matching command is skipped and the walk goes on.
 */
#include "hub/icon_restart.h"

#include <memory>
#include <string>

#include "common/asciicase/ascii_case.h"
#include "common/registry/registry.h"
#include "platform/processes.h"
#include "platform/spooler/spooler.h"
#include "platform/ui/ui_types.h"
#include "status/common/component_paths.h"
#include "status/common/profile.h"

namespace vigilhub {

namespace {

constexpr DWORD kValueBytes = 256;

bool EndsWithFileName(std::string_view path, std::string_view file) {
  return path.size() >= file.size() && status::EqualNoCase(path.substr(path.size() - file.size()), file);
}

// The driver the spooler names for the printer; "" when it cannot be read.
std::string DriverOf(const std::string& printer) {
  HANDLE handle = nullptr;
  if (!OpenPrinterA(printer.c_str(), &handle, nullptr)) return {};
  std::string driver;
  DWORD needed = 0;
  // The first call has no buffer and only asks for the size. The second fills one block that holds
  // both the structure and the strings it points to, so the name is copied out before the block is
  // freed.
  GetPrinterA(handle, 2, nullptr, 0, &needed);
  if (needed > 0) {
    auto buffer = std::make_unique<BYTE[]>(needed);
    if (GetPrinterA(handle, 2, buffer.get(), needed, &needed)) {
      const auto* info = reinterpret_cast<const PRINTER_INFO_2A*>(buffer.get());
      if (info->pDriverName != nullptr) driver = info->pDriverName;
    }
  }
  ClosePrinter(handle);
  return driver;
}

}  // namespace

// Strips the program from the front and judges what is left. For the program C:\a.exe the command
// C:\a.exe /x passes, while C:\a.exe2 fails because a 2 follows. An empty program is refused
// first, as it would match the front of any command.
bool CommandRunsProgram(std::string_view command, std::string_view program) {
  if (program.empty()) return false;
  const bool quoted = !command.empty() && command.front() == '"';
  if (quoted) command.remove_prefix(1);
  if (command.size() < program.size() || !status::EqualNoCase(command.substr(0, program.size()), program)) return false;
  command.remove_prefix(program.size());
  if (quoted) {
    if (command.empty() || command.front() != '"') return false;
    command.remove_prefix(1);
  }
  return command.empty() || command.front() == ' ' || command.front() == '\t';
}

void RestartTrayIcons() {
  Registry run(HKEY_CURRENT_USER, kRunKey, FALSE, KEY_READ);
  if (!run.IsOpen()) return;
  for (DWORD index = 0;; ++index) {
    const std::string name = run.EnumValue(index);
    if (name.empty()) break;
    const std::string driver = DriverOf(name);
    std::string model;
    {
      Registry driver_key(HKEY_LOCAL_MACHINE, (std::string(status::kDriverKeyPrefix) + driver).c_str(), FALSE,
                          KEY_READ);
      if (driver_key.IsOpen()) model = driver_key.GetString("ModelID", "", kValueBytes);
    }
    if (model.empty()) continue;
    const std::string path = status::GetTrayVigilPath(driver.c_str(), model.c_str());
    if (path.empty() || !EndsWithFileName(path, kTrayVigilFile)) continue;
    const std::string command = run.GetString(name.c_str(), "", kValueBytes);
    if (CommandRunsProgram(command, path)) WinExec(command.c_str(), SW_SHOW);
  }
}

}  // namespace vigilhub
