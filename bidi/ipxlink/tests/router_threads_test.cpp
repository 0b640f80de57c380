// The provider used as the request router uses it, from many threads at once
// (the race stage runs this under the thread sanitizer): eight threads queue
// status requests, one thread alone calls KLPReceive, and two discoveries run
// meanwhile; every request comes back once, by its ID, and both discoveries
// find every printer.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "internetwork.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"
#include "provider_host.h"

namespace ipxlink::router_threads {
namespace {

constexpr int kPrinters = 4;
constexpr int kRequestThreads = 8;
constexpr int kRequestsPerThread = 10;

std::string Node(int index) { return "02000003000" + std::to_string(index); }

TEST(RouterThreads, EightRequestThreadsOneReceiverAndTwoDiscoveriesAtOnce) {
  platform::testing::ScopedMachineRoot root;
  platform::testing::InstallBuiltModules();
  network_testing::Internetwork network(root.path() / "network");
  ASSERT_TRUE(network.StartHub("c0de", "0000C0DE"));
  ASSERT_TRUE(network.StartHub("beef", "0000BEEF"));
  ASSERT_TRUE(network.StartRouter("", {"c0de", "beef"}));
  std::string script;
  for (int i = 0; i < kPrinters; ++i) {
    script += "station HUB:c0de " + Node(i) + "\n" +
              "answer 2102 \"HBM\" 04 = \"qua\" 04 00 00 00 41 00 0F \"@BDC ST\" 0D 0A \"ST:04;\"\n" +
              "answer 2102 \"HBM\" = \"hbm\" FA 0F \"X QUARN Stelvar\" F6 07 \"Model 7\" FB 04 \"4.20\"\n";
  }
  ASSERT_TRUE(network.StartDevices("printers", script));
  network.Join("c0de");
  host_testing::LoadedProvider provider;
  ASSERT_NE(provider.info(), nullptr);
  ProviderInfo& info = *provider.info();

  std::vector<DeviceAddress> addresses(kPrinters);
  for (int i = 0; i < kPrinters; ++i) {
    ProtocolEntry entries[kMaxProtocolEntries];
    const std::string path = "\\\\\\QUARN_IPX_Printers\\0000C0DE" + Node(i);
    ASSERT_EQ(info.get_connect_info(path.c_str(), &addresses[static_cast<std::size_t>(i)], entries), 1) << path;
  }

  // Two discoveries, each run to its end on a thread of its own.
  std::vector<std::thread> threads;
  std::mutex lock;
  std::map<int, std::vector<std::string>> found;
  std::map<int, bool> ended;
  for (int id : {7, 8}) {
    threads.emplace_back([&, id] {
      HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
      int result_length = 0;
      std::vector<std::string> texts;
      int code = info.start_discovery(static_cast<std::uint32_t>(id), "Local", 1, &result_length, event);
      for (int waited = 0; code == 0 && waited < 30000;) {
        char text[kDiscoveryResultSize];
        int type = 0;
        code = info.get_discovery_result(static_cast<std::uint32_t>(id), &type, text);
        if (code == 0) texts.push_back(text);
        if (code == PROV_RET_NO_RESULT_YET) {
          WaitForSingleObject(event, 10);
          waited += 10;
          code = 0;
        }
      }
      info.terminate_discovery(static_cast<std::uint32_t>(id));
      CloseHandle(event);
      std::lock_guard guard(lock);
      found[id] = texts;
      ended[id] = code == PROV_RET_DISCOVERY_DONE;
    });
  }

  // The receiver: the only thread in KLPReceive, until every request came back.
  constexpr int kRequests = kRequestThreads * kRequestsPerThread;
  std::multiset<std::uint32_t> answered;
  std::atomic<int> failed = 0;
  std::atomic<int> unexpected = 0;
  std::thread receiver([&] {
    for (int round = 0; round < kRequests; ++round) {
      std::uint32_t id = 0;
      std::uint8_t buffer[256];
      int length = sizeof buffer;
      const int result = info.receive(&id, buffer, &length);
      if (result > 0) answered.insert(id);
      else if (result == PROV_RET_FAILED && length == 0) ++failed, answered.insert(id);
      else ++unexpected;
    }
  });
  std::atomic<int> refused = 0;
  for (int t = 0; t < kRequestThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRequestsPerThread; ++i) {
        const auto id = static_cast<std::uint32_t>(1000 + t * 100 + i);
        if (info.status_request(id, &addresses[static_cast<std::size_t>((t + i) % kPrinters)], PROTOCOL_RIRO) != 0)
          ++refused;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  receiver.join();

  // An RIRO reply carries no request ID: while a discovery's broadcast probe
  // waits, it may take a printer's answer to a status request, which then
  // ends unanswered (-1 with its ID). Either way each ID comes back once.
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(unexpected, 0);
  EXPECT_LE(failed, kRequests / 4);
  EXPECT_EQ(answered.size(), static_cast<std::size_t>(kRequests));
  for (int t = 0; t < kRequestThreads; ++t)
    for (int i = 0; i < kRequestsPerThread; ++i)
      EXPECT_EQ(answered.count(static_cast<std::uint32_t>(1000 + t * 100 + i)), 1u);
  for (int id : {7, 8}) {
    EXPECT_TRUE(ended[id]) << id;
    EXPECT_EQ(found[id].size(), static_cast<std::size_t>(kPrinters)) << id;
  }
}

}  // namespace
}  // namespace ipxlink::router_threads
