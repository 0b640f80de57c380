// The option updater's application object; the framework's entry runs it.
#include "run/opt_refresh_app.h"
#include "platform/framework/program_entry.h"

optrefresh::COptRefreshApp theApp;

// It says why it did nothing on standard error and exits 1, as on every failure.
const framework::FrameworkProgram framework::kFrameworkProgram{"optrefresh", 1, false};
