// The entry of a program built on the framework: its application runs with
// the command line after the program's name, exactly as the program got it.
#include "platform/framework/app.h"
#include "platform/framework/module_state.h"
#include "platform/modules.h"
#include "platform/processes.h"

int main() {
  return AfxWinMain(GetModuleHandleA(nullptr), nullptr, AfxProgramArguments(GetCommandLineA()), SW_SHOWNORMAL);
}
