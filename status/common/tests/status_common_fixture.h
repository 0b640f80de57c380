// What the status/common tests share: a fresh machine root with the built
// modules, and text files written at Windows paths inside it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/testing/child_process.h"

namespace status::testing {

// Writes the bytes as they stand (no line-end conversion); false on failure.
bool WriteBytes(const std::string& windows_path, const std::string& bytes);
bool FileExists(const std::string& windows_path);

class StatusCommonTest : public ::testing::Test {
 protected:
  void SetUp() override;
  platform::testing::ScopedMachineRoot root_;
};

}  // namespace status::testing
