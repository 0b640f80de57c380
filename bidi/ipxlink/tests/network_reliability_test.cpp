// The provider on real hubs when the network misbehaves: a lossy hub that
// also repeats frames, a printer that goes silent after it was found, snmpd
// ending in the middle of a walk, a cancel and a terminate while replies
// arrive. The provider is loaded as the router loads it (real time).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/registry/registry.h"
#include "common/stacklayout/stacklayout.h"
#include "internetwork.h"
#include "platform/machine_root.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"
#include "provider_host.h"
#include "snmp_agent.h"

namespace ipxlink::network_reliability {
namespace {

using Clock = std::chrono::steady_clock;
using network_testing::Internetwork;

std::string Hex2(int value) {
  const char* digits = "0123456789ABCDEF";
  return {digits[(value >> 4) & 15], digits[value & 15]};
}

std::string RiroNode(int index) { return "0200000200" + Hex2(index); }

// An RIRO printer whose firmware is older than IWversion (reported at once), at 192.0.2.(100 + index).
std::string RiroPrinter(int index) {
  return "station HUB:c0de " + RiroNode(index) + "\n" +
         "answer 2102 \"HBM\" = \"hbm\" FA 0F \"X QUARN Stelvar\" F6 07 \"Model 7\" FB 04 \"4.20\" 01 04 C0 00 02 " +
         Hex2(100 + index) + "\n";
}

std::string RiroResult(int index) {
  return "192.0.2." + std::to_string(100 + index) + ";0000C0DE" + RiroNode(index) + ";" + RiroNode(index) +
         ";;[Stelvar]=[RIRO:RWSN]X QUARN Stelvar(FirmV:4.20)[NW=00, PS=, Port=0]";
}

class NetworkReliability : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::testing::InstallBuiltModules();
    Registry key(HKEY_LOCAL_MACHINE, stacklayout::kIpxEnvKey, TRUE);
    key.SetDword("DebugMode", 1);
  }
  void SetSetting(const char* name, DWORD value) {
    Registry key(HKEY_LOCAL_MACHINE, stacklayout::kIpxEnvKey, TRUE);
    key.SetDword(name, value);
  }
  // Runs a discovery to its end (at most 60 s); its results in order, and whether it ended.
  static bool Discover(ProviderInfo& info, const char* key, std::vector<std::string>& results,
                       const std::function<void(int)>& after_result = {}) {
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    int result_length = 0;
    if (info.start_discovery(7, key, 1, &result_length, event) != 0) return false;
    int code = PROV_RET_NO_RESULT_YET;
    for (int waited = 0; waited < 60000 && code != PROV_RET_DISCOVERY_DONE; waited += 5) {
      char text[kDiscoveryResultSize];
      int type = 0;
      while ((code = info.get_discovery_result(7, &type, text)) == 0) {
        results.push_back(text);
        if (after_result) after_result(static_cast<int>(results.size()));
      }
      if (code == PROV_RET_NO_RESULT_YET) Sleep(5);
      else if (code != PROV_RET_DISCOVERY_DONE) break;
    }
    info.terminate_discovery(7);
    CloseHandle(event);
    return code == PROV_RET_DISCOVERY_DONE;
  }

  platform::testing::ScopedMachineRoot root_;
  Internetwork network_{root_.path() / "network"};
};

TEST_F(NetworkReliability, ALossyHubThatRepeatsFramesNeverGivesAResultTwiceNorAWrongOne) {
  ASSERT_TRUE(network_.StartFaultyHub("c0de", "0000C0DE", {"--loss", "0.3", "--duplicate", "0.3", "--seed", "48"}));
  ASSERT_TRUE(network_.StartHub("beef", "0000BEEF"));
  ASSERT_TRUE(network_.StartRouter("", {"c0de", "beef"}));
  std::string script;
  std::set<std::string> expected;
  for (int i = 0; i < 20; ++i) {
    script += RiroPrinter(i);
    expected.insert(RiroResult(i));
  }
  ASSERT_TRUE(network_.StartDevices("printers", script));
  network_.Join("c0de");
  host_testing::LoadedProvider provider;
  ASSERT_NE(provider.info(), nullptr);
  std::vector<std::string> results;
  // More sends of each probe, so that most printers are found through the loss.
  ASSERT_TRUE(Discover(*provider.info(), "Local;BcastRetry=6;UcastRetry=6", results));
  const std::set<std::string> distinct(results.begin(), results.end());
  EXPECT_EQ(distinct.size(), results.size()) << "a result came twice";
  for (const auto& text : results) EXPECT_EQ(expected.count(text), 1u) << text;
  EXPECT_GE(results.size(), 15u) << "too few printers found through the loss";
}

