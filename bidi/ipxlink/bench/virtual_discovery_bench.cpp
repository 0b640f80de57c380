// A discovery of N = 10, 50 and 200 QNPC print servers of two ports each on
// the in-process segment under the virtual clock, the module loaded as the
// router loads it. The stations answer in the same virtual instant, so the
// discovery should end when its two probe broadcasts run out (about 3500 ms
// of virtual time) whatever N, and the provider should never have more than
// 50 requests out at once. The socket refills a slot an answer freed only at
// a turn that removes a request, so many servers can end later than that.
// Each N runs in a child process of its own (the
// module loads once per process); the figures are counters:
//   end_ms         virtual time from KLPStartDiscovery to the end marker
//   in_flight      the most unicast requests sent and not yet answered
//   wall_ms        real time of the same span
//   results        results read (two printers per server)
//   ok             1 when end_ms <= 3600, in_flight <= 50 and every printer came
//   ipxlink_bench --benchmark_filter=Discovery --benchmark_counters_tabular=true
// runs them beside the discovery on hubs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "bench/qnpc_server_answers.h"
#include "platform/clock.h"
#include "platform/machine_root.h"
#include "platform/machine_settings.h"
#include "platform/modules.h"
#include "platform/sync.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"
#include "platform/ui/messages.h"
#include "platform/winsock/in_process_segment.h"
#include "provider/ipxlink.h"
#include "scripted_station.h"
#include "services.h"
#include "wire.h"

namespace {

using namespace ipxlink;
using WallClock = std::chrono::steady_clock;

constexpr std::uint32_t kNetwork = 0xC0DE;
constexpr std::uint16_t kProviderSocket = 0x2102;
constexpr std::uint16_t kServerSocket = 0x8060;
constexpr ipxnet::Node kRouterNode = {0x02, 0x10, 0, 0, 0, 0x20};

ipxnet::Node ServerNode(int index) {
  return {0x02, 0, 0, 0x01, static_cast<std::uint8_t>(index >> 8), static_cast<std::uint8_t>(index)};
}

std::string NodeText(const ipxnet::Node& node) {
  char text[16];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X", node[0], node[1], node[2], node[3], node[4], node[5]);
  return text;
}

// A QNPC print server's answers, as on the hubs, from its node.
std::string QnpcServerScript(const ipxnet::Node& node) {
  return "station server " + NodeText(node) + "\n" + ipxlink::bench::QnpcServerAnswers();
}

// Stations that keep their replies until Flush, which the driver runs before
// every step of virtual time: a reply comes in the instant of its request,
// while the requests that reach the stations in between show how many the
// provider has out at once.
class HoldingStations {
 public:
  explicit HoldingStations(platform::ipx::InProcessSegment& segment) : segment_(segment) {}

  bool AddServer(const ipxnet::Node& node) {
    std::string error;
    auto scripts = ipxnet::ParseDeviceScript(QnpcServerScript(node), error);
    if (!scripts || scripts->size() != 1) return false;
    auto station = std::make_shared<ipxnet::ScriptedStation>(scripts->front(), platform::ClockMilliseconds());
    return Attach(node, kServerSocket, [station](const ipxnet::IpxPacket& request) {
      std::vector<ipxnet::IpxPacket> replies;
      for (auto& reply : station->Answer(kNetwork, kServerSocket, request, platform::ClockMilliseconds()))
        replies.push_back(std::move(reply.packet));
      return replies;
    });
  }

