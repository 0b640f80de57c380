// The demo printer of tools/demomachine on a port, with the built modules in
// the machine root's system folder, and its model's default device mode, from
// which journalfix writes the sheets' print-properties files; each step a
// test's check.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/lpt1_queue_program.h"

namespace jobkeep::testing {

inline void InstallDemoPrinter(const std::string& port) {
  std::string error;
  ASSERT_TRUE(SetUpDemoPrinter(port, error)) << error;
}

// The demo printer on LPT1:, which writes C:\OUT\lpt1.prn. Call through
// ASSERT_NO_FATAL_FAILURE.
inline void InstallDemoPrinterOnLpt1File() {
  std::string error;
  ASSERT_TRUE(SetUpDemoPrinterOnLpt1File(error)) << error;
}

inline propfix::DevModeBytes DemoDevMode() {
  const auto bytes = DemoDevModeBytes();
  EXPECT_TRUE(bytes.has_value());
  return bytes.value_or(propfix::DevModeBytes{});
}

}  // namespace jobkeep::testing
