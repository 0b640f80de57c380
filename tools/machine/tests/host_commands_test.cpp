// The machine tool's host table commands.
#include <gtest/gtest.h>

#include <string>

#include "platform/host_table.h"
#include "platform/machine_root.h"
#include "platform/network_address.h"
#include "tools/machine/tests/machine_tool_run.h"

namespace {

using machine_tool::testing::RunMachineTool;
using platform::testing::ScopedMachineRoot;

// The tests run the host table commands on a scoped machine root while a second root plays the
// other machine. The first adds a host, lists it and goes through calls that must fail. The second
// gives the same addresses to set-address and add-host and compares the stored values before and
// after, so a refusal has to show in the exit code, the message and the table alike.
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
  // The list shows the resolved path, so the expected one is resolved too; a temporary folder
  // reached through a symbolic link would not match otherwise.
  EXPECT_NE(listed.output.find(std::filesystem::canonical(server.path()).string()), std::string::npos);

  // The Win32 codes tell the refusals apart: 123 for a name with a blank in it, 3 for a folder
  // that does not exist, 87 for the machine's own root given as another machine.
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

// Both commands that store an address take only one a machine can have; a
// refused one is named in words, fails and leaves what was stored.
TEST(HostCommandsTest, AddressesOfNoMachineAreRefusedBySetAddressAndAddHost) {
  // The rows sit around the limits of the first number: 1 and 223 are taken, 0 and 224 upwards are
  // refused. Loopback addresses count as taken.
  const struct {
    const char* address;
    bool taken;
  } cases[] = {
      {"127.0.0.2", true},         {"127.0.0.1", true},         {"10.1.2.3", true},         {"1.0.0.0", true},
      {"223.255.255.254", true},   {"0.0.0.0", false},          {"0.1.2.3", false},         {"224.0.0.1", false},
      {"239.255.255.255", false},  {"240.0.0.1", false},        {"255.255.255.255", false},
  };
  ScopedMachineRoot other;
  ScopedMachineRoot root;
  platform::SetMachineRoot(root.path());
  // No row uses this address, so the first row makes a visible change.
  ASSERT_EQ(RunMachineTool({"set-address", "127.0.0.9"}).exit_code, 0);
  int row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    const std::string name = "srv" + std::to_string(row++);  // a name of its own: no entry before the row
    const std::string stored = platform::MachineAddress().value_or("none");
    auto set = RunMachineTool({"set-address", c.address});
    EXPECT_EQ(set.exit_code == 0, c.taken) << set.output;
    EXPECT_EQ(platform::MachineAddress().value_or("none"), c.taken ? c.address : stored);

    auto added = RunMachineTool({"add-host", name, other.path().string(), "--address", c.address});
    EXPECT_EQ(added.exit_code == 0, c.taken) << added.output;
    // The name is new in each row, so a refused address must leave no entry for it.
    EXPECT_EQ(platform::FindHostAddress(name).value_or("none"), c.taken ? c.address : "none");
    if (!c.taken) {
      for (const auto* run : {&set, &added}) {
        EXPECT_NE(run->output.find(std::string("invalid address '") + c.address + "': no machine has it"),
                  std::string::npos)
            << run->output;
      }
    }
  }
}

}  // namespace
