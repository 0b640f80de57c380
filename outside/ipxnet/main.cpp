// ipxnet: a simulated IPX internetwork on loopback. Hubs stand for segments,
// routers join them, scripted devices answer on them, and two probes send and
// listen.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "commands.h"
#include "common/toolsupport/messages.h"

namespace ipxnet {
namespace {

volatile std::sig_atomic_t stop_requested = 0;
extern "C" void OnStopSignal(int) { stop_requested = 1; }

constexpr const char* kUsage =
    "ipxnet hub --network NNNNNNNN [--pcap FILE] [--loss P] [--duplicate P] [--delay MIN-MAX] [--seed N] "
    "[--allow-raw] [--ready FILE]\n"
    "       ipxnet router --node NODE --attach READY... --script FILE [--ready FILE]\n"
    "       ipxnet devices SCRIPT [--ready FILE]\n"
    "       ipxnet send READY (--from NET:NODE:SOCK --to NET:NODE:SOCK [--type T] BYTES | --raw HEX)\n"
    "       ipxnet listen READY NODE SOCK [--ready FILE]";

}  // namespace

int Fail(const std::string& message) { return toolsupport::Fail("ipxnet", message); }
int Usage(const std::string& usage) { return toolsupport::Usage("ipxnet " + usage); }

void WatchStopSignals() {
  std::signal(SIGTERM, OnStopSignal);
  std::signal(SIGINT, OnStopSignal);
}
bool StopRequested() { return stop_requested != 0; }

std::optional<double> ParseProbability(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !(value >= 0.0 && value <= 1.0)) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> ParseUnsigned(const std::string& text, std::uint64_t max) {
  if (text.empty() || text.size() > 19) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value > max) return std::nullopt;
  return value;
}

}  // namespace ipxnet

int main(int argc, char** argv) {
  return toolsupport::RunTool("ipxnet", [&]() -> int {
    if (argc < 2) return toolsupport::Usage(ipxnet::kUsage);
    if (toolsupport::AsksForHelp(argc, argv)) return toolsupport::Help(ipxnet::kUsage);
    const std::string command = argv[1];
    const ipxnet::Words words(argv + 2, argv + argc);
    if (command == "hub") return ipxnet::RunHub(words);
    if (command == "router") return ipxnet::RunRouter(words);
    if (command == "devices") return ipxnet::RunDevices(words);
    if (command == "send") return ipxnet::RunSend(words);
    if (command == "listen") return ipxnet::RunListen(words);
    ipxnet::Fail("unknown command '" + command + "'");
    return toolsupport::Usage(ipxnet::kUsage);
  });
}