  // A router that knows a second network (so the provider asks it for
  // services) and advertises the servers as "PSn-QNPC" (type 9000).
  bool AddRouter(int servers) {
    std::vector<ipxnet::Service> services;
    for (int i = 0; i < servers; ++i)
      services.push_back({0x9000, "PS" + std::to_string(i) + "-QNPC", {kNetwork, ServerNode(i), kServerSocket}, 1});
    auto reply_to = [](const ipxnet::IpxPacket& request, std::uint16_t socket, std::vector<std::uint8_t> payload) {
      ipxnet::IpxPacket reply;
      reply.destination = request.source;
      reply.source = {kNetwork, kRouterNode, socket};
      reply.payload = std::move(payload);
      return reply;
    };
    const bool rip = Attach(kRouterNode, ipxnet::kRipSocket, [reply_to](const ipxnet::IpxPacket& request) {
      std::vector<ipxnet::IpxPacket> replies;
      if (request.payload.size() >= 2 && request.payload[1] == 1)
        replies.push_back(reply_to(request, ipxnet::kRipSocket, ipxnet::RipResponse({{0xBEEF, 1, 2}})));
      return replies;
    });
    const bool sap = Attach(kRouterNode, ipxnet::kSapSocket, [reply_to, services](const ipxnet::IpxPacket& request) {
      std::vector<ipxnet::IpxPacket> replies;
      const std::vector<std::uint8_t> query = {0x00, 0x01, 0x90, 0x00};
      if (request.payload == query)
        for (auto& packet : ipxnet::SapResponses(2, services))
          replies.push_back(reply_to(request, ipxnet::kSapSocket, std::move(packet)));
      return replies;
    });
    return rip && sap;
  }

  // Sends every reply held so far; how many.
  int Flush() {
    std::vector<Held> out;
    {
      std::lock_guard hold(lock_);
      out.swap(held_);
    }
    for (Held& held : out) {
      held.port->Send(ipxnet::WritePacket(held.packet));
      if (held.answers_unicast) {
        std::lock_guard hold(lock_);
        --in_flight_;
      }
    }
    return static_cast<int>(out.size());
  }
  int most_in_flight() const {
    std::lock_guard hold(lock_);
    return most_in_flight_;
  }

 private:
  using Answerer = std::function<std::vector<ipxnet::IpxPacket>(const ipxnet::IpxPacket&)>;
  struct Held {
    platform::ipx::SegmentPort* port;
    ipxnet::IpxPacket packet;
    bool answers_unicast;
  };

  bool Attach(const ipxnet::Node& node, std::uint16_t socket, Answerer answer) {
    DWORD error = 0;
    auto slot = std::make_shared<platform::ipx::SegmentPort*>(nullptr);
    auto port = segment_.Attach(
        {node[0], node[1], node[2], node[3], node[4], node[5]}, socket,
        [this, slot, answer](std::span<const std::uint8_t> bytes) {
          auto request = ipxnet::ReadPacket(bytes);
          if (!request) return;
          const bool unicast = request->source.socket == kProviderSocket &&
                               !ipxnet::IsBroadcastNode(request->destination.node);
          auto replies = answer(*request);
          std::lock_guard hold(lock_);
          if (unicast) {
            ++in_flight_;
            most_in_flight_ = std::max(most_in_flight_, in_flight_);
          }
          for (std::size_t i = 0; i < replies.size(); ++i)
            held_.push_back({*slot, std::move(replies[i]), unicast && i == 0});
        },
        error);
    if (!port) return false;
    *slot = port.get();
    ports_.push_back(std::move(port));
    return true;
  }

  platform::ipx::InProcessSegment& segment_;
  std::vector<std::unique_ptr<platform::ipx::SegmentPort>> ports_;
  mutable std::mutex lock_;
  std::vector<Held> held_;
  int in_flight_ = 0;
  int most_in_flight_ = 0;
};

// Dispatches this thread's messages; how many.
int Pump() {
  MSG message;
  int count = 0;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
    ++count;
  }
  return count;
}

