// The demo printer of tools/demomachine on a port, with the built modules in
// the machine root's system folder, and its model's default device mode, from
// which journalfix writes the sheets' print-properties files.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "demo_machine.h"
#include "model_lookups.h"
#include "platform/file_system.h"
#include "platform/spooler/spooler.h"
#include "platform/testing/installed_modules.h"
#include "propfix.h"
#include "services.h"

namespace jobkeep::testing {

inline void InstallDemoPrinter(const std::string& port) {
  platform::testing::InstallBuiltModules();
  demomachine::DemoMachine machine;
  machine.port = port;
  std::string error;
  ASSERT_TRUE(demomachine::Install(machine, error)) << error;
}

// The demo printer on LPT1:, which writes C:\OUT\lpt1.prn. Call through
// ASSERT_NO_FATAL_FAILURE.
inline void InstallDemoPrinterOnLpt1File() {
  ASSERT_NO_FATAL_FAILURE(InstallDemoPrinter("LPT1:"));
  ASSERT_TRUE(CreateDirectoryA("C:\\OUT", nullptr));
  ASSERT_EQ(platform::SetSpoolerPort("LPT1:", "C:\\OUT\\lpt1.prn"), 0u);
}

inline propfix::DevModeBytes DemoDevMode() {
  propfix::DevModeBytes bytes{};
  auto devmode = propkit::DefaultDevMode(propkit::CurrentServices(), "Demo Printer", "Demo Driver");
  EXPECT_TRUE(devmode.has_value());
  if (devmode) std::memcpy(bytes.data(), devmode->data(), bytes.size());
  return bytes;
}

}  // namespace jobkeep::testing
