// Printer paths to devices through the module: a path seen first runs a
// discovery, a fresh entry answers from the table, a stale one is refreshed,
// and one whose device has gone fails while its entry stays.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "netware_testing.h"
#include "platform/system_info.h"
#include "platform/ui/window.h"
#include "provider_fixture.h"

namespace ipxlink {
namespace {

using provider_testing::kRiroPrinter;
using provider_testing::Occurrences;
using provider_testing::ProviderOnSegmentTest;
using segment_testing::Station;

constexpr char kPath[] = "\\\\\\QUARN_IPX_Printers\\0000C0DE020000000030";

TEST_F(ProviderOnSegmentTest, APathIsSearchedFirstAnsweredFromTheTableThenRefreshed) {
  SettingsKey().SetDword("DeviceCacheTime", 20000);
  AttachDevices(kRiroPrinter);
  // Another station listening on both probe sockets hears every broadcast.
  Station& bystander = AddStation(segment_testing::StationNode(9), 0x2102);
  Station& snmp_bystander = AddStation(segment_testing::StationNode(9), 0x900F);
  ProviderInfo* info = LoadProvider();
  ASSERT_NE(info, nullptr);
  StopDriver();
  const std::size_t heard_at_load = bystander.arrivals().size() + snmp_bystander.arrivals().size();

  DeviceAddress address{};
  ProtocolEntry entries[8];
  ASSERT_EQ(ConnectFromRouter(info, kPath, &address, entries), 1);
  EXPECT_EQ(entries[0].protocol_id, PROTOCOL_RIRO);
  std::string log = TraceLog();
  EXPECT_EQ(Occurrences(log, "APIGetConnectInfo::TARGDEV_RET_NO_ENTRY"), 1u);
  // The search's key names the node: it is asked directly, nothing is broadcast.
  EXPECT_EQ(bystander.arrivals().size() + snmp_bystander.arrivals().size(), heard_at_load);

  // Within DeviceCacheTime the table answers, with no frame on the segment.
  const std::uint64_t sent = segment_.counts().sent;
  DeviceAddress again{};
  ASSERT_EQ(ConnectFromRouter(info, "\\\\\\quarn_ipx_printers\\0000BEEF020000000030", &again, entries), 1);
  EXPECT_EQ(segment_.counts().sent, sent);
  EXPECT_EQ(std::memcmp(again.bytes, address.bytes, sizeof address.bytes), 0);

  // After it, the entry is refreshed by a discovery of its address before the answer.
  Run(20010);
  ASSERT_EQ(ConnectFromRouter(info, kPath, &address, entries), 1);
  log = TraceLog();
  EXPECT_EQ(Occurrences(log, "APIGetConnectInfo::TARGDEV_RET_CACHED_TIMEOUT"), 1u);
  EXPECT_EQ(Occurrences(log, "APIGetConnectInfo::TARGDEV_RET_NO_ENTRY"), 1u);
  EXPECT_GT(segment_.counts().sent, sent);
  EXPECT_NE(log.find("END KLPGetConnectInfo( pAddress=0200000000300000000100000001 ) = 1"), std::string::npos);
}

TEST_F(ProviderOnSegmentTest, ADeviceThatHasGoneFailsAndItsEntryStays) {
  SettingsKey().SetDword("DeviceCacheTime", 20000);
  // The printer answers for its first 30 s only.
  AttachDevices((std::string(kRiroPrinter) + "silent-after 30000\n").c_str());
  ProviderInfo* info = LoadProvider();
  ASSERT_NE(info, nullptr);
  StopDriver();
  DeviceAddress address{};
  ProtocolEntry entries[8];
  ASSERT_EQ(ConnectFromRouter(info, kPath, &address, entries), 1);
  Run(30000);
  EXPECT_EQ(ConnectFromRouter(info, kPath, &address, entries), PROV_RET_FAILED);
  // Still in the table: the next look-up finds it stale again, not missing.
  EXPECT_EQ(ConnectFromRouter(info, kPath, &address, entries), PROV_RET_FAILED);
  const std::string log = TraceLog();
  EXPECT_EQ(Occurrences(log, "APIGetConnectInfo::TARGDEV_RET_NO_ENTRY"), 1u);
  EXPECT_EQ(Occurrences(log, "APIGetConnectInfo::TARGDEV_RET_CACHED_TIMEOUT"), 2u);
  EXPECT_NE(log.find("END KLPGetConnectInfo( pAddress=0200000000300000000100000001 ) = -1"), std::string::npos);
}

TEST_F(ProviderOnSegmentTest, ALoadAfterAnUnloadStartsWithAnEmptyTable) {
  AttachDevices(kRiroPrinter);
  for (int load = 0; load < 2; ++load) {
    ProviderInfo* info = LoadProvider();
    ASSERT_NE(info, nullptr);
    StopDriver();
    DeviceAddress address{};
    ProtocolEntry entries[8];
    ASSERT_EQ(ConnectFromRouter(info, kPath, &address, entries), 1);
    // A request left pending by the first load must not hold its ID in the second.
    EXPECT_EQ(info->device_id_request(5, &address), 0) << "load " << load;
    EXPECT_EQ(Occurrences(TraceLog(), "APIGetConnectInfo::TARGDEV_RET_NO_ENTRY"), load + 1u);
    Unload();
    // The window classes whose procedures are the library's code go with it.
    for (const char* name : {"DGSocket Notification", "RipSapManager Stop", "Discovery Notification"}) {
      WNDCLASSA window_class{};
      EXPECT_FALSE(GetClassInfoA(nullptr, name, &window_class)) << name << " after unload " << load;
    }
  }
}

}  // namespace
}  // namespace ipxlink

