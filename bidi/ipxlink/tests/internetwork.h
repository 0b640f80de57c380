// A simulated IPX internetwork for one test or benchmark, in a folder of its
// own: hubs, a router, snmpd, scripted devices (real ipxnet and snmpd
// processes on loopback), and this machine root as a station on one hub.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/machine_settings.h"
#include "platform/testing/background_program.h"
#include "platform/testing/child_process.h"
#include "snmp_agent.h"

namespace ipxlink::network_testing {

class Internetwork {
 public:
  // The folder is the network's alone: an earlier network's ready files would pass for this one's.
  explicit Internetwork(std::filesystem::path folder) : folder_(std::move(folder)) {
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }

  // Starts a hub with fault options ("--loss", "0.3", ...) besides its capture.
  bool StartFaultyHub(const std::string& name, const std::string& network, const std::vector<std::string>& faults) {
    std::vector<std::string> arguments = {"hub", "--network", network, "--pcap", (folder_ / (name + ".pcap")).string()};
    arguments.insert(arguments.end(), faults.begin(), faults.end());
    arguments.insert(arguments.end(), {"--ready", Ready(name)});
    return Start(name, arguments);
  }
  // Ends a program started under that name (SIGTERM, then SIGKILL).
  void StopProgram(const std::string& name) {
    for (std::size_t i = 0; i < names_.size(); ++i)
      if (names_[i] == name) programs_[i]->Stop();
  }
  // A hub capturing to NAME.pcap in the folder, for a look with tshark when a case fails.
  bool StartHub(const std::string& name, const std::string& network) {
    return Start(name, {"hub", "--network", network, "--pcap", (folder_ / (name + ".pcap")).string(), "--ready",
                        Ready(name)});
  }
  // A router (node 0200000000FE) on the named hubs, answering RIP and SAP from its script.
  bool StartRouter(const std::string& script, const std::vector<std::string>& hubs) {
    std::ofstream(folder_ / "router.script") << script;
    std::vector<std::string> arguments = {"router", "--node", "0200000000FE", "--attach"};
    for (const auto& hub : hubs) arguments.push_back(Ready(hub));
    arguments.insert(arguments.end(), {"--script", (folder_ / "router.script").string(), "--ready", Ready("router")});
    return Start("router", arguments);
  }
  bool StartSnmpd(const snmpagent::AgentConfig& config, std::string& error) {
    std::filesystem::create_directories(folder_ / "snmpd");
    agent_ = snmpagent::SnmpAgent::Start(folder_ / "snmpd", config, error);
    return agent_ != nullptr;
  }
  // Scripted stations; "HUB:name" in the script stands for that hub's ready file.
  bool StartDevices(const std::string& name, std::string script) {
    for (std::size_t at; (at = script.find("HUB:")) != std::string::npos;) {
      const std::size_t end = script.find_first_of(" \n", at);
      script.replace(at, end - at, Ready(script.substr(at + 4, end - at - 4)));
    }
    std::ofstream(folder_ / (name + ".script")) << script;
    return Start(name, {"devices", (folder_ / (name + ".script")).string(), "--ready", Ready(name)});
  }
  // The station 020000000030 on the named hub, relaying SNMP to snmpd.
  bool StartBridge(const std::string& hub) {
    return StartDevices("bridge", "station HUB:" + hub + " 020000000030\nsnmp = " + std::to_string(agent_->port()) + "\n");
  }
  // This machine on the named hub as node 020000000001.
  void Join(const std::string& hub) const {
    platform::WriteMachineSetting("ipx", "node", "020000000001");
    platform::WriteMachineSetting("ipx", "segment", Ready(hub));
  }
  std::string Ready(const std::string& name) const { return (folder_ / (name + ".ready")).string(); }
  snmpagent::SnmpAgent* agent() { return agent_.get(); }
  std::string Outputs() const {
    std::string text;
    for (const auto& program : programs_) text += program->Output();
    return text;
  }

 private:
  bool Start(const std::string& name, const std::vector<std::string>& arguments) {
    names_.push_back(name);
    programs_.push_back(std::make_unique<platform::testing::BackgroundProgram>(
        platform::testing::ToolBuildPath("ipxnet"), arguments, folder_ / (name + ".out")));
    return platform::testing::WaitForFile(Ready(name));
  }

  std::filesystem::path folder_;
  std::unique_ptr<snmpagent::SnmpAgent> agent_;
  std::vector<std::string> names_;
  std::vector<std::unique_ptr<platform::testing::BackgroundProgram>> programs_;
};

}  // namespace ipxlink::network_testing
