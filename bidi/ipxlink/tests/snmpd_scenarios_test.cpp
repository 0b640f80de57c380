// Whole discoveries against Debian's snmpd, as the router sees them: the
// provider module on a hub of the simulated internetwork, snmpd behind a
// scripted station that relays SNMP over IPX, all inside a network namespace
// of the test's own, so snmpd's address rows are exactly those the test gives.
// Each scenario runs as a child of this program inside scripts/netns-run and
// prints what the router's operations returned, one line each.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/registry/registry.h"
#include "common/stacklayout/stacklayout.h"
#include "platform/machine_root.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"
#include "internetwork.h"
#include "provider_host.h"
#include "snmp_agent.h"

namespace ipxlink::snmpd_scenarios {
namespace {

// What follows the colon is the port, read as hexadecimal: the print_server_rows scenario uses 1A
// to reach row 26.
constexpr char kGeneralPath[] = "\\\\\\QUARN_IPX_Printers\\0000C0DE020000000030:1";
constexpr char kPrintServerPath[] = "\\\\\\QUARN_IPX_Printers\\0000BEEF020000000030:1";
// The CR LF and the 0xFF byte would not survive a line of printed text, so rows are printed and
// compared in hexadecimal. The row is 22 bytes long.
const char kStatusRow[] = "@BDC ST\r\nST:04;IQ:5A;\xFF";

std::string Enterprise(const char* tail) { return "1.3.6.1.4.1." + std::to_string(INKHOST_SNMP_ENTERPRISE) + tail; }

// Takes the bytes up to the terminating zero and leaves that out, so a row with a zero byte inside
// cannot be given this way.
std::vector<std::uint8_t> Octets(const char* text) {
  return {reinterpret_cast<const std::uint8_t*>(text),
          reinterpret_cast<const std::uint8_t*>(text) + std::char_traits<char>::length(text)};
}

std::string Hex(const std::uint8_t* bytes, int count) {
  std::string text;
  // Two digits and the terminating zero that snprintf writes.
  char digits[3];
  for (int i = 0; i < count; ++i) {
    std::snprintf(digits, sizeof digits, "%02X", bytes[i]);
    text += digits;
  }
  return text;
}

using network_testing::Internetwork;

// Each scenario calls this before it loads the provider, so the value is in place whenever the
// provider reads it.
void WriteSettings(DWORD debug_mode) {
  Registry key(HKEY_LOCAL_MACHINE, stacklayout::kIpxEnvKey, TRUE);
  key.SetDword("DebugMode", debug_mode);
}

// Runs the discovery to its end (at most 30 s) and prints each result.
bool PrintDiscovery(ProviderInfo& info, const char* key) {
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  int result_length = 0;
  // The 7 is the discovery's ID; fetching results and terminating must name the same one.
  const int started = info.start_discovery(7, key, 1, &result_length, event);
  std::printf("START %d %d\n", started, result_length);
  bool ended = false;
  // Only the sleeps are counted, so 30 s means 1500 rounds of 20 ms plus the time spent in the
  // calls. A discovery that did not start skips the loop and prints ENDED 0.
  for (int waited = 0; started == 0 && waited < 30000 && !ended; waited += 20) {
    char text[kDiscoveryResultSize];
    int type = 0;
    int code;
    while ((code = info.get_discovery_result(7, &type, text)) == 0) std::printf("RESULT %d %s\n", type, text);
    // Any other code, not just "no result yet", leads to a sleep and another try until the limit.
    if (code == PROV_RET_DISCOVERY_DONE) ended = true;
    else Sleep(20);
  }
  std::printf("ENDED %d\n", ended ? 1 : 0);
  // Terminated before the event is closed, since the discovery was given that handle.
  info.terminate_discovery(7);
  CloseHandle(event);
  return ended;
}

void PrintReceive(ProviderInfo& info) {
  std::uint32_t id = 0;
  std::uint8_t buffer[2048];
  int length = sizeof buffer;
  // A positive result is the number of bytes received. On any other result the hexadecimal text is
  // left empty, so the buffer's unset contents are never printed.
  const int result = info.receive(&id, buffer, &length);
  std::printf("RECEIVE %d %u %s\n", result, id, Hex(buffer, result > 0 ? result : 0).c_str());
}

// A general SNMP printer: snmpd with one hrPrinter row, the bridge on C0DE.
INKHOST_CHILD_MAIN(general_snmp_printer) {
  platform::testing::InstallBuiltModules();
  // The parent passes the debug mode as the child's argument; without one it is 0.
  WriteSettings(args.empty() ? 0 : static_cast<DWORD>(std::stoul(args[0])));
  Internetwork network(platform::MachineRoot() / "network");
  std::string error;
  snmpagent::AgentConfig config{INKHOST_SNMP_COMMUNITY, "Simulated agent",
                                {snmpagent::OctetRow("1.3.6.1.2.1.25.3.2.1.3.1", Octets("Simulated printer")),
                                 snmpagent::IntegerRow("1.3.6.1.2.1.25.3.5.1.1.1", 3)}};
  // The conditions run left to right and stop at the first failure, so the hub is up before the
  // bridge is asked to join it. Exit codes: 2 for the network, 3 for the provider, 4 for a
  // discovery that did not end.
  if (!network.StartHub("c0de", "0000C0DE") || !network.StartSnmpd(config, error) || !network.StartBridge("c0de")) {
    std::fprintf(stderr, "network: %s\n%s", error.c_str(), network.Outputs().c_str());
    return 2;
  }
  network.Join("c0de");
  host_testing::LoadedProvider provider;
  if (!provider.info()) return 3;
  ProviderInfo& info = *provider.info();
  if (!PrintDiscovery(info, "Local")) return 4;
  DeviceAddress address{};
  ProtocolEntry entries[kMaxProtocolEntries];
  std::printf("CONNECT %d\n", info.get_connect_info(kGeneralPath, &address, entries));
  // The address filled in by get_connect_info is what the following requests use, so that call has
  // to come first.
  std::printf("STATUS %d\n", info.status_request(1, &address, PROTOCOL_SNMP));
  std::printf("DEVICEID %d\n", info.device_id_request(2, &address));
  const std::uint8_t data[4] = {'Z', 'E', 'V', '1'};
  std::printf("ZEVSEND %d\n", info.send(3, &address, PROTOCOL_ZEV, data, sizeof data));
  return 0;
}

// An SNMP print server behind a router: the bridge on BEEF, advertised by SAP
// as "PSRV-SNMP", snmpd holding the maker's rows.
INKHOST_CHILD_MAIN(snmp_print_server) {
  platform::testing::InstallBuiltModules();
  WriteSettings(args.empty() ? 0 : static_cast<DWORD>(std::stoul(args[0])));
  Internetwork network(platform::MachineRoot() / "network");
  std::string error;
  // The values come back in the discovery text: 0x0102 as HardV:01.02, 0x0310 as FirmV:03.10, and
  // the name PSERVER after "PS=".
  snmpagent::AgentConfig config{INKHOST_SNMP_COMMUNITY, "Simulated print server",
                                {snmpagent::OctetRow(Enterprise(".1.1.3.1.1.1.0"), Octets("PSRV-SNMP")),
                                 snmpagent::IntegerRow(Enterprise(".1.1.3.1.1.3.0"), 0x0102),
                                 snmpagent::IntegerRow(Enterprise(".1.1.3.1.1.4.0"), 0x0310),
                                 snmpagent::IntegerRow(Enterprise(".1.1.3.1.4.3.0"), 0),
                                 snmpagent::OctetRow(Enterprise(".1.1.3.1.4.4.0"), Octets("PSERVER")),
                                 snmpagent::OctetRow(Enterprise(".1.2.2.1.1.1.4.1"), Octets(kStatusRow)),
                                 snmpagent::OctetRow("1.3.6.1.2.1.25.3.2.1.3.1", Octets("Simulated printer"))}};
  // The SAP line has to name the bridge's own address, node 020000000030 on BEEF, with socket
  // 900F, the one used for SNMP over IPX. The name in it is the same as in the first row above.
  if (!network.StartHub("c0de", "0000C0DE") || !network.StartHub("beef", "0000BEEF") ||
      !network.StartRouter("sap 9000 \"PSRV-SNMP\" 0000BEEF:020000000030:900F hops 1\n", {"c0de", "beef"}) ||
      !network.StartSnmpd(config, error) || !network.StartBridge("beef")) {
    std::fprintf(stderr, "network: %s\n%s", error.c_str(), network.Outputs().c_str());
    return 2;
  }
  network.Join("c0de");
  host_testing::LoadedProvider provider;
  if (!provider.info()) return 3;
  ProviderInfo& info = *provider.info();
  if (!PrintDiscovery(info, "0000BEEF")) return 4;
  DeviceAddress address{};
  ProtocolEntry entries[kMaxProtocolEntries];
  std::printf("CONNECT %d\n", info.get_connect_info(kPrintServerPath, &address, entries));
  std::printf("STATUS %d\n", info.status_request(1, &address, PROTOCOL_SNMP));
  // Fetches the answer to the request just queued, so its line should carry the ID 1.
  PrintReceive(info);
  // The row as snmpd was given it, for the byte-for-byte check.
  std::printf("ROW %s\n", Hex(reinterpret_cast<const std::uint8_t*>(kStatusRow),
                              static_cast<int>(std::char_traits<char>::length(kStatusRow))).c_str());
  return 0;
}

// The same print server with status rows 1, 2, 3 and 0x1A: a key naming row 2
// reports that row alone, and a path naming port 1A reaches row 0x1A.
INKHOST_CHILD_MAIN(print_server_rows) {
  platform::testing::InstallBuiltModules();
  // Fixed here, so the debug mode given by the parent has no effect on this scenario.
  WriteSettings(1);
  Internetwork network(platform::MachineRoot() / "network");
  std::string error;
  snmpagent::AgentConfig config{INKHOST_SNMP_COMMUNITY, "Simulated print server",
                                {snmpagent::OctetRow(Enterprise(".1.1.3.1.1.1.0"), Octets("PSRV-SNMP")),
                                 snmpagent::IntegerRow(Enterprise(".1.1.3.1.1.3.0"), 0x0102),
                                 snmpagent::IntegerRow(Enterprise(".1.1.3.1.1.4.0"), 0x0310),
                                 snmpagent::IntegerRow(Enterprise(".1.1.3.1.4.3.0"), 0),
                                 snmpagent::OctetRow(Enterprise(".1.1.3.1.4.4.0"), Octets("PSERVER"))}};
  // Row numbers in an object identifier are decimal, so row 0x1A is written 26.
  for (const char* row : {"1", "2", "3", "26"}) {
    config.rows.push_back(snmpagent::OctetRow(Enterprise(".1.2.2.1.1.1.4.") + row,
                                              Octets(("ROW" + std::string(row) + " ST").c_str())));
    config.rows.push_back(snmpagent::OctetRow(std::string("1.3.6.1.2.1.25.3.2.1.3.") + row,
                                              Octets(("Printer " + std::string(row)).c_str())));
  }
  if (!network.StartHub("c0de", "0000C0DE") || !network.StartHub("beef", "0000BEEF") ||
      !network.StartRouter("sap 9000 \"PSRV-SNMP\" 0000BEEF:020000000030:900F hops 1\n", {"c0de", "beef"}) ||
      !network.StartSnmpd(config, error) || !network.StartBridge("beef")) {
    std::fprintf(stderr, "network: %s\n%s", error.c_str(), network.Outputs().c_str());
    return 2;
  }
  network.Join("c0de");
  host_testing::LoadedProvider provider;
  if (!provider.info()) return 3;
  ProviderInfo& info = *provider.info();
  // The ":2" limits the discovery to row 2, although the agent holds four rows.
  if (!PrintDiscovery(info, "0000BEEF020000000030:2")) return 4;
  DeviceAddress address{};
  ProtocolEntry entries[kMaxProtocolEntries];
  std::printf("CONNECT %d\n", info.get_connect_info("\\\\\\QUARN_IPX_Printers\\0000BEEF020000000030:1A", &address, entries));
  std::printf("STATUS %d\n", info.status_request(1, &address, PROTOCOL_SNMP));
  PrintReceive(info);
  return 0;
}

struct ScenarioRun {
  bool skipped = false;
  int exit_code = 0;
  std::string output;
  // Gives the rest of each line that starts with the tag and a space, in printed order. The space
  // keeps a tag from matching a longer word: "ROW" does not match "ROW2".
  std::vector<std::string> Lines(const std::string& tag) const {
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
      if (line.rfind(tag + " ", 0) == 0) lines.push_back(line.substr(tag.size() + 1));
    return lines;
  }
};

// Runs a scenario inside a namespace of its own, lo carrying the addresses given.
ScenarioRun RunInNamespace(const std::string& scenario, const std::vector<std::string>& addresses,
                           const std::string& debug_mode) {
  std::vector<std::string> arguments;
  for (const auto& address : addresses) arguments.insert(arguments.end(), {"--address", address});
  // The link is resolved here because in the script /proc/self/exe would name another program.
  // Everything after "--" is the command to run inside the namespace.
  arguments.insert(arguments.end(), {"--", std::filesystem::read_symlink("/proc/self/exe").string(), "--child",
                                     scenario, debug_mode});
  auto run = platform::testing::RunProgram(std::filesystem::path(INKHOST_SOURCE_DIR) / "scripts" / "netns-run",
                                           arguments);
  ScenarioRun result;
  result.exit_code = run.exit_code;
  result.output = run.output;
  // Exit code 3 alone is not enough, since a scenario also returns 3 when the provider does not
  // load; the message tells the two apart.
  result.skipped = run.exit_code == 3 && run.output.find("cannot make a network namespace") != std::string::npos;
  return result;
}

// The child works under this same root, which is how a test can read the capture the child left in
// the network folder.
class SnmpdScenario : public ::testing::Test {
 protected:
  platform::testing::ScopedMachineRoot root_;
};

TEST_F(SnmpdScenario, GeneralSnmpPrinterIsReportedWithItsAddressAndRow) {
  struct Case {
    const char* behaviour;
    std::vector<std::string> addresses;
    const char* debug_mode;
    std::string text;
  };
  // Without the label the text has four fields divided by ';': IP address, network and node, node,
  // and row. A missing IP address leaves its field empty but keeps the ';'.
  const Case cases[] = {
      {"the IP address is the row after 127.0.0.1", {"192.0.2.7/24"}, "0",
       "192.0.2.7;0000C0DE020000000030;020000000030;01"},
      {"DebugMode 1 adds the label", {"192.0.2.7/24"}, "1",
       "192.0.2.7;0000C0DE020000000030;020000000030;01;"
       "[General]=[SNMP:RW-N] hrDevice[1]=Simulated printer  hrStatus[1]=3 "},
      {"without an address beside 127.0.0.1 the text begins with ';'", {}, "0",
       ";0000C0DE020000000030;020000000030;01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    const ScenarioRun run = RunInNamespace("general_snmp_printer", c.addresses, c.debug_mode);
    // Leaves the whole test, not only this case, as the other cases need a namespace too.
    if (run.skipped) GTEST_SKIP() << run.output;
    ASSERT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(run.Lines("START"), std::vector<std::string>{"0 512"});
    // Comparing the whole list also checks that the printer is reported just once. The leading 1
    // is the result type.
    EXPECT_EQ(run.Lines("RESULT"), std::vector<std::string>{"1 " + c.text}) << run.output;
    EXPECT_EQ(run.Lines("CONNECT"), std::vector<std::string>{"1"}) << run.output;
    // Its SNMP protocol carries no status queries, and nothing carries device-ID queries.
    EXPECT_EQ(run.Lines("STATUS"), std::vector<std::string>{"-3"});
    EXPECT_EQ(run.Lines("DEVICEID"), std::vector<std::string>{"-1"});
    // No protocol of it carries ZEV data either.
    EXPECT_EQ(run.Lines("ZEVSEND"), std::vector<std::string>{"-1"});
  }
}

TEST_F(SnmpdScenario, SnmpPrintServerBehindARouterAnswersWithSnmpdsStatusRow) {
  const ScenarioRun run = RunInNamespace("snmp_print_server", {"192.0.2.7/24"}, "1");
  if (run.skipped) GTEST_SKIP() << run.output;
  ASSERT_EQ(run.exit_code, 0) << run.output;
  const auto results = run.Lines("RESULT");
  ASSERT_EQ(results.size(), 1u) << run.output;  // found through SAP and the probe, reported once
  // The protocol text goes after the label's first '=', here the one of "[NW=".
  EXPECT_EQ(results[0],
            "1 ;0000BEEF020000000030;020000000030;01;[QN...SNMP] (HardV:01.02)(FirmV:03.10)"
            "[NW=[SNMP:RWSN]00, PS=PSERVER, Port=0] hrDevice[1]=Simulated printer  Status[1]=@BDC ");
  EXPECT_EQ(run.Lines("CONNECT"), std::vector<std::string>{"1"}) << run.output;
  EXPECT_EQ(run.Lines("STATUS"), std::vector<std::string>{"0"});
  const auto rows = run.Lines("ROW");
  ASSERT_EQ(rows.size(), 1u);
  // Two digits stand for one byte, so half the length of the ROW text is the expected byte count:
  // 22, then the request ID 1, then the same bytes.
  EXPECT_EQ(run.Lines("RECEIVE"),
            std::vector<std::string>{std::to_string(rows[0].size() / 2) + " 1 " + rows[0]}) << run.output;
}


// On the wire (the capture of BEEF): every request naming the status column
// is a GetRequest, for row 2 (the key) and row 0x1A (the path, then its status).
std::vector<std::string> StatusColumnRequests(const std::filesystem::path& capture) {
  // Prints one line per packet sent to the SNMP socket: the PDU type, '|', then its object names
  // divided by commas.
  auto run = platform::testing::RunProgram(
      "/usr/bin/tshark", {"-r", capture.string(), "-Y", "ipx.dst.socket == 0x900f", "-T", "fields", "-E",
                          "separator=|", "-e", "snmp.data", "-e", "snmp.name"});
  std::vector<std::string> requests;
  // The trailing dot makes what follows the match the bare row number.
  const std::string column = Enterprise(".1.2.2.1.1.1.4.");
  std::istringstream lines(run.output);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t at = line.find(column);
    if (at == std::string::npos) continue;
    // When the name is the last thing on the line, end is npos; the count below is then huge and
    // substr stops at the end of the line. A line "0|" with the column and "26" gives "0 26".
    const std::size_t end = line.find_first_of(",|", at);
    requests.push_back(line.substr(0, line.find('|')) + " " + line.substr(at + column.size(), end - at - column.size()));
  }
  return requests;
}

TEST_F(SnmpdScenario, AKeyWithARowAsksThatRowAloneAndAPathPortPicksItsRow) {
  const ScenarioRun run = RunInNamespace("print_server_rows", {"192.0.2.7/24"}, "1");
  if (run.skipped) GTEST_SKIP() << run.output;
  ASSERT_EQ(run.exit_code, 0) << run.output;
  // A single result shows that rows 1, 3 and 26 were left out. The label's status text stops
  // before "ST", so "ROW2 ST" appears as "ROW2 ".
  EXPECT_EQ(run.Lines("RESULT"),
            std::vector<std::string>{"1 ;0000BEEF020000000030;020000000030;02;[QN...SNMP] (HardV:01.02)(FirmV:03.10)"
                                     "[NW=[SNMP:RWSN]00, PS=PSERVER, Port=0] hrDevice[2]=Printer 2  Status[2]=ROW2 "})
      << run.output;
  // Port 1A is SNMP attribute 0x1A: not yet in the table, it is searched, and
  // its status request reads row 0x1A.
  EXPECT_EQ(run.Lines("CONNECT"), std::vector<std::string>{"1"}) << run.output;
  EXPECT_EQ(run.Lines("STATUS"), std::vector<std::string>{"0"});
  // Eight bytes for request 1: the hexadecimal digits spell "ROW26 ST", the text given to row 26.
  EXPECT_EQ(run.Lines("RECEIVE"), std::vector<std::string>{"8 1 524F573236205354"}) << run.output;
  // Placed after the other checks, so a machine without tshark still runs them and misses only the
  // look at the wire.
  if (!std::filesystem::exists("/usr/bin/tshark")) GTEST_SKIP() << "tshark is missing: run scripts/install-deps";
  // The leading 0 is the PDU type of a GetRequest; a walk through the table would show
  // GetNextRequest, type 1.
  EXPECT_EQ(StatusColumnRequests(root_.path() / "network" / "beef.pcap"),
            (std::vector<std::string>{"0 2", "0 26", "0 26"}));
}

}  // namespace
}  // namespace ipxlink::snmpd_scenarios
