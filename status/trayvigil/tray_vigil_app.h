// trayvigil: one task-bar icon for one printer (or port). The start reads the
// options, cleans up the autostart entry of a printer that has gone,
// completes the model and hands over to the hidden icon window, whose
// message loop runs until the window is destroyed.
#pragma once

#include "platform/framework/app.h"

namespace trayvigil {

class CTrayVigilApp : public CWinApp {
 public:
  CTrayVigilApp();
  BOOL InitInstance() override;
};

}  // namespace trayvigil
