// The option updater's application: no window and no message loop; the run
// happens in InitInstance, the clean-up in ExitInstance.
#pragma once

#include <memory>

#include "commandline/opt_refresh_command_line.h"
#include "platform/framework/app.h"
#include "run/instance_counter.h"

namespace optrefresh {

// The printer-information library's entry.
using QNOpenPrinterInfFunction = int (*)(LPCSTR printer, LPCSTR m, LPCSTR o, const void* previous, void* record,
                                         int d, int f);

class COptRefreshApp : public CWinApp {
 public:
  COptRefreshApp();
  BOOL InitInstance() override;
  int ExitInstance() override;

  COptRefreshCommandLine m_cmdInfo;
  int m_bOtherInstance = 0;  // another instance holds the printer

 private:
  // Steps 4 to 8 of a run: read, ask the library, store; false when nothing
  // was stored (said on standard error).
  bool RefreshRecord();

  std::unique_ptr<InstanceCounter> counter_;
  bool past_instance_check_ = false;
  // 1 when the run stored no record: it is the program's exit status, which
  // no caller of the option updater reads, for a person at a shell.
  int exit_status_ = 0;
};

}  // namespace optrefresh
