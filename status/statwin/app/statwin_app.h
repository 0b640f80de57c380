// CStatwinApp: the library's application object and the state it holds for
// the whole process: the driver key of the last window started, the trace
// switch, the language section chosen and the status poll interval.
#pragma once

#include <string>

#include "platform/framework/app.h"

namespace statwin {

class CStatwinApp : public CWinApp {
 public:
  CStatwinApp();
  BOOL InitInstance() override;

  // "software\QUARN\IVG3\Driver\" + driver name; empty until a window starts.
  std::string common_key;
  // 1 when HKLM "Software\Quarn\IVG3" "log" was present and not 0 at load.
  int trace_flag = 0;
  std::string language_section;
  // Seconds between status polls.
  int poll_interval = 10;
  // The settings key the background monitor's last PrGetStatusB found for
  // its printer (or port), checked by its "Name" before each use: the monitor
  // calls every second, and a lookup by name reads every printer's key.
  std::string monitor_name;
  std::string monitor_key;
};

// The application object of this module.
CStatwinApp& StatwinApp();

// Reads the trace switch from the registry.
int ReadTraceFlag();
// String 1340 of `own_resources` as seconds, when it lies in 2..60; else 10.
int ReadPollInterval(HINSTANCE own_resources);

}  // namespace statwin
