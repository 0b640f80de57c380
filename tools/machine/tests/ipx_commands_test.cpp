// The machine's IPX station as the machine tool sets it.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/machine_settings.h"
#include "tools/machine/tests/machine_tool_run.h"

namespace {

using machine_tool::testing::RunMachineTool;

TEST(IpxCommands, AttachSetsNodeAndSegmentDetachClearsThem) {
  platform::testing::ScopedMachineRoot root;
  const auto ready = root.path() / "hub.ready";
  // The unnamed stream is closed at the end of this statement, so the lines are on disk before the
  // tool runs.
  std::ofstream(ready) << "port 40000\nnetwork 0000C0DE\n";
  auto run = RunMachineTool({"ipx-attach", ready.string(), "020000000002"});
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(platform::ReadMachineSetting("ipx", "node", ""), "020000000002");
  EXPECT_EQ(platform::ReadMachineSetting("ipx", "segment", ""), ready.string());
  run = RunMachineTool({"ipx"});
  EXPECT_NE(run.output.find("127.0.0.1:40000"), std::string::npos) << run.output;
  ASSERT_EQ(RunMachineTool({"ipx-detach"}).exit_code, 0);
  EXPECT_EQ(RunMachineTool({"ipx"}).output, "no IPX station\n");
}

TEST(IpxCommands, BadNodesAndSegmentsAreRefusedAndChangeNothing) {
  platform::testing::ScopedMachineRoot root;
  const auto ready = root.path() / "hub.ready";
  std::ofstream(ready) << "port 40000\n";
  // The first four rows keep a good ready file and spoil just the node: 11 digits, all F, all
  // zero, and a G that is no hex digit. The fifth pairs a good node with an absent file.
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"ipx-attach", ready.string(), "02000000000"}, "invalid node"},
      {{"ipx-attach", ready.string(), "FFFFFFFFFFFF"}, "invalid node"},
      {{"ipx-attach", ready.string(), "000000000000"}, "invalid node"},
      {{"ipx-attach", ready.string(), "02000000000G"}, "invalid node"},
      {{"ipx-attach", (root.path() / "missing").string(), "020000000002"}, "not a hub's ready file"},
      {{"ipx-attach", ready.string()}, "usage"},
  };
  for (const auto& c : cases) {
    auto run = RunMachineTool(c.args);
    EXPECT_NE(run.exit_code, 0) << c.args.back();
    EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
  }
  EXPECT_EQ(platform::ReadMachineSetting("ipx", "node", ""), "");
}

}  // namespace
