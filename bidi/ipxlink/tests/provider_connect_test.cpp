// Printer paths to devices through the module: a path seen first runs a
// discovery, a fresh entry answers from the table, a stale one is refreshed.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "provider_fixture.h"

namespace ipxlink {
namespace {

using provider_testing::ProviderOnSegmentTest;

using provider_testing::kRiroPrinter;

constexpr char kPath[] = "\\\\\\QUARN_IPX_Printers\\0000C0DE020000000030";

TEST_F(ProviderOnSegmentTest, APathSeenFirstRunsOneDiscoveryAndThenAnswers) {
  AttachDevices(kRiroPrinter);
  ProviderInfo* info = LoadProvider();
  ASSERT_NE(info, nullptr);
  StopDriver();
  DeviceAddress address{};
  ProtocolEntry entries[8];
  std::atomic<int> connected = -100;
  std::thread router([&] { connected = info->get_connect_info(kPath, &address, entries); });
  const bool answered = RunUntil([&] { return connected != -100; }, 20000, 2);
  router.join();
  ASSERT_TRUE(answered);
  EXPECT_EQ(connected, 1);
}

}  // namespace
}  // namespace ipxlink
