// ipxnet: a simulated IPX internetwork on loopback. Hubs stand for segments,
// routers join them, scripted devices answer on them, and two probes send and
// listen.
#include <string>

#include "commands.h"
#include "common/toolsupport/messages.h"

namespace {

// Shown for help, for a call with no command and for an unknown command. A command added to main
// needs its line here too.
constexpr const char* kUsage =
    "ipxnet hub --network NNNNNNNN [--pcap FILE] [--loss P] [--duplicate P] [--delay MIN-MAX] [--seed N] "
    "[--allow-raw] [--ready FILE]\n"
    "       ipxnet router --node NODE --attach READY... --script FILE [--ready FILE]\n"
    "       ipxnet devices SCRIPT [--ready FILE]\n"
    "       ipxnet send READY (--from NET:NODE:SOCK --to NET:NODE:SOCK [--type T] BYTES | --raw HEX)\n"
    "       ipxnet listen READY NODE SOCK [--ready FILE]";


}  // namespace

int main(int argc, char** argv) {
  return toolsupport::RunTool("ipxnet", [&]() -> int {
    // Must come first: argv[1] is read below.
    if (argc < 2) return toolsupport::Usage(kUsage);
    if (toolsupport::AsksForHelp(argc, argv)) return toolsupport::Help(kUsage);
    const std::string command = argv[1];
    // The command's own words begin after its name, so "ipxnet listen READY NODE SOCK" passes on
    // READY, NODE and SOCK. With argc 2 both ends meet and the list is empty.
    const ipxnet::Words words(argv + 2, argv + argc);
    if (command == "hub") return ipxnet::RunHub(words);
    if (command == "router") return ipxnet::RunRouter(words);
    if (command == "devices") return ipxnet::RunDevices(words);
    if (command == "send") return ipxnet::RunSend(words);
    if (command == "listen") return ipxnet::RunListen(words);
    // Each branch above returns, so this is reached only when no command name matched.
    ipxnet::Fail("unknown command '" + command + "'");
    return toolsupport::Usage(kUsage);
  });
}
