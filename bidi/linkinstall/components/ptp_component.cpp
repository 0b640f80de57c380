// PTP: the network provider, which routes network print paths to the IP
// provider; switching it takes effect at restart.
#include "components/component_kinds.h"
#include "fileops/network_provider.h"
#include "logs/setup_log.h"

namespace linkinstall {
namespace {

constexpr const char* kLprPrefixValue = "ID02";
constexpr const char* kLprPrefix = "\\\\QUARN_LPR\\";

}  // namespace

BOOL PtpComponent::Apply(SetupState& setup) {
  if (!keep) state = ComponentState::kOff;
  const bool switching_on = state == ComponentState::kOn && !present;
  const bool switching_off = state == ComponentState::kOff && present;
  if (switching_on || switching_off) {
    setup.log->Write("New PtP setting changed. Reset is necessary.");
    setup.errors.networkRestart = TRUE;
    present = switching_on;
  }
  const BOOL registered = SetNetworkProviderRegistry(present || ipProviderHasId01, *setup.log, setup);
  const BOOL prefix = SetIpProviderValue(present, kLprPrefixValue, kLprPrefix, *setup.log, setup);
  return registered && prefix;
}

}  // namespace linkinstall
