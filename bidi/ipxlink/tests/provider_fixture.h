// The provider module loaded as the router loads it, on the in-process
// segment under a virtual clock, with scripted devices on the segment.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "common/registry/registry.h"
#include "common/stacklayout/stacklayout.h"
#include "in_process_devices.h"
#include "platform/modules.h"
#include "platform/sync.h"
#include "provider/ipxlink.h"
#include "segment_fixture.h"
#include "services.h"

namespace ipxlink::provider_testing {

using segment_testing::SegmentTest;

// A RIRO printer at 020000000030 whose firmware is older than IWversion.
constexpr char kRiroPrinter[] =
    "station printer 020000000030\n"
    "answer 2102 \"HBM\" = \"hbm\" FA 0F \"X QUARN Stelvar\" F6 07 \"Model 7\" FB 04 \"4.20\" 01 04 C0 00 02 07\n";

// How often what occurs in text.
inline std::size_t Occurrences(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

inline std::string Zeros(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += " 00";
  return text;
}

// A print server at 020000000040 on socket 8060 with ports 1 and 2. Every QNPC
// reply is the 14-byte header (the request's letter in lower case, sub-code,
// unit, code, two zero bytes, the body's length) and its body; a ZEV reply's
// body is 00 and the ZEV packet (code, length, data).
inline std::string HexBytes(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  char digits[4];
  for (std::uint8_t byte : bytes) {
    std::snprintf(digits, sizeof digits, " %02X", byte);
    text += digits;
  }
  return text;
}

inline std::string QnpcServerScript() {
  // A router: its RIP answer makes it the neighbour asked for services, and
  // its SAP answer names the print server.
  const ipxnet::Service server{0x9000, "PS1-QNPC", {segment_testing::kSegmentNetwork, {2, 0, 0, 0, 0, 0x40}, 0x8060}, 1};
  std::string script = "station router 021000000020\n";
  script += "answer 0453 00 01 =" + HexBytes(ipxnet::RipResponse({{0xBEEF, 1, 2}})) + "\n";
  script += "answer 0452 00 01 90 00 =" + HexBytes(ipxnet::SapResponses(2, {server}).front()) + "\n";
  script += "station server 020000000040\n";
  const auto answer = [&script](const std::string& request, const std::string& reply) {
    script += "answer 8060 \"QUARN\" " + request + " = \"QUARN\" " + reply + "\n";
  };
  answer("\"Q\" 00 00 00 10", "\"q\" 00 00 00 10 00 00 00 0D" + Zeros(9) + " C0 00 02 28");
  answer("\"Q\" 00 00 00 01", "\"q\" 00 00 00 00 00 00 00 04 02 01 02 02");
  answer("\"Q\" 01 00 00 20", "\"q\" 01 00 00 20 00 00 00 3C 01" + Zeros(59));
  answer("\"Q\" 01 00 00 22", "\"q\" 01 00 00 22 00 00 00 32 00 \"PSERVER\"" + Zeros(41) + " 04");
  // The device ID of port 1 (ZEV 40: total length, then the text).
  answer("\"C\" 02 01 00 13 00 00 00 03 00 00 00",
         "\"c\" 02 01 00 13 00 00 00 1C 00 40 00 18 00 18 \"MDL:Model 9;MFG:QUARN;\"");
  // Data through ZEV to port 1, answered by 40 bytes of ZEV.
  answer("\"C\" 02 01 00 13 00 00 00 0A \"ZEVDATA001\"",
         "\"c\" 02 01 00 13 00 00 00 29 00 \"0123456789012345678901234567890123456789\"");
  // Port status (ZEV 01 00 00, answered by ZEV 41) of both ports.
  answer("\"C\" 02 01 00 13 00 00 00 03 01 00 00", "\"c\" 02 01 00 13 00 00 00 13 00 41 00 0F \"@BDC ST\" 0D 0A \"ST:04;\"");
  answer("\"C\" 02 02 00 13 00 00 00 03 01 00 00", "\"c\" 02 02 00 13 00 00 00 13 00 41 00 0F \"@BDC ST\" 0D 0A \"ST:00;\"");
  return script;
}

class ProviderTest : public SegmentTest {
 protected:
  // The provider's settings key, as the installer would write it before a load.
  static Registry SettingsKey() { return Registry(HKEY_LOCAL_MACHINE, stacklayout::kIpxEnvKey, TRUE); }
  void TearDown() override {
    Unload();
    SegmentTest::TearDown();
  }
  // Frees the library with time running: unloading joins the discoveries'
  // threads for a bounded time, and a thread that is ending waits for the
  // loader, which the unload holds, so that bound may have to pass.
  void Unload() {
    if (module_) {
      if (!driver_.joinable()) StartDriver();
      EXPECT_TRUE(FreeLibrary(module_));
    }
    StopDriver();
    module_ = nullptr;
  }
  // Loads the library and takes its table, running virtual time meanwhile.
  ProviderInfo* LoadProvider() {
    module_ = LoadLibraryA("ipxlink.DLL");
    if (!module_) return nullptr;
    auto get_info = platform::EntryAs<KLPGetProviderInfoFunction>(GetProcAddress(module_, MAKEINTRESOURCEA(1)));
    if (!get_info) return nullptr;
    return TakeTable(get_info);
  }
  // Takes the provider table on this (the loading) thread, running virtual
  // time meanwhile, then starts the driver.
  template <typename GetInfo>
  ProviderInfo* TakeTable(GetInfo get_info) {
    // While the table is awaited, time moves only when the loading thread waits.
    const int base = clock_.BlockedWaiters();
    std::atomic<bool> loaded = false;
    std::thread loader_clock([&] {
      while (!loaded) {
        if (clock_.BlockedWaiters() > base) clock_.AdvanceAndSettle(10);
        else std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
    const std::uint64_t start = Now();
    ProviderInfo* info = nullptr;
    const int result = get_info(&info);
    load_time_ = Now() - start;
    loaded = true;
    loader_clock.join();
    EXPECT_EQ(result, 0);
    idle_waiters_ = clock_.BlockedWaiters();
    StartDriver();
    return info;
  }
  // Virtual time moves on in 10 ms steps whenever a thread waits on it
  // beyond those that waited before the library was loaded.
  void StartDriver() {
    const int base = clock_.BlockedWaiters();
    driver_ = std::thread([this, base] {
      while (!done_) {
        if (clock_.BlockedWaiters() > base) clock_.AdvanceAndSettle(10);
        else std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
  }
  void StopDriver() {
    if (!driver_.joinable()) return;
    done_ = true;
    driver_.join();
    done_ = false;
  }

  std::atomic<bool> done_ = false;
  std::thread driver_;

  HMODULE module_ = nullptr;
  std::uint64_t load_time_ = 0;
  // Threads waiting on the clock once the library was loaded.
  int idle_waiters_ = 0;
};

class ProviderOnSegmentTest : public ProviderTest {
 protected:
  void AttachDevices(const char* script) {
    std::string error;
    auto stations = ipxnet::ParseDeviceScript(script, error);
    ASSERT_TRUE(stations) << error;
    ASSERT_TRUE(devices_.Attach(segment_, *stations, error)) << error;
  }
  // Runs virtual time in 10 ms steps on the loading thread, pumping its
  // messages, until done() or the limit. Each step waits (really, a bounded
  // time) until busy_threads more threads than after loading wait, so that
  // time never runs ahead of a router or discovery thread still at work.
  template <typename Done>
  bool RunUntil(Done done, std::uint64_t limit_ms, int busy_threads = 0) {
    for (std::uint64_t spent = 0; spent < limit_ms; spent += 10) {
      Settle();
      devices_.DeliverDue();
      if (done()) return true;
      // Waiting threads, and none that keeps waking from timed waits (a
      // thread polling for something real while virtual time stands still).
      std::uint64_t wakes = clock_.TimedWakes();
      for (int waited = 0; waited < 2000; ++waited) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        if (done()) return true;
        const std::uint64_t now_wakes = clock_.TimedWakes();
        if (clock_.BlockedWaiters() >= idle_waiters_ + busy_threads && now_wakes == wakes) break;
        wakes = now_wakes;
      }
      Settle();
      clock_.AdvanceAndSettle(10);
    }
    return done();
  }
  // KLPGetConnectInfo from a router thread while this (the loading) thread
  // pumps and runs time; the discovery it may run has a thread of its own.
  int ConnectFromRouter(ProviderInfo* info, const char* path, DeviceAddress* address, ProtocolEntry* entries) {
    std::atomic<int> connected = kNotYet;
    std::thread router([&] { connected = info->get_connect_info(path, address, entries); });
    const bool answered = RunUntil([&] { return connected != kNotYet; }, 60000, 2);
    router.join();
    EXPECT_TRUE(answered) << path;
    return connected;
  }
  // A discovery from its start to its end, its results' texts in order.
  std::vector<std::string> DiscoverFromRouter(ProviderInfo* info, const char* key, std::uint32_t id = 7) {
    std::vector<std::string> texts;
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    int result_length = 0;
    EXPECT_EQ(info->start_discovery(id, key, 1, &result_length, event), 0) << key;
    int code = PROV_RET_NO_RESULT_YET;
    const bool ended = RunUntil(
        [&] {
          char text[kDiscoveryResultSize];
          int type = 0;
          while ((code = info->get_discovery_result(id, &type, text)) == 0) texts.push_back(text);
          return code != PROV_RET_NO_RESULT_YET;
        },
        60000, 1);
    EXPECT_TRUE(ended) << key;
    EXPECT_EQ(code, PROV_RET_DISCOVERY_DONE) << key;
    EXPECT_EQ(info->terminate_discovery(id), 0);
    CloseHandle(event);
    return texts;
  }
  static constexpr int kNotYet = -1000;
  ipxnet::InProcessDevices devices_;
};

}  // namespace ipxlink::provider_testing
