// The task-bar icon program's application object; the framework's entry runs it.
#include "tray_vigil_app.h"
#include "platform/framework/program_entry.h"

trayvigil::CTrayVigilApp theApp;

// It says why it did nothing on standard error and exits 1, as on every failure.
const framework::FrameworkProgram framework::kFrameworkProgram{"trayvigil", 1, false};
