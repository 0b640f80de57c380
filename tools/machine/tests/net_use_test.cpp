// The machine tool's net-use command, run as the built tool.
#include <gtest/gtest.h>

#include <string>

#include "platform/errors.h"
#include "platform/network_connections.h"
#include "platform/testing/child_process.h"
#include "tools/machine/tests/machine_tool_run.h"

namespace {

using machine_tool::testing::RunMachineTool;

// The tool makes and removes the redirection in its own process; this process then looks it up
// with WNetGetConnectionA, so the result must outlive the tool's run.
TEST(NetUseCommand, RedirectsAndRemovesAndRefusesBadNames) {
  platform::testing::ScopedMachineRoot root;
  const struct {
    std::vector<std::string> words;
    int exit_code;
    const char* output_holds;
  } steps[] = {
      {{"net-use", "LPT2:", "\\\\srv\\laser"}, 0, ""},
      {{"net-use", "FILE:", "\\\\srv\\laser"}, 1, "not a device name"},
      {{"net-use", "LPT3", "srv\\laser"}, 1, "not a network share name"},
      {{"net-use"}, 1, "usage"},
  };
  for (const auto& step : steps) {
    auto run = RunMachineTool(step.words);
    EXPECT_EQ(run.exit_code, step.exit_code) << run.output;
    // An empty output_holds is found at position 0 of any output, so the successful row checks the
    // exit code alone.
    EXPECT_NE(run.output.find(step.output_holds), std::string::npos) << run.output;
  }
  char remote[64] = {};
  DWORD length = sizeof remote;
  EXPECT_EQ(WNetGetConnectionA("LPT2:", remote, &length), NO_ERROR);
  EXPECT_STREQ(remote, "\\\\srv\\laser");
  // With no share given, the redirection is removed; lower case without the colon still names
  // LPT2:.
  EXPECT_EQ(RunMachineTool({"net-use", "lpt2"}).exit_code, 0);
  // The length is an in-out argument, so it is set again before the second call.
  length = sizeof remote;
  EXPECT_EQ(WNetGetConnectionA("LPT2:", remote, &length), ERROR_NOT_CONNECTED);
}

}  // namespace
