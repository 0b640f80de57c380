// snmpagent: runs Debian's snmpd as a stand-in SNMP print server until it is
// told to end (SIGTERM, SIGINT, or SIGHUP as a closed terminal sends it), then
// stops the daemon; killed outright, it takes the daemon with it.
//
//   snmpagent FOLDER [--community WORD] [--sysdescr TEXT]
//             [--octets OID HEX]... [--integer OID N]... [--ready FILE]
//
// The port it listens on (127.0.0.1) is printed on standard output and, with
// --ready, written to FILE once the agent answers.
#include <signal.h>
#include <time.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "common/toolsupport/arguments.h"
#include "common/toolsupport/messages.h"
#include "snmp_agent.h"

namespace {

constexpr const char* kTool = "snmpagent";
constexpr const char* kUsage =
    "snmpagent FOLDER [--community WORD] [--sysdescr TEXT] [--octets OID HEX]... [--integer OID N]... "
    "[--ready FILE]";

std::optional<std::vector<std::uint8_t>> ParseHex(const std::string& text, std::string& error) {
  std::vector<std::uint8_t> bytes;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (text.size() % 2 != 0) {
    error = "invalid bytes '" + text + "': expected pairs of hexadecimal digits";
    return std::nullopt;
  }
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int high = digit(text[i]), low = digit(text[i + 1]);
    if (high < 0 || low < 0) {
      error = "invalid bytes '" + text + "': expected pairs of hexadecimal digits";
      return std::nullopt;
    }
    bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  return bytes;
}

int Run(int argc, char** argv) {
  if (toolsupport::AsksForHelp(argc, argv)) return toolsupport::Help(kUsage);
  if (argc < 2) return toolsupport::Usage(kUsage);
  if (argv[1][0] == '-')
    return toolsupport::UsageError(kTool, "the first argument is the folder, not '" + std::string(argv[1]) + "'",
                                   kUsage);
  snmpagent::AgentConfig config;
  config.community = INKHOST_SNMP_COMMUNITY;
  std::string folder = argv[1];
  std::string ready;
  std::string error;
  for (int i = 2; i < argc; ++i) {
    std::string option = argv[i];
    auto value = [&](int count) { return i + count < argc; };
    if (option == "--community" && value(1)) {
      config.community = argv[++i];
    } else if (option == "--sysdescr" && value(1)) {
      config.sys_descr = argv[++i];
    } else if (option == "--ready" && value(1)) {
      ready = argv[++i];
    } else if (option == "--octets" && value(2)) {
      std::string oid = argv[++i];
      auto bytes = ParseHex(argv[++i], error);
      if (!bytes) return toolsupport::Fail(kTool, error);
      config.rows.push_back(snmpagent::OctetRow(oid, *bytes));
    } else if (option == "--integer" && value(2)) {
      std::string oid = argv[++i];
      auto number = toolsupport::ParseNumber(argv[++i], "integer", {0, 2147483647, false}, error);
      if (!number) return toolsupport::Fail(kTool, error);
      config.rows.push_back(snmpagent::IntegerRow(oid, static_cast<std::int32_t>(*number)));
    } else if (option == "--community" || option == "--sysdescr" || option == "--ready") {
      return toolsupport::UsageError(kTool, option + " needs a value", kUsage);
    } else if (option == "--octets" || option == "--integer") {
      return toolsupport::UsageError(kTool, option + " needs an OID and a value", kUsage);
    } else {
      return toolsupport::UsageError(kTool, "unknown option '" + option + "'", kUsage);
    }
  }
  // Block the ending signals before snmpd starts, so that they are taken here.
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGINT);
  sigaddset(&ending, SIGHUP);
  sigprocmask(SIG_BLOCK, &ending, nullptr);
  auto agent = snmpagent::SnmpAgent::Start(folder, config, error);
  if (!agent) return toolsupport::Fail(kTool, error);
  std::printf("%u\n", agent->port());
  std::fflush(stdout);
  if (!ready.empty()) {
    // Written whole under another name first, so a reader never sees half of it.
    std::string partial = ready + ".partial";
    {
      std::ofstream out(partial, std::ios::trunc);
      out << agent->port() << "\n";
      if (!out) return toolsupport::Fail(kTool, "cannot write the ready file " + ready);
    }
    if (std::rename(partial.c_str(), ready.c_str()) != 0)
      return toolsupport::Fail(kTool, "cannot write the ready file " + ready);
  }
  for (;;) {
    timespec slice{0, 500'000'000};
    if (sigtimedwait(&ending, nullptr, &slice) > 0) break;
    if (!agent->Running()) return toolsupport::Fail(kTool, "snmpd ended by itself");
  }
  agent->Stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return toolsupport::RunTool(kTool, [&] { return Run(argc, argv); });
}
