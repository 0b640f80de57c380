// The entry of a program built on the framework: its application runs with
// the command line after the program's name, exactly as the program got it,
// once the machine root holds a machine.
#include "platform/framework/program_entry.h"

#include <cstdio>
#include <new>
#include <string>
#include <string_view>

#include "platform/framework/app.h"
#include "platform/framework/module_state.h"
#include "platform/machine_root.h"
#include "platform/modules.h"
#include "platform/processes.h"

namespace {

int Refuse(const framework::FrameworkProgram& program, const std::string& why) {
  std::fprintf(stderr, "%s: %s\n", program.name, why.c_str());
  return program.refused_status;
}

}  // namespace

int main() {
  const framework::FrameworkProgram& program = framework::kFrameworkProgram;
  try {
    LPSTR arguments = AfxProgramArguments(GetCommandLineA());
    const std::string_view asked = arguments != nullptr ? arguments : "";
    if (!(program.answers_help && (asked == "--help" || asked == "-h"))) {
      const std::string problem = platform::MachineRootProblem(platform::MachineRootUse::kReads);
      if (!problem.empty()) return Refuse(program, problem);
    }
    return AfxWinMain(GetModuleHandleA(nullptr), nullptr, arguments, SW_SHOWNORMAL);
  } catch (const std::bad_alloc&) {
    return Refuse(program, "not enough memory");
  }
}
