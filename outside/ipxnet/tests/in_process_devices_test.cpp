// Scripted stations on the platform's in-process segment under a virtual
// clock: a platform IPX socket gets their answers, delayed ones only when
// time has come, without sleeping.
#include <gtest/gtest.h>

#include <cstring>

#include "in_process_devices.h"
#include "platform/clock.h"
#include "platform/machine_settings.h"
#include "platform/testing/child_process.h"
#include "platform/winsock/winsock.h"

namespace ipxnet {
namespace {

TEST(InProcessDevices, AnswersArriveAtOnceOrWhenTheVirtualClockReachesTheirDelay) {
  platform::testing::ScopedMachineRoot root;
  // Time moves only through Advance, so the delays below are exact to the millisecond.
  platform::VirtualClock clock;
  platform::ipx::InProcessSegment segment(0xC0DE);
  // Comes before the socket is opened, so that the socket joins this segment and not a hub.
  platform::ipx::UseInProcessSegment(&segment);
  platform::WriteMachineSetting("ipx", "node", "020000000002");
  std::string error;
  // The grammar requires a ready path, but here the stations attach to the segment object, so any
  // word will do.
  auto stations = ParseDeviceScript("station unused 020000000010\n"
                                    "answer 2102 \"HBM\" = \"hbm\" 01\n"
                                    "answer 2102 \"QUA\" = \"qua\" 02\ndelay 250\n",
                                    error);
  ASSERT_TRUE(stations) << error;
  InProcessDevices devices;
  ASSERT_TRUE(devices.Attach(segment, *stations, error)) << error;

  WSADATA data;
  ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
  SOCKET s = socket(AF_IPX, SOCK_DGRAM, NSPROTO_IPX);
  SOCKADDR_IPX local{};
  local.sa_family = AF_IPX;
  ASSERT_EQ(bind(s, reinterpret_cast<SOCKADDR*>(&local), sizeof local), 0);
  // Makes the socket non-blocking; otherwise the read that expects nothing would wait for ever, as
  // the clock stands still.
  ASSERT_EQ(WSAAsyncSelect(s, nullptr, 0, 0), 0);
  SOCKADDR_IPX device{};
  device.sa_family = AF_IPX;
  const std::uint8_t node[6] = {2, 0, 0, 0, 0, 0x10};
  std::memcpy(device.sa_nodenum, node, 6);
  reinterpret_cast<std::uint8_t*>(&device.sa_socket)[0] = 0x21;
  reinterpret_cast<std::uint8_t*>(&device.sa_socket)[1] = 0x02;
  char buffer[16];

  ASSERT_EQ(sendto(s, "HBM", 3, 0, reinterpret_cast<SOCKADDR*>(&device), sizeof device), 3);
  // An answer without a delay is there with neither Advance nor DeliverDue.
  ASSERT_EQ(recvfrom(s, buffer, sizeof buffer, 0, nullptr, nullptr), 4);
  EXPECT_EQ(std::memcmp(buffer, "hbm\x01", 4), 0);

  ASSERT_EQ(sendto(s, "QUA", 3, 0, reinterpret_cast<SOCKADDR*>(&device), sizeof device), 3);
  // One millisecond short of the delay of 250: DeliverDue must still hold the answer back, and the
  // next step reaches the limit exactly.
  clock.Advance(249);
  devices.DeliverDue();
  EXPECT_EQ(recvfrom(s, buffer, sizeof buffer, 0, nullptr, nullptr), SOCKET_ERROR);
  clock.Advance(1);
  devices.DeliverDue();
  ASSERT_EQ(recvfrom(s, buffer, sizeof buffer, 0, nullptr, nullptr), 4);
  EXPECT_EQ(std::memcmp(buffer, "qua\x02", 4), 0);

  closesocket(s);
  WSACleanup();
  // The segment is a local object, so the platform must let go of it before it is destroyed.
  platform::ipx::UseInProcessSegment(nullptr);
}

}  // namespace
}  // namespace ipxnet
