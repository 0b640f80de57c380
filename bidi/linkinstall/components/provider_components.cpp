// BASE and the IP, IPX and SHARE providers, and the route bookkeeping they share.
#include "common/stacklayout/stacklayout.h"
#include "components/component_kinds.h"
#include "components/registry_writes.h"
#include "components/router_routes.h"

namespace linkinstall {
namespace {

// The subkey must bring its own leading backslash, as it is appended directly to the provider key.
std::string ProviderKey(const char* subkey) { return std::string(stacklayout::kProviderKey) + subkey; }

struct NamedDword {
  const char* name;
  DWORD value;
};

constexpr NamedDword kIplinkValues[] = {
    {"RetryWaitCount", 2},
    {"RetryWaitTime", 5000},
    {"BroadSendRetryCount", 2},
    {"BroadSendWaitTime", 5000},
    {"BroadReceiveWaitTime", 5000},
    {"BroadSendRetryCount2", 1},
    {"BroadSendWaitTime2", 3000},
    {"BroadReceiveWaitTime2", 3000},
    {"BroadModelWait", 2},
    {"BroadLimit", 10},
    {"ModelReqIntervalTime", 500},
    {"ModelReqRetryCnt", 2},
    {"CardCheckRcvWaitTime", 5000},
    {"CardCheckRetryCnt", 2},
    {"NPPConnectWaitTime", 300},
    {"ZEV_Check", 1},
    {"DiscoverySendIntervalTime", 200},
    {"DiscoverySendRetryCount", 2},
    {"DiscoveryGetNextSendIntervalTime", 300},
    {"DiscoveryTimeout", 10000},
};

// One table serves both the SHARE provider and the agent through WriteMailslotValues, so a change
// here affects both.
constexpr NamedDword kMailslotValues[] = {
    {"MailslotReadTimeout", 2500},   {"MailslotWriteRetryNumber", 3}, {"MailslotAckTimeout", 7500},
    {"MailslotReadDataTimeout", 120000}, {"MailslotMaxLen", 400},  {"MailslotReadInterval", 100},
};

}  // namespace

// Reports nothing itself; the caller finds a failed write in key.ok().
void WriteMailslotValues(KeyForWriting& key) {
  for (const auto& value : kMailslotValues) key.Dword(value.name, value.value);
}

BOOL BaseComponent::Apply(SetupState& setup) {
  KeyForWriting key(stacklayout::kRouterKey, setup);
  // The constructor has already logged the failure and set the internal error, so returning is
  // enough.
  if (!key.IsOpen()) return FALSE;
  key.Dword(stacklayout::kShareBuffersValue, 300);
  key.Dword(stacklayout::kQueueMaxValue, 64);
  // ReadInstalledState takes a non-empty value here as the sign that BASE is installed.
  key.Text(stacklayout::kExePathValue, setup.targetDir + "\\KLRR.EXE");
  if (!key.ok()) setup.errors.internal = TRUE;
  return key.ok();
}

// Compares what is wanted with the route list and changes the list only where they differ. present
// is updated to the wanted state, and goes back to FALSE if the route cannot be added.
BOOL ProviderComponent::UpdateRouterRegistration(SetupState& setup) {
  const BOOL want = WillBePresent();
  present = want;
  if (!want) return RemoveRouterRoute(route, setup);
  // Without this lookup each repeated installation would use up another numbered value for the
  // same route.
  if (FindRouterRoute(route)) return TRUE;
  if (AddRouterRoute(route, setup)) return TRUE;
  present = FALSE;
  return FALSE;
}

BOOL IpComponent::Apply(SetupState& setup) {
  // The result is kept rather than returned at once, so the provider's own values are written even
  // if the route update failed.
  BOOL result = UpdateRouterRegistration(setup);
  KeyForWriting key(ProviderKey("\\iplink"), setup);
  if (!key.IsOpen()) return FALSE;
  key.Text("ID00", "");
  key.Text(stacklayout::kProviderPathValue, setup.targetDir + "\\iplink.DLL");
  for (const auto& value : kIplinkValues) key.Dword(value.name, value.value);
  if (!key.ok()) setup.errors.internal = TRUE;
  return result && key.ok();
}

BOOL IpxComponent::Apply(SetupState& setup) {
  BOOL result = UpdateRouterRegistration(setup);
  {
    KeyForWriting key(ProviderKey("\\IPX"), setup);
    key.Text("ID00", "\\\\");
    // Unescaped, this is three backslashes, the name and one closing backslash; ID00 above is two
    // backslashes.
    key.Text("ID01", "\\\\\\QUARN_IPX_PRINTERS\\");
    key.Text(stacklayout::kProviderPathValue, setup.targetDir + "\\ipxlink.DLL");
    result = result && key.ok();
  }
  KeyForWriting environment(ProviderKey("\\IPX\\ENV"), setup);
  environment.Text("IWversion", "5.05");
  // hops comes from the requested setup through MarkComponentsKept. With -1 a "Hops" value already
  // in the registry stays untouched, while 0 is a real setting and is written.
  if (hops != -1) environment.Dword("Hops", static_cast<DWORD>(hops));
  result = result && environment.ok();
  if (!result) setup.errors.internal = TRUE;
  return result;
}

// Writes two keys, the provider's own and its Mailslot subkey. The second is attempted even if the
// first failed, and any failure sets the internal error.
BOOL ShareComponent::Apply(SetupState& setup) {
  BOOL result = UpdateRouterRegistration(setup);
  {
    KeyForWriting key(ProviderKey("\\SHARE"), setup);
    key.Text("ID00", "\\\\");
    key.Text(stacklayout::kProviderPathValue, setup.targetDir + "\\SHARELINK.DLL");
    result = result && key.ok();
  }
  KeyForWriting mailslot(ProviderKey("\\SHARE\\Mailslot"), setup);
  WriteMailslotValues(mailslot);
  result = result && mailslot.ok();
  if (!result) setup.errors.internal = TRUE;
  return result;
}

}  // namespace linkinstall
