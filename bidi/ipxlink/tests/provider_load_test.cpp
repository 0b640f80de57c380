// What loading the module sets up, seen from the segment: the provider's
// socket, the services asked of the router, the broadcast options, the cache
// periods, the ageing of the device table, and settings reaching discoveries.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "provider_fixture.h"

namespace ipxlink {
namespace {

using provider_testing::kRiroPrinter;
using provider_testing::Occurrences;
using provider_testing::ProviderOnSegmentTest;
using provider_testing::QnpcServerScript;
using segment_testing::Station;
using segment_testing::StationNode;

constexpr char kRiroPath[] = "\\\\\\QUARN_IPX_Printers\\0000C0DE020000000030";

TEST_F(ProviderOnSegmentTest, LoadingBindsTheProviderSocketAndAsksForTheThreeServiceTypes) {
  // A router that answers RIP, which makes it the neighbour asked for services.
  AttachDevices(("station router 021000000020\nanswer 0453 00 01 =" +
                 provider_testing::HexBytes(ipxnet::RipResponse({{0xBEEF, 1, 2}})) + "\n")
                    .c_str());
  Station& sap = AddStation({2, 0x10, 0, 0, 0, 0x20}, ipxnet::kSapSocket);
  Station& listener = AddStation(StationNode(9), 0x2102);
  ProviderInfo* info = LoadProvider();
  ASSERT_NE(info, nullptr);
  StopDriver();
  std::set<std::uint16_t> types;
  for (const auto& arrival : sap.arrivals()) {
    ASSERT_GE(arrival.payload.size(), 4u);
    types.insert(static_cast<std::uint16_t>(arrival.payload[2] << 8 | arrival.payload[3]));
  }
  EXPECT_EQ(types, (std::set<std::uint16_t>{0x0004, 0x9000, 0x090B}));
  // A discovery's probes leave from socket 2102.
  DiscoverFromRouter(info, "RIRO=0;SNMP=0;Local;Hops=0");
  DiscoverFromRouter(info, "SNMP=0;Local");
  ASSERT_FALSE(listener.arrivals().empty());
  EXPECT_EQ(listener.arrivals()[0].source.socket, 0x2102);
  EXPECT_EQ(listener.arrivals()[0].source.node, segment_testing::kOwnNode);
}

TEST_F(ProviderOnSegmentTest, BroadcastsFollowMaxBcastAndBcastDelay) {
  struct Case {
    std::uint32_t max_bcast;
    std::uint32_t bcast_delay;
    std::uint64_t least_gap;  // between the first RIRO and the first SNMP probe
    std::uint64_t most_gap;
  };
  // Two sends of each probe, 1500 ms apart: one at a time waits for the first to end.
  const Case cases[] = {{10, 700, 700, 800}, {10, 200, 200, 300}, {1, 200, 3000, 3200}};
  for (const Case& c : cases) {
    SettingsKey().SetDword("MaxBcast", c.max_bcast);
    SettingsKey().SetDword("BcastDelay", c.bcast_delay);
    Station& riro = AddStation(StationNode(9), 0x2102);
    Station& snmp = AddStation(StationNode(9), 0x900F);
    ProviderInfo* info = LoadProvider();
    ASSERT_NE(info, nullptr);
    StopDriver();
    DiscoverFromRouter(info, "Local");
    ASSERT_EQ(riro.arrivals().size(), 2u);
    ASSERT_EQ(snmp.arrivals().size(), 2u);
    const std::uint64_t gap = snmp.arrivals()[0].time - riro.arrivals()[0].time;
    EXPECT_GE(gap, c.least_gap) << c.max_bcast << " " << c.bcast_delay;
    EXPECT_LE(gap, c.most_gap) << c.max_bcast << " " << c.bcast_delay;
    Unload();
    stations_.clear();
  }
}

// The 1000 ms timer ages the table on its ticks 1, 11, 21, ... (counted from
// 0): an entry idle longer than DeviceAgingTime goes only then.
TEST_F(ProviderOnSegmentTest, TheTableIsAgedOnTicksOneElevenAndTwentyOne) {
  SettingsKey().SetDword("DeviceAgingTime", 5000);
  AttachDevices(kRiroPrinter);
  const std::uint64_t loaded_at = Now();  // the timer starts with the load
  ProviderInfo* info = LoadProvider();
  ASSERT_NE(info, nullptr);
  StopDriver();
  DeviceAddress address{};
  ProtocolEntry entries[8];
  const auto connect_at = [&](std::uint64_t since_load) {
    if (Now() < loaded_at + since_load) Run(loaded_at + since_load - Now());
    EXPECT_LT(Now(), loaded_at + since_load + 10);
    return ConnectFromRouter(info, kRiroPath, &address, entries);
  };
  const auto searches = [&] { return Occurrences(TraceLog(), "APIGetConnectInfo::TARGDEV_RET_NO_ENTRY"); };
  ASSERT_EQ(connect_at(5000), 1);
  EXPECT_EQ(searches(), 1u);
  // Idle about 7 s by then, but ticks 2 to 10 (3 to 11 s after the load) do not age.
  ASSERT_EQ(connect_at(11950), 1);
  EXPECT_EQ(searches(), 1u);
  // Tick 11 (12 s) finds it idle 50 ms; none of ticks 12 to 20 ages it, idle 10 s.
  ASSERT_EQ(connect_at(21950), 1);
  EXPECT_EQ(searches(), 1u);
  // Tick 21 (22 s) finds it idle 50 ms too; tick 31 (32 s) idle 10 s: gone.
  ASSERT_EQ(connect_at(31950), 1);
  EXPECT_EQ(searches(), 1u);
  ASSERT_EQ(connect_at(42100), 1);
  EXPECT_EQ(searches(), 2u);
}

TEST_F(ProviderOnSegmentTest, ARipCacheTimeBelowOneSecondAsksEverySecond) {
  AttachDevices(QnpcServerScript().c_str());
  Station& rip = AddStation(StationNode(9), ipxnet::kRipSocket);
  SettingsKey().SetDword("RipCacheTime", 500);
  ProviderInfo* info = LoadProvider();
  ASSERT_NE(info, nullptr);
  StopDriver();
  const std::size_t at_load = rip.arrivals().size();
  Run(10000);
  // Ten periods of one second (a period of 0 would have stopped the client).
  EXPECT_GE(rip.arrivals().size() - at_load, 9u);
  EXPECT_LE(rip.arrivals().size() - at_load, 11u);
}

TEST_F(ProviderOnSegmentTest, EnableQnpcDecidesWhetherAQnpcServerIsInterrogated) {
  struct Case {
    const char* value;
    std::size_t printers;
  };
  const Case cases[] = {{"0", 0}, {"", 2}, {"1", 2}};
  AttachDevices(QnpcServerScript().c_str());
  for (const Case& c : cases) {
    SettingsKey().SetString("EnableQNPC", c.value);
    ProviderInfo* info = LoadProvider();
    ASSERT_NE(info, nullptr);
    StopDriver();
    EXPECT_EQ(DiscoverFromRouter(info, "Local").size(), c.printers) << '"' << c.value << '"';
    Unload();
  }
}

}  // namespace
}  // namespace ipxlink
