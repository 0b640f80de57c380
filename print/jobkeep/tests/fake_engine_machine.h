// A demo machine whose replay engine is the stand-in engine (fakereplay.so
// under the engine's name) and whose LPT1: writes C:\OUT\lpt1.prn: the set-up
// of the controller tests that run whole jobs through the real transport.
#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "demo_machine.h"
#include "platform/files.h"
#include "platform/machine_root.h"
#include "platform/spooler/spooler.h"
#include "platform/testing/installed_modules.h"

namespace jobkeep::testing {

inline constexpr const char* kFakeEngineLpt1File = "C:\\OUT\\lpt1.prn";

// Call through ASSERT_NO_FATAL_FAILURE.
inline void InstallFakeEngineMachine(demomachine::DemoMachine machine) {
  platform::testing::InstallBuiltModules();
  const auto link = platform::SystemFolder() / "replaycore.so";
  std::filesystem::remove(link);
  std::filesystem::create_symlink(platform::testing::TestModuleBuildFolder() / "fakereplay.so", link);
  machine.port = "LPT1:";
  std::string error;
  ASSERT_TRUE(demomachine::Install(machine, error)) << error;
  ASSERT_TRUE(CreateDirectoryA("C:\\OUT", nullptr));
  ASSERT_EQ(platform::SetSpoolerPort("LPT1:", kFakeEngineLpt1File), 0u);
}

}  // namespace jobkeep::testing
