// vigilshow: opens one printer's status window (detailed, simple or the
// progress view of a job) through the dispatcher library and ends; the
// window runs inside the dispatcher's call.
#pragma once

#include <string>

#include "platform/framework/app.h"

namespace vigilshow {

// The whole run for a command line (the text after the program's name): 0
// when the dispatcher was asked for the window, 1 after an error box (also
// said on standard error).
int RunShow(const std::string& command_line);

class CVigilShowApp : public CWinApp {
 public:
  CVigilShowApp();
  // Does the whole run; FALSE, so that no message loop runs.
  BOOL InitInstance() override;
  // The run's status: 1 when it ended with an error box.
  int ExitInstance() override;

  static void ShowOpenError(LPCSTR model, UINT caption_id, UINT text_id, UINT tail_id);

 private:
  int exit_status_ = 0;
};

}  // namespace vigilshow
