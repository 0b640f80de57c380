// The show program's application object; the framework's entry runs it.
#include "vigilshow_app.h"
#include "platform/framework/program_entry.h"

vigilshow::CVigilShowApp theApp;

// It says why it did nothing on standard error and exits 1, as on every failure.
const framework::FrameworkProgram framework::kFrameworkProgram{"vigilshow", 1, false};
