// Test support for the framework: a fresh machine root per test and a clean
// thread afterwards (the thread's windows destroyed, temporary wrappers
// freed), and a log that handlers write to.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/framework/framework.h"
#include "platform/testing/child_process.h"

namespace framework::testing {

// What handlers did, in order ("view:100", "frame:ui:200", ...).
std::vector<std::string>& Calls();

// Destroys every window of the calling thread and frees temporary wrappers.
void CleanFrameworkThread();

class FrameworkTest : public ::testing::Test {
 protected:
  void SetUp() override { Calls().clear(); }
  void TearDown() override { CleanFrameworkThread(); }

  ::platform::testing::ScopedMachineRoot root_;
};

}  // namespace framework::testing
