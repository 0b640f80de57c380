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
// icon window when its icon is shown, else none (the program ends).
CMainFrame* StartTray(const std::string& command_line);

class CTrayVigilApp : public CWinApp {
 public:
  CTrayVigilApp();
  BOOL InitInstance() override;
};

}  // namespace trayvigil
