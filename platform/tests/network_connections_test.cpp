/*
 * Stores shares for device names with SetNetworkConnection and reads them back through
 * WNetGetConnectionA, checking both the error code and the text returned. Each test first makes a
 * ScopedMachineRoot, which has to outlive the connections set under it.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/errors.h"
#include "platform/network_connections.h"
#include "platform/testing/child_process.h"

namespace {

TEST(NetworkConnections, RedirectedDevicesGiveTheirShareOthersTheirError) {
  platform::testing::ScopedMachineRoot root;
  ASSERT_TRUE(platform::SetNetworkConnection("lpt2", "\\\\srv\\laser"));
  ASSERT_TRUE(platform::SetNetworkConnection("X:", "\\\\srv\\files"));
  // Case and one trailing colon don't matter: the share stored as "lpt2" answers to "LPT2:". LPT1
  // is a valid device without a share, so its error differs from that of a malformed name.
  const struct {
    const char* device;
    DWORD result;
    const char* remote;
  } cases[] = {
      {"LPT2:", NO_ERROR, "\\\\srv\\laser"}, {"lpt2", NO_ERROR, "\\\\srv\\laser"},
      {"x:", NO_ERROR, "\\\\srv\\files"},     {"LPT1:", ERROR_NOT_CONNECTED, ""},
      {"FILE:", ERROR_BAD_DEVICE, ""},        {"LPT10", ERROR_BAD_DEVICE, ""},
      {"", ERROR_BAD_DEVICE, ""},             {"LPT2::", ERROR_BAD_DEVICE, ""},
  };
  for (const auto& c : cases) {
    char remote[64] = {};
    DWORD length = sizeof remote;
    EXPECT_EQ(WNetGetConnectionA(c.device, remote, &length), c.result) << c.device;
    EXPECT_EQ(std::string(remote), c.remote) << c.device;
  }
  char small[4];
  DWORD length = sizeof small;
  EXPECT_EQ(WNetGetConnectionA("LPT2", small, &length), ERROR_MORE_DATA);
  // The size needed counts the terminating null: 11 characters of \\srv\laser plus 1.
  EXPECT_EQ(length, 12u);
  // An empty share removes the connection.
  ASSERT_TRUE(platform::SetNetworkConnection("LPT2:", ""));
  length = sizeof small;
  EXPECT_EQ(WNetGetConnectionA("LPT2", small, &length), ERROR_NOT_CONNECTED);
}

TEST(NetworkConnections, BadDeviceOrShareNamesAreRefused) {
  platform::testing::ScopedMachineRoot root;
  for (const char* device : {"PRN", "LPT0", "AB:", "LPT1x"}) {
    EXPECT_FALSE(platform::SetNetworkConnection(device, "\\\\srv\\p")) << device;
  }
  for (const char* remote : {"srv\\p", "\\\\srv", "\\\\\\p", "\\\\srv\\", "\\\\srv\\p\n[Disks]"}) {
    EXPECT_FALSE(platform::SetNetworkConnection("LPT1", remote)) << remote;
  }
}

}  // namespace
