// vigilctl: without a control option opens a printer's monitoring
// preferences through the dispatcher library; /U closes windows and icons
// (one printer's or all), /C restarts every task-bar icon, /R has trayvigil
// take one printer's icon away. It ends at once.
#pragma once

#include <string>

#include "platform/framework/app.h"

namespace status {
class CmdParam;
}

namespace vigilctl {

// The whole run for a command line (the text after the program's name): 0
// when it did what was asked, 1 after an error box or when trayvigil could
// not be started (each also said on standard error).
int RunControl(const std::string& command_line);

class CVigilCtlApp : public CWinApp {
 public:
  CVigilCtlApp();
  // Does the whole run; FALSE, so that no message loop runs.
  BOOL InitInstance() override;
  // The run's status: 1 when it failed.
  int ExitInstance() override;

  static void ShowOpenError(LPCSTR model, UINT caption_id, UINT text_id, UINT tail_id);
  // Starts trayvigil with the options (in a parameter file when one can be
  // made) and /R; false when trayvigil was not found or not started.
  static bool RemoveIcon(status::CmdParam& options);

 private:
  int exit_status_ = 0;
};

}  // namespace vigilctl