// A printer found, then silent: the status request's receive gives -1, length
// 0 and its ID once every send went unanswered. With a cancel before it (no
// receive waiting then) and a new channel from KLPGetProviderInfo, the cancel
// belongs to the channel it closed and must not end the new channel's receive.
TEST_F(NetworkReliability, APrinterSilentAfterItWasFoundGivesMinusOneWithItsIdAfterThreeTimeOuts) {
  SetSetting("UcastTimeout", 300);
  ASSERT_TRUE(network_.StartHub("c0de", "0000C0DE"));
  ASSERT_TRUE(network_.StartHub("beef", "0000BEEF"));
  ASSERT_TRUE(network_.StartRouter("", {"c0de", "beef"}));
  ASSERT_TRUE(network_.StartDevices("printer", RiroPrinter(1)));
  network_.Join("c0de");
  host_testing::LoadedProvider provider;
  ASSERT_NE(provider.info(), nullptr);
  ProviderInfo& info = *provider.info();
  DeviceAddress address{};
  ProtocolEntry entries[kMaxProtocolEntries];
  const std::string path = "\\\\\\QUARN_IPX_Printers\\0000C0DE" + RiroNode(1);
  ASSERT_EQ(info.get_connect_info(path.c_str(), &address, entries), 1);
  network_.StopProgram("printer");

  for (const bool cancelled_before : {false, true}) {
    SCOPED_TRACE(cancelled_before ? "after a cancel and a new channel" : "on the first channel");
    if (cancelled_before) {
      EXPECT_EQ(info.receive_cancel(), 0);
      EXPECT_EQ(provider.GetProviderInfoAgain(), 0);
    }
    const auto start = Clock::now();
    ASSERT_EQ(info.status_request(42, &address, PROTOCOL_RIRO), 0);
    std::uint32_t id = 0;
    std::uint8_t buffer[64];
    int length = sizeof buffer;
    EXPECT_EQ(info.receive(&id, buffer, &length), PROV_RET_FAILED);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_EQ(id, 42u);
    EXPECT_EQ(length, 0);
    EXPECT_GE(waited, 3 * 300 - 50);  // three sends, each given UcastTimeout (the tick rounds)
    EXPECT_LT(waited, 3 * 300 + 2000);  // room for a loaded machine, below three default time-outs
  }
}

TEST_F(NetworkReliability, SnmpdEndingMidWalkLeavesTheDiscoveryWithWhatItFound) {
  // A general SNMP printer with 40 rows, beside an RIRO printer.
  std::vector<snmpagent::AgentRow> rows;
  for (int row = 1; row <= 40; ++row) rows.push_back(snmpagent::IntegerRow("1.3.6.1.2.1.25.3.5.1.1." + std::to_string(row), 3));
  std::string error;
  ASSERT_TRUE(network_.StartSnmpd({INKHOST_SNMP_COMMUNITY, "Simulated agent", rows}, error)) << error;
  // Every frame on C0DE takes 40 ms, so each row of the walk takes at least
  // 80: the walk cannot run to its end while this thread, which stops snmpd
  // at the third row it reads, waits for the processor.
  ASSERT_TRUE(network_.StartFaultyHub("c0de", "0000C0DE", {"--delay", "40-40"}));
  ASSERT_TRUE(network_.StartHub("beef", "0000BEEF"));
  ASSERT_TRUE(network_.StartRouter("", {"c0de", "beef"}));
  ASSERT_TRUE(network_.StartBridge("c0de"));
  ASSERT_TRUE(network_.StartDevices("printer", RiroPrinter(1)));
  network_.Join("c0de");
  host_testing::LoadedProvider provider;
  ASSERT_NE(provider.info(), nullptr);
  std::vector<std::string> results;
  int walked = 0;
  const auto start = Clock::now();
  ASSERT_TRUE(Discover(*provider.info(), "Local", results, [&](int) {
    if (results.back().find("hrStatus[") != std::string::npos && ++walked == 3) network_.agent()->Stop();
  }));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(std::count(results.begin(), results.end(), RiroResult(1)), 1);
  const auto snmp_rows = std::count_if(results.begin(), results.end(),
                                       [](const std::string& text) { return text.find("hrStatus[") != std::string::npos; });
  EXPECT_GE(snmp_rows, 3);
  EXPECT_LT(snmp_rows, 40);  // the walk ended with snmpd
  for (int row = 1; row <= snmp_rows; ++row) {
    const std::string status = " hrStatus[" + std::to_string(row) + "]=3 ";
    EXPECT_EQ(std::count_if(results.begin(), results.end(),
                            [&](const std::string& text) { return text.find(status) != std::string::npos; }),
              1)
        << status;
  }
}

