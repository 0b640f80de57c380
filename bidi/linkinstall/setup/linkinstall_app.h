// CLinkinstallApp: the library's application object, which runs the setup
// for the one export.
#pragma once

#include "platform/framework/app.h"
#include "setup/setup_driver.h"

namespace linkinstall {

class CLinkinstallApp : public CWinApp {
 public:
  CLinkinstallApp() = default;

  int RunSetup(const char* switches, DWORD* reserved, DWORD* resultWord, SetupPhases& phases) {
    return driver_.RunSetup(switches, reserved, resultWord, phases);
  }

 private:
  SetupDriver driver_;
};

// The application object of this module.
CLinkinstallApp& LinkinstallApp();

}  // namespace linkinstall
