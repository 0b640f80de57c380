// wardex95: the remote request agent for Windows 95 and 98, a window-less
// program registered as a service process. Its application's initialisation
// runs the agent on the main thread's message loop until WM_QUIT and always
// answers FALSE, so that the exit function then asks the router to exit,
// signals "KLRRWardex95QuitEvent" and clears the published thread id.
#include <cstdio>
#include <memory>

#include "common/registry/registry.h"
#include "common/stacklayout/stacklayout.h"
#include "core/agent_trace.h"
#include "platform/framework/app.h"
#include "platform/framework/program_entry.h"
#include "platform/modules.h"
#include "platform/sync.h"
#include "platform/threads.h"
#include "platform/ui/messages.h"
#include "startup/router_handshake.h"
#include "startup/run_agent.h"

namespace wardex {
namespace {

constexpr char kQuitEventName[] = "KLRRWardex95QuitEvent";
constexpr char kMainThreadIdValue[] = "MainThreadID";
constexpr char kNwlinkKey[] = "Enum\\Network\\NWLINK";

using RegisterServiceProcessFunction = DWORD(WINAPI*)(DWORD process_id, DWORD type);

// Why the agent did not run, for a person who started the program from a
// shell; the exit status stays 0 as the exit function answers.
void TellShell(const char* why) { std::fprintf(stderr, "wardex95: %s: the agent did not run\n", why); }

BOOL IsNwlinkInstalled() {
  Registry key(HKEY_LOCAL_MACHINE, kNwlinkKey, FALSE, KEY_READ);
  return key.IsOpen();
}

class Wardex95App : public CWinApp {
 public:
  BOOL InitInstance() override {
    trace_ = std::make_unique<tracekit::TraceBinding>();
    HMODULE kernel = GetModuleHandleA("KERNEL32.DLL");
    auto register_process = kernel ? platform::EntryAs<RegisterServiceProcessFunction>(
                                         GetProcAddress(kernel, "RegisterServiceProcess"))
                                   : nullptr;
    if (!register_process) {
      TellShell("this is no Windows 95 or 98 machine (KERNEL32.DLL has no RegisterServiceProcess; on Windows NT the"
                " agent is wardexnt, a service)");
      return FALSE;
    }
    register_process(0, 1);
    // The thread's message queue exists before its id is published, so that a
    // WM_QUIT posted right after publication is not lost.
    MSG peek;
    PeekMessageA(&peek, nullptr, 0, 0, PM_NOREMOVE);
    {
      Registry key(HKEY_LOCAL_MACHINE, stacklayout::kAgentKey, FALSE, KEY_WRITE);
      if (!key.IsOpen()) {
        KLTRACE(*trace_, kAgentTraceLevel, kStartupTraceSource, "Wardex??.exe, Failed in opening ThreadID key registry.");
        TellShell("cannot open HKLM\\SOFTWARE\\QUARN\\DAReridiv\\Wardex, which the installer makes (traced in"
                  " state/trace/wardex95.log)");
        return FALSE;
      }
      char id[16];
      std::snprintf(id, sizeof id, "%08x", static_cast<unsigned>(GetCurrentThreadId()));
      if (!key.SetString(kMainThreadIdValue, id)) {
        KLTRACE(*trace_, kAgentTraceLevel, kStartupTraceSource, "Wardex??.exe, Failed in writing ThreadID to registry.");
        TellShell("cannot write MainThreadID under HKLM\\SOFTWARE\\QUARN\\DAReridiv\\Wardex (traced in"
                  " state/trace/wardex95.log)");
        return FALSE;
      }
    }
    if (IsNwlinkInstalled()) {
      TellShell("the NWLINK network is installed (HKLM\\Enum\\Network\\NWLINK)");
      return FALSE;
    }
    if (StartRouter(*trace_) == 1) {
      RunAgent(*trace_, AgentMain::kMessageLoop, nullptr);
    } else {
      TellShell("the request router (KLRR) did not come up within 60 s");
    }
    return FALSE;
  }

  int ExitInstance() override {
    if (!trace_) trace_ = std::make_unique<tracekit::TraceBinding>();
    StopRouter();
    HANDLE quit = CreateEventA(nullptr, FALSE, FALSE, kQuitEventName);
    if (quit) {
      SetEvent(quit);
      CloseHandle(quit);
    }
    Registry key(HKEY_LOCAL_MACHINE, stacklayout::kAgentKey, FALSE, KEY_WRITE);
    if (!key.IsOpen()) {
      KLTRACE(*trace_, kAgentTraceLevel, kStartupTraceSource, "Wardex??.exe, Failed in opening ThreadID key registry #2.");
    } else if (!key.SetString(kMainThreadIdValue, "")) {
      KLTRACE(*trace_, kAgentTraceLevel, kStartupTraceSource, "Wardex??.exe, Failed in writing ThreadID to registry #2.");
    }
    return 0;
  }

 private:
  std::unique_ptr<tracekit::TraceBinding> trace_;
};

Wardex95App g_app;

}  // namespace
}  // namespace wardex

// Its exit status is 0 on every path, also where it did not run.
const framework::FrameworkProgram framework::kFrameworkProgram{"wardex95", 0, false};
