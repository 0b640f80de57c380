/*
 * Answers the monitor entries from a script and records each call. An entry first fetches its
 * result with ScriptedResult, then, in the two ReplaceMonitor forms, may register the monitor, and
 * last logs its arguments with the result. Nothing is kept in memory between calls: the script is
 * read anew each time, so a changed file takes effect at the next call.
 */
#include "monswap_script.h"

#include <cstdlib>
#include <fstream>

#include "common/registry/registry.h"
#include "platform/machine_root.h"
#include "platform/registry.h"

namespace monswap {
namespace {

constexpr const char* kMonitorsKey = "System\\CurrentControlSet\\control\\Print\\Monitors\\";

// Building a std::string from a null pointer is undefined, so null arguments are logged as a word.
std::string Text(const char* text) { return text ? text : "(null)"; }

}  // namespace

// The whole file is read and a later match replaces an earlier one, so the last line for an entry
// wins.
int ScriptedResult(const std::string& entry) {
  std::ifstream script(platform::StateFolder() / "monswap.ini");
  std::string line;
  int result = 0;
  while (std::getline(script, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The size test keeps line[entry.size()] in range. Requiring '=' right after the name stops
    // "ReplaceMonitor" from matching "ReplaceMonitorW2K=1".
    if (line.size() > entry.size() && line.compare(0, entry.size(), entry) == 0 && line[entry.size()] == '=') {
      result = static_cast<int>(std::strtol(line.c_str() + entry.size() + 1, nullptr, 10));
    }
  }
  return result;
}

void LogCall(const std::string& entry, const std::string& arguments, int result) {
  std::ofstream(platform::StateFolder() / "monswap.log", std::ios::app)
      << entry << '(' << arguments << ") = " << result << '\n';
}

void RegisterMonitor(const char* monitor, const char* library) {
  if (!monitor || !library) return;
  Registry key(HKEY_LOCAL_MACHINE, (std::string(kMonitorsKey) + monitor).c_str(), TRUE);
  key.SetString("Driver", library);
}

int ReplaceMonitor(const char* monitor, const char* library, const char* environment) {
  const int result = ScriptedResult("ReplaceMonitor");
  // Registers whatever the result is, even a scripted -1.
  RegisterMonitor(monitor, library);
  LogCall("ReplaceMonitor", Text(monitor) + ", " + Text(library) + ", " + Text(environment), result);
  return result;
}

int ReplaceMonitorW2K(const char* monitor, const char* library) {
  const int result = ScriptedResult("ReplaceMonitorW2K");
  // Here a negative result leaves the registry alone; 0 and above register.
  if (result >= 0) RegisterMonitor(monitor, library);
  LogCall("ReplaceMonitorW2K", Text(monitor) + ", " + Text(library), result);
  return result;
}

int RestoreMonitorW2K(const char* monitor, const char* library) {
  const int result = ScriptedResult("RestoreMonitorW2K");
  LogCall("RestoreMonitorW2K", Text(monitor) + ", " + Text(library), result);
  return result;
}

int ReplacePortMonitor(const char* port_monitor, const char* library) {
  const int result = ScriptedResult("ReplacePortMonitor");
  LogCall("ReplacePortMonitor", Text(port_monitor) + ", " + Text(library), result);
  return result;
}

int RestorePortMonitor(const char* port_monitor, const char* library) {
  const int result = ScriptedResult("RestorePortMonitor");
  LogCall("RestorePortMonitor", Text(port_monitor) + ", " + Text(library), result);
  return result;
}

int GetPrtDrvMaxSize() {
  const int result = ScriptedResult("GetPrtDrvMaxSize");
  LogCall("GetPrtDrvMaxSize", "", result);
  return result;
}

}  // namespace monswap
