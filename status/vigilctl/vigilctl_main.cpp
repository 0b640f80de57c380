// The control program's application object; the framework's entry runs it.
#include "vigilctl_app.h"
#include "platform/framework/program_entry.h"

vigilctl::CVigilCtlApp theApp;

// It says why it did nothing on standard error and exits 1, as on every failure.
const framework::FrameworkProgram framework::kFrameworkProgram{"vigilctl", 1, false};
