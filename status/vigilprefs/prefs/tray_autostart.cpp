/*
 * Keeps the Run value for the printer's icon in step with the dialog and starts trayvigil for the
 * change at once. Both paths find trayvigil through the model and prefer to pass the printer in a
 * file, falling back to length-prefixed options when no file can be made. Removal reads the old
 * Run value first, because that text is what names the autostart file to delete.
 */
#include "prefs/tray_autostart.h"

#include "common/registry/registry.h"
#include "platform/files.h"
#include "platform/processes.h"
#include "status/common/command_options.h"
#include "status/common/component_paths.h"
#include "status/common/profile.h"
#include "status/common/program_command.h"

namespace vigilprefs {

namespace {

// Writing and removing must both take the name from here, or switching the icon off would miss the
// value written earlier.
const std::string& ValueName(const TrayPrinter& target) {
  return target.printer.empty() ? target.port : target.printer;
}

// The model gives the driver name, and both together give the path; callers take an empty path to
// mean that trayvigil was not found.
std::string TrayVigilPath(const std::string& model) {
  std::string driver;
  status::GetDriverName(model.c_str(), driver);
  return status::GetTrayVigilPath(driver.c_str(), model.c_str());
}

// The /A value of a Run value's command line, or "".
std::string AutostartFileOf(const std::string& command_line) {
  const status::CmdLine line(command_line);
  char letter = 0;
  std::string value;
  std::string file;
  // Options are scanned by index until the result is negative; if /A occurs more than once, the
  // last one counts.
  for (int n = 0; line.ScanOption(n, letter, value) >= 0; ++n) {
    if (letter == 'A' || letter == 'a') file = value;
  }
  return file;
}

void WriteAutostart(Registry& run, const TrayPrinter& target) {
  const std::string tray_path = TrayVigilPath(target.model);
  // Without trayvigil's path the value would start nothing at log-on.
  if (tray_path.empty()) return;
  status::CmdParam autostart;
  std::string options;
  if (autostart.MakeAutostartFile(target.printer.c_str(), target.port.c_str(), target.model.c_str()) == 1) {
    options = "/A \"" + autostart.folder + autostart.new_file + "\"";
  } else {
    // The options begin with a blank, which is dropped here because ProgramCommand puts its own
    // between path and options.
    options = LengthPrefixedOptions(target).substr(1);
  }
  run.SetString(ValueName(target).c_str(), status::ProgramCommand(tray_path, options).c_str());
}

void RemoveAutostart(Registry& run, const TrayPrinter& target) {
  const std::string old = run.GetString(ValueName(target).c_str(), "", 256);
  if (old.empty()) return;
  const std::string file = AutostartFileOf(old);
  // Only an autostart file of ours is deleted, never what another value names.
  if (!file.empty() && status::IsAutostartFilePath(file)) DeleteFileA(file.c_str());
  // The value goes last, since its command line had to be read to find the file.
  run.DeleteValue(ValueName(target).c_str());
}

}  // namespace

// The lengths count the characters between the quotes: printer "Desk Inkjet" on port "LPT1:" gives
// /P11 and /O5.
std::string LengthPrefixedOptions(const TrayPrinter& target) {
  return " /P" + std::to_string(target.printer.size()) + " \"" + target.printer + "\" /O" +
         std::to_string(target.port.size()) + " \"" + target.port + "\" /M \"" + target.model + "\"";
}

void UpdateTrayAutostart(const TrayPrinter& target, bool icon_enabled) {
  Registry run(HKEY_CURRENT_USER, status::kRunKey, TRUE, KEY_ALL_ACCESS);
  if (!run.IsOpen()) return;
  if (icon_enabled) {
    WriteAutostart(run, target);
  } else {
    RemoveAutostart(run, target);
  }
}

bool StartTrayVigil(const std::string& options, const std::string& model) {
  const std::string tray_path = TrayVigilPath(model);
  if (tray_path.empty()) return false;
  // CreateProcessA takes a writable command line, so the string is not const.
  std::string command = status::ProgramCommand(tray_path, options);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return false;
  // Nobody waits for trayvigil; closing both handles leaves it running and only releases this
  // process's hold on it.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

bool StartTrayVigilFor(const TrayPrinter& target, bool icon_enabled) {
  status::CmdParam parameters;
  // Must be set before MakeParamFile, which writes the removal into the file.
  parameters.remove = icon_enabled ? 0 : 1;
  std::string options;
  const bool with_file =
      parameters.MakeParamFile(target.printer.c_str(), target.port.c_str(), target.model.c_str()) == 1;
  if (with_file) {
    options = "/F \"" + parameters.new_file + "\"";
  } else {
    options = LengthPrefixedOptions(target).substr(1);
    // Without a file the removal has to travel as an option of its own.
    if (!icon_enabled) options += " /R";
  }
  if (StartTrayVigil(options, target.model)) return true;
  // After a successful start the file stays, as the new process may not have read it yet.
  if (with_file) parameters.DeleteParamFile(parameters.new_file.c_str());
  return false;
}

}  // namespace vigilprefs
