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

// A machine root set up once for a suite and copied into each test's own
// fresh root: the tools that set it up start once per suite, not per test,
// and nothing one test writes is seen by another. While it lives, it is the
// machine root between tests; each test's ScopedMachineRoot nests inside it.
class PreparedMachine {
 public:
  // Makes the root current and links the built modules into it.
  PreparedMachine();
  // Runs a tool of the build in the prepared root; the first failure is kept.
  void Run(const std::string& tool, const std::vector<std::string>& args);
  // The demo printer, a sheet of its default device mode (C:\WINDOWS\sheet.prp)
  // and drawfix's demo job in C:\demo.
  void AddDemoJob();
  // Empty unless a step of the set-up failed.
  const std::string& error() const { return error_; }
  // Copies the prepared root, symbolic links as links, into `root`.
  void CopyInto(const std::filesystem::path& root) const;

 private:
  platform::testing::ScopedMachineRoot root_;
  std::string error_;
};

// The status the calling thread's last exception left behind.
int LastStatus();

}  // namespace replaycore::testing
