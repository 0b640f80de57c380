// The provider on real hubs of the simulated internetwork, each case beside
// its baseline on the same network in the same child process (the provider
// is loaded once per process, so every case runs in a child of its own):
//   KLPGetProviderInfo (target: the 3500 ms start-up sweep plus 100 ms);
//   a status round trip (KLPStatusRequest, then KLPReceive) to snmpd through
//     the relaying station vs a bare UDP round trip of the same request to the
//     same snmpd (target: p50 at most 3x plus 1 ms);
//   a discovery of N = 10, 50, 200 QNPC print servers of two ports each vs one
//     bare broadcast of the QNPC address request answered by all N (target:
//     at most 1.2 x 3500 ms plus 200 ms).
// Figures are counters (milliseconds or microseconds); the check column is 1
// when the target is met.
//   ipxlink_bench --benchmark_filter=Hubs --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/qnpc_server_answers.h"
#include "codecs/request_kinds.h"
#include "codecs/snmp_codec.h"
#include "common/registry/registry.h"
#include "common/stacklayout/stacklayout.h"
#include "platform/machine_root.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"
#include "platform/winsock/winsock.h"
#include "tests/internetwork.h"
#include "tests/provider_host.h"

namespace {

using namespace ipxlink;
using Clock = std::chrono::steady_clock;
using network_testing::Internetwork;

constexpr char kStatusRow[] = "@BDC ST\r\nST:04;IQ:5A;\xFF";
constexpr int kRoundTrips = 200;

double Microseconds(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::vector<std::uint8_t> Octets(const char* text) {
  return {reinterpret_cast<const std::uint8_t*>(text),
          reinterpret_cast<const std::uint8_t*>(text) + std::char_traits<char>::length(text)};
}

std::string Enterprise(const char* tail) { return "1.3.6.1.4.1." + std::to_string(INKHOST_SNMP_ENTERPRISE) + tail; }

class Figures {
 public:
  explicit Figures(std::string path) : out_(path) {}
  void Put(const char* name, double value) { out_ << name << " " << value << "\n" << std::flush; }

 private:
  std::ofstream out_;
};


std::string ServerNode(int index) {
  char text[16];
  std::snprintf(text, sizeof text, "0200000100%02X", static_cast<unsigned>(index & 0xFF));
  return text;
}

// Time from one broadcast of the QNPC address request until all N servers answered (really; at most 3 s).
double BroadcastRoundTripMs(int servers) {
  WSADATA data;
  WSAStartup(MAKEWORD(1, 1), &data);
  SOCKET s = socket(AF_IPX, SOCK_DGRAM, NSPROTO_IPX);
  SOCKADDR_IPX local{};
  local.sa_family = AF_IPX;
  bind(s, reinterpret_cast<SOCKADDR*>(&local), sizeof local);
  const BOOL broadcast = TRUE;
  setsockopt(s, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&broadcast), sizeof broadcast);
  SOCKADDR_IPX to{};
  to.sa_family = AF_IPX;
  std::memset(to.sa_nodenum, 0xFF, 6);
  reinterpret_cast<std::uint8_t*>(&to.sa_socket)[0] = 0x80;
  reinterpret_cast<std::uint8_t*>(&to.sa_socket)[1] = 0x60;
  const std::uint8_t request[] = {'Q', 'U', 'A', 'R', 'N', 'Q', 0, 0, 0, 0x10, 0, 0, 0, 0};
  const auto start = Clock::now();
  sendto(s, reinterpret_cast<const char*>(request), sizeof request, 0, reinterpret_cast<SOCKADDR*>(&to), sizeof to);
  // Blocking receives; a socket closed by the watchdog ends the last one.
  HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::thread watchdog([&] {
    if (WaitForSingleObject(done, 3000) != WAIT_OBJECT_0) closesocket(s);
  });
  int answers = 0;
  char buffer[600];
  while (answers < servers && recvfrom(s, buffer, sizeof buffer, 0, nullptr, nullptr) > 0) ++answers;
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  SetEvent(done);
  watchdog.join();
  if (answers == servers) closesocket(s);
  CloseHandle(done);
  WSACleanup();
  return answers == servers ? ms : -1;
}

// The provider on hubs: args are the figures file, the case ("status" or
// "discovery") and, for a discovery, N.
INKHOST_CHILD_MAIN(provider_on_hubs) {
  platform::testing::InstallBuiltModules();
  Figures figures(args.at(0));
  const std::string which = args.at(1);
  Internetwork network(platform::MachineRoot() / "network");
  // The router needs a second network to answer RIP, which the provider asks before SAP.
  if (!network.StartHub("c0de", "0000C0DE") || !network.StartHub("beef", "0000BEEF")) return 2;
  std::string router_script;
  int servers = 0;
  if (which == "status") {
    std::string error;
    snmpagent::AgentConfig config{INKHOST_SNMP_COMMUNITY, "Simulated print server",
                                  {snmpagent::OctetRow(Enterprise(".1.2.2.1.1.1.4.1"), Octets(kStatusRow)),
                                   snmpagent::OctetRow("1.3.6.1.2.1.25.3.2.1.3.1", Octets("Simulated printer"))}};
    if (!network.StartSnmpd(config, error) || !network.StartBridge("c0de")) return 3;
    router_script = "sap 9000 \"PSRV-SNMP\" 0000C0DE:020000000030:900F hops 1\n";
  } else {
    servers = std::stoi(args.at(2));
    for (int first = 0; first < servers; first += 50) {
      std::string script;
      for (int i = first; i < std::min(servers, first + 50); ++i) {
        script += "station HUB:c0de " + ServerNode(i) + "\n" + ipxlink::bench::QnpcServerAnswers();
        router_script += "sap 9000 \"PS" + std::to_string(i) + "-QNPC\" 0000C0DE:" + ServerNode(i) + ":8060 hops 1\n";
      }
      if (!network.StartDevices("servers" + std::to_string(first), script)) return 3;
    }
  }
  if (!network.StartRouter(router_script, {"c0de", "beef"})) return 4;
  network.Join("c0de");
  if (servers > 0) figures.Put("broadcast_ms", BroadcastRoundTripMs(servers));

  host_testing::LoadedProvider provider;
  if (!provider.info()) return 5;
  ProviderInfo& info = *provider.info();
  figures.Put("load_ms", provider.load_ms());

  if (which == "status") {
    DeviceAddress address{};
    ProtocolEntry entries[kMaxProtocolEntries];
    if (info.get_connect_info("\\\\\\QUARN_IPX_Printers\\0000C0DE020000000030:1", &address, entries) < 1) return 6;
    std::vector<double> provider_us, udp_us;
    std::uint8_t buffer[512];
    for (int i = 0; i < kRoundTrips + 5; ++i) {
      const auto start = Clock::now();
      if (info.status_request(1, &address, PROTOCOL_SNMP) != 0) return 7;
      std::uint32_t id = 0;
      int length = sizeof buffer;
      if (info.receive(&id, buffer, &length) <= 0) return 8;
      if (i >= 5) provider_us.push_back(Microseconds(Clock::now() - start));
    }
    BinaryData request;
    BuildSnmpRequest(REQ_STATUS, 1, request);
    const std::vector<std::uint8_t> bytes(request.bytes().begin(), request.bytes().end());
    for (int i = 0; i < kRoundTrips + 5; ++i) {
      const auto start = Clock::now();
      if (!network.agent()->Exchange(bytes)) return 9;
      if (i >= 5) udp_us.push_back(Microseconds(Clock::now() - start));
    }
    figures.Put("status_p50_us", Median(provider_us));
    figures.Put("udp_p50_us", Median(udp_us));
    return 0;
  }
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  int result_length = 0;
  const auto start = Clock::now();
  if (info.start_discovery(7, "Local", 1, &result_length, event) != 0) return 10;
  int results = 0, code = 0;
  char text[kDiscoveryResultSize];
  int type = 0;
  for (int waited = 0; waited < 60000; ++waited) {
    while ((code = info.get_discovery_result(7, &type, text)) == 0) ++results;
    if (code != PROV_RET_NO_RESULT_YET) break;
    Sleep(1);
  }
  figures.Put("discovery_ms", std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  figures.Put("results", results);
  info.terminate_discovery(7);
  CloseHandle(event);
  return code == PROV_RET_DISCOVERY_DONE ? 0 : 11;
}

std::map<std::string, double> RunOnHubs(benchmark::State& state, const std::vector<std::string>& args) {
  const auto file = platform::MachineRoot() / ("figures-" + std::to_string(state.range(0)) + args[0] + ".txt");
  std::filesystem::remove(file);
  std::vector<std::string> child_args = {file.string()};
  child_args.insert(child_args.end(), args.begin(), args.end());
  platform::testing::ChildProcess child("provider_on_hubs", child_args);
  const int exit_code = child.Wait();
  std::map<std::string, double> figures;
  std::ifstream in(file);
  std::string name;
  double value;
  while (in >> name >> value) figures[name] = value;
  if (exit_code != 0) state.SkipWithError(("the provider's child ended with " + std::to_string(exit_code)).c_str());
  return figures;
}

void BM_HubsStatusRoundTripToSnmpd(benchmark::State& state) {
  std::map<std::string, double> figures;
  for (auto _ : state) figures = RunOnHubs(state, {"status"});
  state.counters["load_ms"] = figures["load_ms"];
  state.counters["load_ok"] = figures["load_ms"] <= 3600;
  state.counters["p50_us"] = figures["status_p50_us"];
  state.counters["udp_p50_us"] = figures["udp_p50_us"];
  state.counters["ratio"] = figures["udp_p50_us"] > 0 ? figures["status_p50_us"] / figures["udp_p50_us"] : 0;
  state.counters["p50_ok"] = figures["status_p50_us"] <= 3 * figures["udp_p50_us"] + 1000;
}
BENCHMARK(BM_HubsStatusRoundTripToSnmpd)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_HubsDiscoveryOfQnpcServers(benchmark::State& state) {
  std::map<std::string, double> figures;
  for (auto _ : state) figures = RunOnHubs(state, {"discovery", std::to_string(state.range(0))});
  state.counters["load_ms"] = figures["load_ms"];
  state.counters["load_ok"] = figures["load_ms"] <= 3600;
  state.counters["discovery_ms"] = figures["discovery_ms"];
  state.counters["results"] = figures["results"];
  state.counters["broadcast_ms"] = figures["broadcast_ms"];
  state.counters["discovery_ok"] = figures["discovery_ms"] <= 1.2 * 3500 + 200 && figures["results"] == 2 * state.range(0);
}
BENCHMARK(BM_HubsDiscoveryOfQnpcServers)->Arg(10)->Arg(50)->Arg(200)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