TEST_F(NetworkReliability, ACancelLeavesADiscoveryAloneAndATerminateWhileRepliesArriveIsSafe) {
  ASSERT_TRUE(network_.StartHub("c0de", "0000C0DE"));
  ASSERT_TRUE(network_.StartHub("beef", "0000BEEF"));
  ASSERT_TRUE(network_.StartRouter("", {"c0de", "beef"}));
  std::string script;
  for (int i = 0; i < 30; ++i) script += RiroPrinter(i);
  ASSERT_TRUE(network_.StartDevices("printers", script));
  network_.Join("c0de");
  host_testing::LoadedProvider provider;
  ASSERT_NE(provider.info(), nullptr);
  ProviderInfo& info = *provider.info();

  // A receive cancelled while a discovery runs: the discovery still finds everyone.
  std::vector<std::string> results;
  ASSERT_TRUE(Discover(info, "Local", results, [&](int count) {
    if (count == 1) {
      EXPECT_EQ(info.receive_cancel(), 0);
    }
  }));
  EXPECT_EQ(results.size(), 30u);

  // Terminated after its first result, with the other replies still arriving.
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  int result_length = 0;
  ASSERT_EQ(info.start_discovery(8, "Local", 1, &result_length, event), 0);
  char text[kDiscoveryResultSize];
  int type = 0;
  for (int waited = 0; waited < 10000 && info.get_discovery_result(8, &type, text) != 0; waited += 1) Sleep(1);
  EXPECT_EQ(info.terminate_discovery(8), 0);
  EXPECT_EQ(info.get_discovery_result(8, &type, text), PROV_RET_UNKNOWN_DISCOVERY);
  CloseHandle(event);
  // The provider goes on: a new discovery under the same ID finds them all again.
  results.clear();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_TRUE(Discover(info, "Local", results));
  EXPECT_EQ(results.size(), 30u);
}

}  // namespace
}  // namespace ipxlink::network_reliability

namespace ipxlink::network_reliability {
namespace {

int ThreadsOfThisProcess() {
  int count = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

// Unloading the provider while two discoveries wait for replies ends their
// threads without waiting out the bound: a thread cannot end while the
// unload holds the loader lock, so the unload waits for each to be done with
// its discovery. None is left running once the library is gone.
TEST_F(NetworkReliability, UnloadingWhileDiscoveriesRunEndsTheirThreadsPromptly) {
  ASSERT_TRUE(network_.StartHub("c0de", "0000C0DE"));
  ASSERT_TRUE(network_.StartHub("beef", "0000BEEF"));
  ASSERT_TRUE(network_.StartRouter("", {"c0de", "beef"}));
  network_.Join("c0de");
  // Milliseconds the unload took.
  auto load_discover_unload = [] {
    DWORD unload_ms = 0;
    auto provider = std::make_unique<host_testing::LoadedProvider>();
    EXPECT_NE(provider->info(), nullptr);
    if (!provider->info()) return unload_ms;
    HANDLE events[2] = {CreateEventA(nullptr, TRUE, FALSE, nullptr), CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    int result_length = 0;
    // Probes that wait 20 s for replies: the discoveries still run at the unload.
    EXPECT_EQ(provider->info()->start_discovery(7, "Local;BcastTimeout=20000", 1, &result_length, events[0]), 0);
    EXPECT_EQ(provider->info()->start_discovery(8, "Local;BcastTimeout=20000", 1, &result_length, events[1]), 0);
    Sleep(200);
    const DWORD start = GetTickCount();
    provider.reset();
    unload_ms = GetTickCount() - start;
    for (HANDLE event : events) CloseHandle(event);
    return unload_ms;
  };
  load_discover_unload();  // threads the platform keeps for the process start here, once
  const int before = ThreadsOfThisProcess();
  EXPECT_LT(load_discover_unload(), 2000u);
  // The threads end once the unload lets go of the loader lock.
  for (int waited = 0; waited < 10000 && ThreadsOfThisProcess() > before; waited += 10) Sleep(10);
  EXPECT_LE(ThreadsOfThisProcess(), before);
}

}  // namespace
}  // namespace ipxlink::network_reliability
