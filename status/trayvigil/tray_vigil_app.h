// trayvigil: one task-bar icon for one printer (or port). The start reads the
// options, cleans up the autostart entry of a printer that has gone,
// completes the model and hands over to the hidden icon window, whose
// message loop runs until the window is destroyed.
#pragma once

#include <string>

#include "platform/framework/app.h"

namespace trayvigil {

class CMainFrame;

// The start for a command line (the text after the program's name): the
// icon window when its icon is shown, else none (the program ends). Why no
// icon is shown is said on standard error; *failed (when given) becomes true
// when that was a failure, not a second start or a removal as asked.
CMainFrame* StartTray(const std::string& command_line, bool* failed = nullptr);

class CTrayVigilApp : public CWinApp {
 public:
  CTrayVigilApp();
  BOOL InitInstance() override;
  // 1 when the start failed, else the message loop's status.
  int ExitInstance() override;

 private:
  bool start_failed_ = false;
};

}  // namespace trayvigil
