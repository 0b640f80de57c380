// Test support: the engine attached as the module's entry point would attach
// it, and pages written by drawfix into a temporary machine root.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "drawfix/draw_command_writer.h"
#include "drawfix/draw_object_writer.h"
#include "platform/testing/child_process.h"

namespace replaycore::testing {

using Bytes = std::vector<std::uint8_t>;

// A fresh machine root; files are written into C:\ of it.
class MachineRootTest : public ::testing::Test {
 protected:
  // Writes the bytes to C:\<name> and returns the Windows path.
  std::string WriteFile(const std::string& name, const Bytes& bytes);
  std::filesystem::path HostPath(const std::string& name) const;

  platform::testing::ScopedMachineRoot root_;
};

// The status the calling thread's last exception left behind.
int LastStatus();

}  // namespace replaycore::testing
