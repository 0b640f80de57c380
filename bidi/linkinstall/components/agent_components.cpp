// The remote request agent: wardex95 started at log-on on Windows 9x, the
// wardexnt service on Windows NT.
#include "agent/agent_control.h"
#include "common/stacklayout/stacklayout.h"
#include "components/component_kinds.h"
#include "components/registry_writes.h"
#include "internal/registry_access.h"
#include "logs/setup_log.h"
#include "platform/clock.h"
#include "platform/registry.h"

namespace linkinstall {
namespace {

constexpr const char* kAgentParentKey = "Software\\QUARN\\DAReridiv";
constexpr const char* kMailslotSubkey = "Mailslot";
constexpr const char* kMailslotNames[] = {"MailslotReadTimeout",     "MailslotWriteRetryNumber",
                                          "MailslotAckTimeout",      "MailslotReadDataTimeout",
                                          "MailslotMaxLen",          "MailslotReadInterval"};

// Deletes the agent's whole key; its absence is what "switched off" means.
void DeleteAgentKey(SetupState& setup) {
  Registry stack(HKEY_LOCAL_MACHINE, kAgentParentKey, TRUE, kOpenOrCreateAccess, setup.everyoneAttributes);
  if (stack.IsOpen()) stack.DeleteKey("Wardex");
}

// Whether switching the agent off may go on: its key can be changed, or there
// is none. Switching off never makes the key, not even for a moment: a run
// killed before the key went again would leave the agent marked installed,
// and the next run would switch it on.
bool AgentKeyAbsentOrWritable() {
  if (Registry(HKEY_LOCAL_MACHINE, stacklayout::kAgentKey, FALSE, kOpenOrCreateAccess).IsOpen()) return true;
  return !Registry(HKEY_LOCAL_MACHINE, stacklayout::kAgentKey).IsOpen();
}

}  // namespace

BOOL AgentComponent::UpdateMailslotValues(SetupState& setup) {
  if (WillBePresent()) {
    KeyForWriting agent(stacklayout::kAgentKey, setup);
    if (!agent.IsOpen()) return FALSE;
    KeyForWriting mailslot(stacklayout::kAgentMailslotKey, setup);
    WriteMailslotValues(mailslot);
    return mailslot.ok();
  }
  Registry agent(HKEY_LOCAL_MACHINE, stacklayout::kAgentKey, FALSE, kOpenOrCreateAccess);
  if (!agent.IsOpen()) return AgentKeyAbsentOrWritable();
  {
    Registry mailslot(HKEY_LOCAL_MACHINE, stacklayout::kAgentMailslotKey, FALSE, KEY_READ | KEY_SET_VALUE);
    if (mailslot.IsOpen()) {
      for (const char* name : kMailslotNames) mailslot.DeleteValue(name);
    }
  }
  agent.DeleteKey(kMailslotSubkey);
  return TRUE;
}

BOOL Agent95Component::Apply(SetupState& setup) {
  if (!UpdateMailslotValues(setup)) return FALSE;
  const std::string program = setup.targetDir + "\\wardex95.exe";
  if (WillBePresent()) {
    present = FALSE;
    KeyForWriting agent(stacklayout::kAgentKey, setup);
    if (!agent.IsOpen()) return FALSE;
    agent.Text("MainThreadID", "");
    KeyForWriting run_services(stacklayout::kRunServicesKey, setup);
    if (!run_services.IsOpen()) return FALSE;
    run_services.Text("Wardex95ExePath", program);
    present = agent.ok() && run_services.ok() && LaunchProgram(program);
    return TRUE;
  }
  ControlAgent95(0);
  Sleep(1000);
  present = FALSE;
  if (!AgentKeyAbsentOrWritable()) return FALSE;
  KeyForWriting run_services(stacklayout::kRunServicesKey, setup);
  if (!run_services.IsOpen()) return FALSE;
  run_services.get().DeleteValue("Wardex95ExePath");
  DeleteAgentKey(setup);
  return TRUE;
}

BOOL AgentNtComponent::Apply(SetupState& setup) {
  // The service is left alone for a user who may not change it; the
  // administrator check of phase 8 has refused the runs that would.
  if (setup.ntNonAdmin) return TRUE;
  if (!UpdateMailslotValues(setup)) return FALSE;
  if (WillBePresent()) {
    present = FALSE;
    KeyForWriting agent(stacklayout::kAgentKey, setup);
    if (!agent.IsOpen()) return FALSE;
    agent.Text("WardexNTExePath", setup.targetDir + "\\" + kAgentServiceProgram);
    agent.Text("WardexNTDisplayedName", kAgentDisplayName);
    agent.Text("WardeNTInternalName", kAgentServiceName);
    ControlAgentService(1, setup.targetDir, *setup.log);
    const BOOL started = StartAgentService(kAgentServiceName);
    present = agent.ok() && started;
    return TRUE;
  }
  ControlAgentService(0, setup.targetDir, *setup.log);
  present = FALSE;
  if (!AgentKeyAbsentOrWritable()) return FALSE;
  DeleteAgentKey(setup);
  return TRUE;
}

}  // namespace linkinstall
