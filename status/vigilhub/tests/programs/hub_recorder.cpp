// A program that only records how it was started: its command line, one line
// appended to state/recorder.log of the machine root. Tests place it under the
// name of a program the system starts.
#include <fstream>

#include "platform/machine_root.h"
#include "platform/processes.h"

int main() {
  const char* command_line = GetCommandLineA();
  std::ofstream(platform::StateFolder() / "recorder.log", std::ios::app)
      << (command_line != nullptr ? command_line : "") << '\n';
  return 0;
}
