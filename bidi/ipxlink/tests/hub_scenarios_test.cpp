// Whole discoveries on real hubs with the maker's scripted devices (and
// snmpd where SNMP is asked), exact texts as the router reads them with
// DebugMode 1: a QNPC print server whose second port's status times out, RIRO
// printers whose firmware is older or newer than IWversion, and an SNMP agent
// whose sysDescr says it is the maker's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <string>
#include <vector>

#include "common/registry/registry.h"
#include "common/stacklayout/stacklayout.h"
#include "internetwork.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"
#include "provider_host.h"
#include "snmp_agent.h"

namespace ipxlink::hub_scenarios {
namespace {

class HubScenario : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::testing::InstallBuiltModules();
    Registry key(HKEY_LOCAL_MACHINE, stacklayout::kIpxEnvKey, TRUE);
    key.SetDword("DebugMode", 1);
    key.SetDword("UcastTimeout", 300);
    ASSERT_TRUE(network_.StartHub("c0de", "0000C0DE"));
    ASSERT_TRUE(network_.StartHub("beef", "0000BEEF"));
  }
  // The router, this machine on C0DE, the provider and one discovery with key "Local".
  std::vector<std::string> DiscoverLocal(const std::string& router_script) {
    EXPECT_TRUE(network_.StartRouter(router_script, {"c0de", "beef"}));
    network_.Join("c0de");
    host_testing::LoadedProvider provider;
    EXPECT_NE(provider.info(), nullptr);
    if (!provider.info()) return {};
    ProviderInfo& info = *provider.info();
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    int result_length = 0;
    std::vector<std::string> results;
    EXPECT_EQ(info.start_discovery(7, "Local", 1, &result_length, event), 0);
    int code = PROV_RET_NO_RESULT_YET;
    for (int waited = 0; waited < 30000 && code != PROV_RET_DISCOVERY_DONE; waited += 5) {
      char text[kDiscoveryResultSize];
      int type = 0;
      while ((code = info.get_discovery_result(7, &type, text)) == 0) results.push_back(text);
      if (code == PROV_RET_NO_RESULT_YET) Sleep(5);
      else if (code != PROV_RET_DISCOVERY_DONE) break;
    }
    EXPECT_EQ(code, PROV_RET_DISCOVERY_DONE);
    info.terminate_discovery(7);
    CloseHandle(event);
    return results;
  }

  platform::testing::ScopedMachineRoot root_;
  network_testing::Internetwork network_{root_.path() / "network"};
};

TEST_F(HubScenario, QnpcServerReportsBothPortsAndTheOneWhoseStatusTimedOutWithoutIt) {
  // Port pairs (2,1) and (2,2); only port 1 answers its status.
  auto zeros = [](int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += " 00";
    return text;
  };
  std::string script = "station HUB:c0de 020000000040\n";
  script += "answer 8060 \"QUARN\" \"Q\" 00 00 00 10 = \"QUARN\" \"q\" 00 00 00 10 00 00 00 0D" + zeros(9) + " C0 00 02 28\n";
  script += "answer 8060 \"QUARN\" \"Q\" 00 00 00 01 = \"QUARN\" \"q\" 00 00 00 00 00 00 00 04 02 01 02 02\n";
  script += "answer 8060 \"QUARN\" \"Q\" 01 00 00 20 = \"QUARN\" \"q\" 01 00 00 20 00 00 00 3C 01" + zeros(59) + "\n";
  script += "answer 8060 \"QUARN\" \"Q\" 01 00 00 22 = \"QUARN\" \"q\" 01 00 00 22 00 00 00 32 00 \"PSERVER\"" + zeros(41) +
            " 04\n";
  script += "answer 8060 \"QUARN\" \"C\" 02 01 00 13 = \"QUARN\" \"c\" 02 01 00 13 00 00 00 13 00 41 00 0F \"@BDC ST\" 0D 0A "
            "\"ST:04;\"\n";
  ASSERT_TRUE(network_.StartDevices("server", script));
  auto results = DiscoverLocal("sap 9000 \"PS1-QNPC\" 0000C0DE:020000000040:8060 hops 1\n");
  std::sort(results.begin(), results.end());
  EXPECT_EQ(results, (std::vector<std::string>{
                         "192.0.2.40;0000C0DE020000000040;020000000040;;"
                         "[Morvane]=[QNPC:RW-N][NW=01, PS=PSERVER, Port=4]",
                         "192.0.2.40;0000C0DE020000000040;020000000040;;"
                         "[Morvane]=[QNPC:RWSN][ZEV:RWSN][NW=01, PS=PSERVER, Port=4] Status[1]=@BDC ",
                     }));
}

TEST_F(HubScenario, RiroFirmwareOlderThanIwversionReportsAtOnceAndNewerAfterItsStatus) {
  std::string script;
  for (const auto& [node, firmware, last] : {std::tuple{"020000000050", "4.20", "32"}, {"020000000051", "5.10", "33"}}) {
    // ZEV data (type 04) is answered in the ZEV form, "qua" 04, three bytes, then the ZEV status reply.
    script += std::string("station HUB:c0de ") + node + "\n" +
              "answer 2102 \"HBM\" 04 = \"qua\" 04 00 00 00 41 00 0F \"@BDC ST\" 0D 0A \"ST:04;\"\n" +
              "answer 2102 \"HBM\" = \"hbm\" FA 0F \"X QUARN Stelvar\" F6 07 \"Model 7\" FB 04 \"" + firmware +
              "\" 01 04 C0 00 02 " + last + "\n";
  }
  ASSERT_TRUE(network_.StartDevices("printers", script));
  const auto results = DiscoverLocal("");
  // IWversion is 5.05: 4.20 is reported on its probe's reply, 5.10 only after its status reply.
  EXPECT_EQ(results, (std::vector<std::string>{
                         "192.0.2.50;0000C0DE020000000050;020000000050;;"
                         "[Stelvar]=[RIRO:RWSN]X QUARN Stelvar(FirmV:4.20)[NW=00, PS=, Port=0]",
                         "192.0.2.51;0000C0DE020000000051;020000000051;;"
                         "[Stelvar]=[RIRO:RWSN][ZEV:RWSN]X QUARN Stelvar(FirmV:5.10)[NW=00, PS=, Port=0] Status[0]=@BDC ",
                     }));
}

TEST_F(HubScenario, AnSnmpAgentWhoseSysDescrNamesTheMakerIsNoSnmpInterface) {
  std::string error;
  ASSERT_TRUE(network_.StartSnmpd({INKHOST_SNMP_COMMUNITY, "X QUARN Stelvar print server",
                                   {snmpagent::IntegerRow("1.3.6.1.2.1.25.3.5.1.1.1", 3)}},
                                  error))
      << error;
  ASSERT_TRUE(network_.StartBridge("c0de"));
  EXPECT_EQ(DiscoverLocal(""), std::vector<std::string>{});
}

}  // namespace
}  // namespace ipxlink::hub_scenarios