namespace ipxlink {
namespace {

// A NetWare queue path: nwhelper names the print server and port serving the
// queue, and the printer with that print server (the QNPC server's printers
// carry "PSERVER", port 4) is searched with the Hops setting as the key.
TEST_F(ProviderOnSegmentTest, AQueuePathFindsThePrinterOfItsPrintServer) {
  ASSERT_TRUE(platform::SetMachineWindowsVersion(platform::WindowsVersion::kNt4));
  SettingsKey().SetDword("Hops", 0);
  AttachDevices(provider_testing::QnpcServerScript().c_str());
  struct Case {
    const char* queues;
    const char* path;
    int expected;
  };
  const Case cases[] = {
      {"NW1\\QUEUE = PSERVER, 4\n", "NW1\\QUEUE", 2},
      // 19 or 21 digits, or a port that is no number, make a queue path too.
      {"\\\\\\QUARN_IPX_Printers\\0000C0DE02000000004 = PSERVER, 4\n", "\\\\\\QUARN_IPX_Printers\\0000C0DE02000000004", 2},
      {"\\\\\\QUARN_IPX_Printers\\0000C0DE020000000040:G = PSERVER, 4\n", "\\\\\\QUARN_IPX_Printers\\0000C0DE020000000040:G", 2},
      {"NW1\\OTHER = PSERVER, 5\n", "NW1\\OTHER", PROV_RET_FAILED},  // no printer on that port
      {"", "NW1\\UNKNOWN", PROV_RET_FAILED},                          // nwhelper knows no server
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(nwtesting::WriteNetWareScript(std::string("[queues]\n") + c.queues));
    ProviderInfo* info = LoadProvider();
    ASSERT_NE(info, nullptr);
    StopDriver();
    DeviceAddress address{};
    ProtocolEntry entries[8];
    EXPECT_EQ(ConnectFromRouter(info, c.path, &address, entries), c.expected) << c.path;
    if (c.expected > 0) {
      const std::uint8_t first_printer[14] = {2, 0, 0, 0, 0, 0x40, 0, 0, 0, 1, 0, 0, 0, 1};
      EXPECT_EQ(std::memcmp(address.bytes, first_printer, 14), 0) << c.path;
    }
    Unload();
  }
  // Each path that named a server ran one discovery when it was not in the table.
  EXPECT_EQ(Occurrences(TraceLog(), "APIGetConnectInfo::TARGDEV_RET_NO_ENTRY"), 4u);
}

}  // namespace
}  // namespace ipxlink

namespace ipxlink {
namespace {

// A print server whose printers serve port 0: nwhelper's port 255 for a queue stands for it.
TEST_F(ProviderOnSegmentTest, AQueueOnPrintServerPort255FindsThePrinterOnPort0) {
  ASSERT_TRUE(platform::SetMachineWindowsVersion(platform::WindowsVersion::kNt4));
  SettingsKey().SetDword("Hops", 0);
  std::string script = provider_testing::QnpcServerScript();
  const std::string port_4 = "\"PSERVER\"" + provider_testing::Zeros(41) + " 04";
  const std::size_t at = script.find(port_4);
  ASSERT_NE(at, std::string::npos);
  script.replace(at + port_4.size() - 2, 2, "00");
  AttachDevices(script.c_str());
  ASSERT_TRUE(nwtesting::WriteNetWareScript("[queues]\nNW1\\QUEUE = PSERVER, 255\n"));
  ProviderInfo* info = LoadProvider();
  ASSERT_NE(info, nullptr);
  StopDriver();
  DeviceAddress address{};
  ProtocolEntry entries[8];
  ASSERT_EQ(ConnectFromRouter(info, "NW1\\QUEUE", &address, entries), 2);
  const std::uint8_t first_printer[14] = {2, 0, 0, 0, 0, 0x40, 0, 0, 0, 1, 0, 0, 0, 1};
  EXPECT_EQ(std::memcmp(address.bytes, first_printer, 14), 0);
}

}  // namespace
}  // namespace ipxlink
