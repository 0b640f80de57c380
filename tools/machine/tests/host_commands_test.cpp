// The machine tool's host table commands.
#include <gtest/gtest.h>

#include "tools/machine/tests/machine_tool_run.h"

namespace {

using machine_tool::testing::RunMachineTool;
using platform::testing::ScopedMachineRoot;

TEST(HostCommandsTest, AddHostNamesAnotherRootAndHostsListsIt) {
  ScopedMachineRoot server;
  ScopedMachineRoot root;
  auto listed = RunMachineTool({"hosts"});
  EXPECT_EQ(listed.exit_code, 0);
  EXPECT_NE(listed.output.find("no other machines"), std::string::npos);
  auto added = RunMachineTool({"add-host", "srv", server.path().string()});
  EXPECT_EQ(added.exit_code, 0) << added.output;
  listed = RunMachineTool({"hosts"});
  EXPECT_NE(listed.output.find("srv"), std::string::npos) << listed.output;
  EXPECT_NE(listed.output.find(std::filesystem::canonical(server.path()).string()), std::string::npos);

  struct Case {
    std::vector<std::string> args;
    const char* words;
  } failures[] = {
      {{"add-host", "a b", server.path().string()}, "error 123"},
      {{"add-host", "x", (server.path() / "none").string()}, "error 3"},
      {{"add-host", "me", root.path().string()}, "error 87"},
      {{"add-host", "x"}, "usage"},
      {{"hosts", "extra"}, "usage"},
  };
  for (const auto& c : failures) {
    auto run = RunMachineTool(c.args);
    EXPECT_NE(run.exit_code, 0) << c.words;
    EXPECT_NE(run.output.find(c.words), std::string::npos) << run.output;
  }
}

}  // namespace
