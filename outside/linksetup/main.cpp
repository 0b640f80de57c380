// linksetup: a scripted stand-in for the bidirectional stack's setup program
// "linkinstall.exe" with its installer library. It logs its command line to
// state/linksetup.log, reads "/Ret=WM:window;message" and "/Agt=", and does
// what state/linksetup.ini says (setup_script.h): adds the request router's
// routes, switches the agent's key on or off, and posts the result word to
// the window, or never posts, or ends at once.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/toolsupport/machine_root_check.h"
#include "common/toolsupport/messages.h"
#include "platform/clock.h"
#include "platform/last_error.h"
#include "platform/machine_root.h"
#include "platform/processes.h"
#include "platform/ui/messages.h"
#include "setup_script.h"
#include "stack_registry.h"
#include "switches.h"

namespace {

void Log(const std::string& line) {
  std::error_code ignored;
  std::filesystem::create_directories(platform::StateFolder(), ignored);
  std::ofstream(platform::StateFolder() / "linksetup.log", std::ios::app) << line << '\n';
}

int Fail(const std::string& message) {
  Log("error: " + message);
  std::fprintf(stderr, "linksetup: %s\n", message.c_str());
  return 2;
}

// Does what the command line and the script ask.
int Run() {
  const char* command_line = GetCommandLineA();
  Log(command_line != nullptr ? command_line : "");
  linksetup::SetupRequest request;
  std::string error;
  if (!linksetup::ReadSetupRequest(linksetup::SwitchesOf(command_line != nullptr ? command_line : ""), request, error)) {
    return Fail(error);
  }
  linksetup::SetupScript script;
  if (!linksetup::ReadSetupScript(script, error)) return Fail("state/linksetup.ini: " + error);
  if (script.answer == linksetup::Answer::kExit) return 0;
  Sleep(script.delay_ms);
  for (const std::string& route : script.routes) {
    if (!linksetup::AddRoute(route)) return Fail("cannot register the route " + route);
  }
  if (request.agent != linksetup::AgentRequest::kUnchanged &&
      !linksetup::SetAgentPresent(request.agent == linksetup::AgentRequest::kOn)) {
    return Fail("cannot change the agent's key");
  }
  if (script.answer == linksetup::Answer::kNever || !request.result_target) return 0;
  if (!PostMessageA(platform::ui::WindowHandle(request.result_target->window), request.result_target->message, 0,
                    static_cast<LPARAM>(script.result))) {
    char text[64];
    std::snprintf(text, sizeof text, "cannot post to window %08X (error %lu)", request.result_target->window,
                  static_cast<unsigned long>(GetLastError()));
    return Fail(text);
  }
  return 0;
}

}  // namespace

int main() {
  return toolsupport::RunTool("linksetup", [] {
    if (!toolsupport::MachineRootServes("linksetup", toolsupport::kNeedsMachine)) return 1;
    return Run();
  });
}
