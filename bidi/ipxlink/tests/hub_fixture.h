// A hub of the simulated internetwork on network 0000C0DE, in a machine root
// of the test's own, with this machine as node 020000000001 on its segment
// and the engine on the provider's socket.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ipx/ipx_socket.h"
#include "platform/machine_root.h"
#include "platform/machine_settings.h"
#include "platform/testing/background_program.h"
#include "platform/testing/child_process.h"

namespace ipxlink::hub_testing {

class HubTest : public ::testing::Test {
 protected:
  // Starts the hub with further options (faults, a capture) and waits until it is ready.
  void StartHub(const std::vector<std::string>& options = {}) {
    std::vector<std::string> arguments = {"hub", "--network", "0000C0DE"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.insert(arguments.end(), {"--ready", ready.string()});
    hub_ = std::make_unique<platform::testing::BackgroundProgram>(platform::testing::ToolBuildPath("ipxnet"),
                                                                  arguments, root.path() / "hub.out");
    ASSERT_TRUE(platform::testing::WaitForFile(ready)) << hub_->Output();
  }
  // This machine on the hub's segment, with Winsock started; the test cleans it up.
  void JoinSegment() {
    platform::WriteMachineSetting("ipx", "node", "020000000001");
    platform::WriteMachineSetting("ipx", "segment", ready.string());
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
  }
  // The engine on socket 0x2102, given in network byte order as the provider does.
  static bool CreateEngine(IPXSocket& engine) {
    const std::uint8_t number[2] = {0x21, 0x02};
    std::uint16_t wire;
    std::memcpy(&wire, number, 2);
    return engine.Create(&wire, 100, 8192, 24576);
  }

  platform::testing::ScopedMachineRoot root;
  const std::filesystem::path ready = root.path() / "hub.ready";
  std::unique_ptr<platform::testing::BackgroundProgram> hub_;
};

}  // namespace ipxlink::hub_testing
