// The printer's task-bar icon after a confirmed preferences dialog: the Run
// value that starts trayvigil at log-on with its autostart file, and the
// trayvigil started now to add, change or remove the running icon.
#pragma once

#include <string>

namespace vigilprefs {

struct TrayPrinter {
  std::string printer;
  std::string port;
  std::string model;
};

// Writes (icon on) or removes (icon off) the Run value named after the
// printer, or after the port when the printer has no name.
void UpdateTrayAutostart(const TrayPrinter& target, bool icon_enabled);

// Starts trayvigil with a parameter file (the R line when the icon is off),
// else with the length-prefixed options; the file is deleted when trayvigil
// does not start. true when the process was created.
bool StartTrayVigilFor(const TrayPrinter& target, bool icon_enabled);

// The command line: trayvigil's path (quoted when it holds a blank), a blank
// and the options; false when trayvigil cannot be found or started.
bool StartTrayVigil(const std::string& options, const std::string& model);

// " /P%d \"%s\" /O%d \"%s\" /M \"%s\"" with the lengths of printer and port.
std::string LengthPrefixedOptions(const TrayPrinter& target);

}  // namespace vigilprefs
