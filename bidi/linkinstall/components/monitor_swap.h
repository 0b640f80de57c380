// The outside monitor library "monswap.dll", loaded by full path for one
// application of the LPT component, with its six entry points bound by name.
#pragma once

#include <string>

#include "platform/win_types.h"

namespace linkinstall {

class SetupLog;

class MonitorSwap {
 public:
  using MonitorCall = int (*)(const char* monitor, const char* library, const char* environment);
  using W2kMonitorCall = int (*)(const char* monitor, const char* library);
  using PortMonitorCall = int (*)(const char* port_monitor, const char* library);

  MonitorSwap() = default;
  ~MonitorSwap();
  MonitorSwap(const MonitorSwap&) = delete;
  MonitorSwap& operator=(const MonitorSwap&) = delete;

  // Loads the library and binds all six entries, logging each step; FALSE
  // when the library or any entry is missing.
  BOOL Load(const std::string& path, SetupLog& log);

  int ReplaceMonitor(const char* monitor, const char* library, const char* environment) const {
    return replace_monitor_(monitor, library, environment);
  }
  int ReplaceMonitorW2K(const char* monitor, const char* library) const {
    return replace_monitor_w2k_(monitor, library);
  }
  int ReplacePortMonitor(const char* port_monitor, const char* library) const {
    return replace_port_monitor_(port_monitor, library);
  }
  int RestorePortMonitor(const char* port_monitor, const char* library) const {
    return restore_port_monitor_(port_monitor, library);
  }

 private:
  HMODULE module_ = nullptr;
  MonitorCall replace_monitor_ = nullptr;
  W2kMonitorCall replace_monitor_w2k_ = nullptr;
  PortMonitorCall replace_port_monitor_ = nullptr;
  PortMonitorCall restore_port_monitor_ = nullptr;
};

}  // namespace linkinstall
