// The provider's settings from its ENV key, and discovery keys.
#include <gtest/gtest.h>

#include "common/registry/registry.h"
#include "common/stacklayout/stacklayout.h"
#include "ipxdiscv/discovery_key.h"
#include "platform/machine_root.h"
#include "platform/testing/child_process.h"
#include "provider/provider_settings.h"

namespace ipxlink {
namespace {

// GoogleTest builds a new fixture object for each test, so each starts with its own machine root
// and sees no setting written by another. Key opens the key the provider's settings are read from;
// the tests let it go out of scope before they read.
class ProviderSettingsTest : public ::testing::Test {
 protected:
  Registry Key() { return Registry(HKEY_LOCAL_MACHINE, stacklayout::kIpxEnvKey, TRUE); }
  platform::testing::ScopedMachineRoot root_;
};

TEST_F(ProviderSettingsTest, NoKeyGivesEveryDefault) {
  const ProviderSettings s = ReadProviderSettings();
  EXPECT_EQ(s.hops, 0u);
  EXPECT_EQ(s.ucast_retry, 3u);
  EXPECT_EQ(s.ucast_timeout, 1000u);
  EXPECT_EQ(s.bcast_retry, 2u);
  EXPECT_EQ(s.bcast_timeout, 1500u);
  EXPECT_EQ(s.bcast_delay, 500u);
  EXPECT_EQ(s.max_bcast, 10u);
  // The cache times are in milliseconds: CachePeriodSeconds below turns 120000 into 120 seconds.
  EXPECT_EQ(s.rip_cache_time, 120000u);
  EXPECT_EQ(s.sap_cache_time, 60000u);
  EXPECT_EQ(s.device_cache_time, 90000u);
  EXPECT_EQ(s.device_aging_time, 3600000u);
  EXPECT_DOUBLE_EQ(s.iw_version, 5.05);
  EXPECT_EQ(s.nw16helper_timeout, 30000u);
  EXPECT_EQ(s.debug_mode, 0u);
  EXPECT_EQ(s.enable_snmp, 1);
  EXPECT_EQ(s.enable_qnsn, 1);
  EXPECT_EQ(s.enable_qnpc, 1);
  EXPECT_EQ(s.enable_riro, 1);
}

TEST_F(ProviderSettingsTest, ValuesAreTakenOrIgnoredByTheirRules) {
  {
    Registry key = Key();
    // One above the highest value shown to be accepted: 17 leaves the default 0, while 16 is taken
    // further down.
    key.SetDword("Hops", 17);
    key.SetString("IWversion", "0");
    // A retry count of 0 is ignored, so the default 3 stands.
    key.SetDword("UcastRetry", 0);
    key.SetDword("UcastTimeout", 250);
    key.SetDword("RipCacheTime", 500);
    key.SetDword("DebugMode", 1);
    key.SetString("EnableQNPC", "0");
    key.SetString("EnableRIRO", "");
    // The switches are numbers rather than booleans: "7" is kept as 7, not reduced to 1.
    key.SetString("EnableSNMP", "7");
  }
  const ProviderSettings s = ReadProviderSettings();
  EXPECT_EQ(s.hops, 0u);
  EXPECT_DOUBLE_EQ(s.iw_version, 5.05);
  EXPECT_EQ(s.ucast_retry, 3u);
  EXPECT_EQ(s.ucast_timeout, 250u);
  EXPECT_EQ(s.rip_cache_time, 500u);
  EXPECT_EQ(s.debug_mode, 1u);
  EXPECT_EQ(s.enable_qnpc, 0);
  EXPECT_EQ(s.enable_riro, 1);
  EXPECT_EQ(s.enable_snmp, 7);
  {
    // Only these two values are rewritten; the second read must now take both, where the first
    // ignored them.
    Registry key = Key();
    key.SetDword("Hops", 16);
    key.SetString("IWversion", "4.20");
  }
  const ProviderSettings t = ReadProviderSettings();
  EXPECT_EQ(t.hops, 16u);
  EXPECT_DOUBLE_EQ(t.iw_version, 4.2);
}

TEST(CachePeriodTest, PeriodsBelowOneSecondBecomeOneSecond) {
  EXPECT_EQ(CachePeriodSeconds(500), 1u);
  EXPECT_EQ(CachePeriodSeconds(1), 1u);
  // Whole seconds are cut, not rounded, so 1999 gives 1; 500 would give 0 and is raised to 1.
  EXPECT_EQ(CachePeriodSeconds(1999), 1u);
  EXPECT_EQ(CachePeriodSeconds(120000), 120u);
}

// Takes the place of the lookup of networks within a number of hops, so that the parser can be
// tested without a network. One hop or more gives BEEF and CAFE, fewer gives none.
std::vector<std::array<std::uint8_t, 4>> TwoNetworks(int hops) {
  if (hops < 1) return {};
  return {{0, 0, 0xBE, 0xEF}, {0, 0, 0xCA, 0xFE}};
}

TEST(DiscoveryKeyTest, KeysAndTheirKinds) {
  struct Case {
    const char* key;
    bool accepted;
    std::vector<int> kinds;
  };
  // The kinds tell the forms apart: 0 a network, 1 a node, 2 a node with ":-1", 3 a node with a
  // port. A refused key still leaves the entries parsed before the error, so "Local;" gives false
  // and one entry. "Hops=1;Local" gives three: Local and the two networks of TwoNetworks.
  const Case cases[] = {
      {"Local", true, {0}},
      {"local", true, {0}},
      {"00000000", true, {0}},
      {" 0000 BEEF ; Local", true, {0, 0}},
      {"0000C0DE020000000030", true, {1}},
      {"0000C0DE020000000030:-1", true, {2}},
      {"0000c0de020000000030:2", true, {3}},
      {"0000C0DEzz", true, {0}},  // what follows 8 digits is not looked at
      {"", false, {}},
      {"Local;", false, {0}},
      {"Local;;Local", false, {0}},
      {"=5", false, {}},
      {"0000C0DE02", false, {}},
      {"Colour=1", false, {}},
      {"snmp=0", true, {}},
      {"Hops=1;Local", true, {0, 0, 0}},
      {"Hops=0", true, {}},
  };
  for (const Case& c : cases) {
    // Fresh for each case, because the parser writes settings found in the key, such as Hops, into
    // this object.
    ProviderSettings settings;
    std::vector<DiscoveryKey> keys;
    EXPECT_EQ(ParseDiscoveryKey(c.key, settings, TwoNetworks, keys), c.accepted) << c.key;
    std::vector<int> kinds;
    for (const auto& k : keys) kinds.push_back(k.kind);
    EXPECT_EQ(kinds, c.kinds) << c.key;
  }
}

TEST(DiscoveryKeyTest, AddressesPortsAndSettings) {
  ProviderSettings settings;
  std::vector<DiscoveryKey> keys;
  ASSERT_TRUE(ParseDiscoveryKey("SNMP=1=0;ucasttimeout=250;Local;0000C0DE020000000030:2;Hops=3", settings,
                                TwoNetworks, keys));
  // In "SNMP=1=0" the 0 after the second '=' is what counts.
  EXPECT_EQ(settings.enable_snmp, 0);
  EXPECT_EQ(settings.ucast_timeout, 250u);
  // Local, the node and the two networks found by Hops=3; the two settings add no entry.
  ASSERT_EQ(keys.size(), 4u);
  // An address is four network bytes and six node bytes. Local is network 0 with the all-ones
  // broadcast node.
  EXPECT_EQ(keys[0].address, (std::array<std::uint8_t, 10>{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(keys[1].address, (std::array<std::uint8_t, 10>{0, 0, 0xC0, 0xDE, 2, 0, 0, 0, 0, 0x30}));
  EXPECT_EQ(keys[1].port, 2);
  // Index 3 is the last network byte, enough to tell 0000BEEF from 0000CAFE.
  EXPECT_EQ(keys[2].address[3], 0xEF);
  EXPECT_EQ(keys[3].address[3], 0xFE);
}

}  // namespace
}  // namespace ipxlink
