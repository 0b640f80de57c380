// The preview library loaded into a fresh machine root, a fake host and a
// virtual clock that moves whenever a thread waits on it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "testing/fake_host.h"
#include "platform/testing/child_process.h"

namespace peekview::testing {

// Command ids of the preview.
inline constexpr UINT kPrint = 57607, kUndo = 57643, kPrintArea = 32792, kZoomFit = 32794, kZoomIn = 32795,
                      kZoomOut = 32796, kZoomMax = 32797, kModeZoom = 32802, kNext = 32805, kPrev = 32806,
                      kUnselect = 32813, kSelect = 32814, kWatermark = 32815, kCancel = 32817, kHelp = 32818,
                      kGoto = 32821, kDragDrop = 32822, kStandardBar = 32823, kPrintBar = 32824;

// Text of the preview's strings as the window layer holds them (code page 1252).
std::string Latin1(const char* utf8);

class PreviewTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::unique_ptr<PreviewSession> Start(DWORD flags = 0);
  // Loads the library afresh: the host loads it once per preview.
  void Reload();

  ::platform::testing::ScopedMachineRoot root_;
  std::unique_ptr<ClockDriver> clock_;
  HMODULE library_ = nullptr;
  FakeHost host_;
};

}  // namespace peekview::testing