// Virtual time in 10 ms steps whenever more threads than at the start wait
// on the clock (the loading thread while it takes the table, or the
// discovery threads while the module unloads), replies flushed first.
class StepWhileWaiting {
 public:
  StepWhileWaiting(platform::VirtualClock& clock, HoldingStations& stations)
      : base_(clock.BlockedWaiters()), thread_([this, &clock, &stations] {
          while (!done_) {
            if (clock.BlockedWaiters() > base_) {
              stations.Flush();
              clock.AdvanceAndSettle(10);
            } else {
              std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
          }
        }) {}
  ~StepWhileWaiting() {
    done_ = true;
    thread_.join();
  }

 private:
  int base_;
  std::atomic<bool> done_ = false;
  std::thread thread_;
};

// Args: the figures file and N.
INKHOST_CHILD_MAIN(provider_virtual_discovery) {
  platform::testing::InstallBuiltModules();
  std::ofstream figures(args.at(0));
  const int servers = std::stoi(args.at(1));
  platform::VirtualClock clock(1000);
  platform::ipx::InProcessSegment segment(kNetwork);
  platform::ipx::UseInProcessSegment(&segment);
  platform::WriteMachineSetting("ipx", "node", "020000000001");
  HoldingStations stations(segment);
  if (!stations.AddRouter(servers)) return 2;
  for (int i = 0; i < servers; ++i)
    if (!stations.AddServer(ServerNode(i))) return 2;

  HMODULE module = LoadLibraryA("ipxlink.DLL");
  if (!module) return 3;
  auto get_info = platform::EntryAs<KLPGetProviderInfoFunction>(GetProcAddress(module, MAKEINTRESOURCEA(1)));
  ProviderInfo* info = nullptr;
  {
    StepWhileWaiting stepping(clock, stations);
    if (!get_info || get_info(&info) != 0) return 4;
  }
  const int idle_waiters = clock.BlockedWaiters();

  // The discovery from this (the loading) thread, which pumps and runs time.
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  int result_length = 0;
  const std::uint64_t start = platform::ClockMilliseconds();
  const auto wall_start = WallClock::now();
  if (info->start_discovery(7, "Local", 1, &result_length, event) != 0) return 5;
  int results = 0;
  int code = PROV_RET_NO_RESULT_YET;
  // What happens in this instant: messages and replies; how many there were.
  auto settle = [&] {
    int activity = 0;
    for (int round = 0; round < 4; ++round) activity += Pump() + stations.Flush();
    return activity + Pump();
  };
  auto read_results = [&] {
    char text[kDiscoveryResultSize];
    int type = 0;
    while ((code = info->get_discovery_result(7, &type, text)) == 0) ++results;
    return code != PROV_RET_NO_RESULT_YET;
  };
  bool ended = false;
  for (std::uint64_t spent = 0; spent < 60000 && !ended; spent += 10) {
    // Time moves only when nothing more happens in this instant: the
    // discovery's thread waits, none keeps waking, and no message or reply
    // is left.
    for (int round = 0; round < 1000 && !ended; ++round) {
      int activity = settle();
      std::uint64_t wakes = clock.TimedWakes();
      for (int waited = 0; waited < 2000; ++waited) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        const std::uint64_t now_wakes = clock.TimedWakes();
        if (clock.BlockedWaiters() >= idle_waiters + 1 && now_wakes == wakes) break;
        wakes = now_wakes;
      }
      activity += settle();
      ended = read_results();
      if (activity == 0) break;
    }
    if (!ended) clock.AdvanceAndSettle(10);
  }
  const std::uint64_t end = platform::ClockMilliseconds();
  const double wall_ms = std::chrono::duration<double, std::milli>(WallClock::now() - wall_start).count();
  info->terminate_discovery(7);
  CloseHandle(event);
  figures << "end_ms " << (end - start) << "\nin_flight " << stations.most_in_flight() << "\nwall_ms " << wall_ms
          << "\nresults " << results << "\n"
          << std::flush;
  {
    StepWhileWaiting stepping(clock, stations);
    FreeLibrary(module);
  }
  platform::ipx::UseInProcessSegment(nullptr);
  return code == PROV_RET_DISCOVERY_DONE ? 0 : 6;
}

void BM_VirtualDiscoveryOfQnpcServers(benchmark::State& state) {
  const auto file = platform::MachineRoot() / ("virtual-discovery-" + std::to_string(state.range(0)) + ".txt");
  std::map<std::string, double> figures;
  for (auto _ : state) {
    std::filesystem::remove(file);
    platform::testing::ChildProcess child("provider_virtual_discovery", {file.string(), std::to_string(state.range(0))});
    const int exit_code = child.Wait();
    std::ifstream in(file);
    std::string name;
    double value;
    while (in >> name >> value) figures[name] = value;
    if (exit_code != 0) state.SkipWithError(("the provider's child ended with " + std::to_string(exit_code)).c_str());
  }
  for (const char* name : {"end_ms", "in_flight", "wall_ms", "results"}) state.counters[name] = figures[name];
  state.counters["ok"] = figures["end_ms"] <= 3600 && figures["in_flight"] <= 50 &&
                         figures["results"] == 2 * state.range(0);
}
BENCHMARK(BM_VirtualDiscoveryOfQnpcServers)->Arg(10)->Arg(50)->Arg(200)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
