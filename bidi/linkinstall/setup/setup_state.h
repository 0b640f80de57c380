// The parsed switches, the environment and the error flags of one load of the
// installer library.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "platform/records.h"
#include "platform/win_types.h"

namespace linkinstall {

class SetupLog;

enum class SetupAction : int { kInstall = 0, kChange = 1, kUninstall = 2, kNotGiven = 3 };

// "On", "Off" and "NC" of the switch string.
enum class ComponentState : int { kOn = 0, kOff = 1, kNotChanged = 2 };

// The six components that "/KLP=" sets, in table order.
enum ProviderSlot : int { kBase = 0, kRoot = 1, kLpt = 2, kIp = 3, kIpx = 4, kShare = 5 };
constexpr int kProviderComponentCount = 6;

// The states that the switch string asks for; the driver hands them to the
// component table.
struct RequestedStates {
  std::array<ComponentState, kProviderComponentCount> providers{
      ComponentState::kNotChanged, ComponentState::kNotChanged, ComponentState::kNotChanged,
      ComponentState::kNotChanged, ComponentState::kNotChanged, ComponentState::kNotChanged};
  ComponentState agent = ComponentState::kNotChanged;
  ComponentState networkProvider = ComponentState::kNotChanged;
  std::optional<int> ipxHop;  // none: the hop value is not written
};

struct ErrorFlags {
  BOOL diskSpace = FALSE;
  BOOL adminRights = FALSE;
  BOOL filesInUse = FALSE;
  BOOL setupRunning = FALSE;
  BOOL switches = FALSE;
  BOOL fileMissing = FALSE;
  BOOL osUnsupported = FALSE;
  BOOL internal = FALSE;
  BOOL dirIgnored = FALSE;
  BOOL networkRestart = FALSE;
  BOOL portMonitorRestart = FALSE;
  BOOL filesAtRestart = FALSE;
};

struct SetupState {
  SetupAction action = SetupAction::kNotGiven;
  std::string setupVersion;
  BOOL fullUninstall = FALSE;
  BOOL inExistingInstallation = FALSE;
  std::string sourceDir;
  std::string targetDir;
  std::string dirSwitch;
  BOOL inkvigilPresent = FALSE;
  BOOL routerRegistered = FALSE;
  int osCode = 0;
  BOOL win95NewBuild = FALSE;
  BOOL ntAdmin = FALSE;
  BOOL ntNonAdmin = FALSE;
  BOOL force = TRUE;
  BOOL replacePortMonitor = TRUE;
  BOOL replaceLanguageMonitor = TRUE;
  BOOL replaceW2kLanguageMonitor = FALSE;
  BOOL providerSwitchGiven = FALSE;
  DWORD resultWindow = 0;
  DWORD resultMessage = 0;
  std::string appName;
  ErrorFlags errors;
  SetupLog* log = nullptr;
  RequestedStates requested;

  // Installation directory and record.
  // Descriptor that lets everyone use the keys the installer creates (NT
  // only); owned by the phases object and valid for the run.
  const SECURITY_ATTRIBUTES* everyoneAttributes = nullptr;
};

}  // namespace linkinstall
