// The kinds of component and what each writes when it is applied.
#pragma once

#include <string>

#include "components/setup_component.h"

namespace linkinstall {

// BASE: the request router's values, whatever its setup.
class BaseComponent : public SetupComponent {
 public:
  BaseComponent() : SetupComponent("BASE", "BASE") {}
  BOOL Apply(SetupState& setup) override;
};

// A provider listed in the router's routes under its key name.
class ProviderComponent : public SetupComponent {
 public:
  ProviderComponent(std::string name, std::string folder, std::string route)
      : SetupComponent(std::move(name), std::move(folder)), route(std::move(route)) {}
  // Makes the route list match whether the provider is wanted.
  BOOL UpdateRouterRegistration(SetupState& setup);

  std::string route;
};

// LPT: the parallel-port provider and, through monswap, the monitors.
class LptComponent : public ProviderComponent {
 public:
  // monswap_path: the monitor library, loaded by full path.
  explicit LptComponent(std::string monswap_path)
      : ProviderComponent("LPT", "LPT", "LPT"), monswap_path_(std::move(monswap_path)) {}
  BOOL Apply(SetupState& setup) override;

 private:
  std::string monswap_path_;
};

class IpComponent : public ProviderComponent {
 public:
  IpComponent() : ProviderComponent("IP", "IP", "iplink") {}
  BOOL Apply(SetupState& setup) override;
};

class IpxComponent : public ProviderComponent {
 public:
  IpxComponent() : ProviderComponent("IPX", "IPX", "IPX") {}
  BOOL Apply(SetupState& setup) override;

  int hops = -1;  // -1: "Hops" is not written
};

class ShareComponent : public ProviderComponent {
 public:
  ShareComponent() : ProviderComponent("SHARE", "SHARE", "SHARE") {}
  BOOL Apply(SetupState& setup) override;
};

// The remote request agent: a program started at log-on on 9x, a service on NT.
class AgentComponent : public SetupComponent {
 public:
  using SetupComponent::SetupComponent;

 protected:
  // The agent key and its "Mailslot" subkey as the agent will be.
  BOOL UpdateMailslotValues(SetupState& setup);
};

class Agent95Component : public AgentComponent {
 public:
  Agent95Component() : AgentComponent("AGENT95", "AGENT95") {}
  BOOL Apply(SetupState& setup) override;
};

class AgentNtComponent : public AgentComponent {
 public:
  AgentNtComponent() : AgentComponent("AGENTNT", "AGENTNT") {}
  BOOL Apply(SetupState& setup) override;
};

// PTP: the network provider, routed to the IP provider.
class PtpComponent : public SetupComponent {
 public:
  PtpComponent() : SetupComponent("PTP", "PtP") {}
  BOOL Apply(SetupState& setup) override;

  BOOL ipProviderHasId01 = FALSE;
};

// The six mailslot values under the SHARE provider's and the agent's keys.
class KeyForWriting;
void WriteMailslotValues(KeyForWriting& key);

}  // namespace linkinstall
