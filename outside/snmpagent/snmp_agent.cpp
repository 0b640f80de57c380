/*
 * Turns a set of made-up SNMP rows into a running snmpd that serves them. ConfigText checks the
 * values and writes them as snmpd.conf text; SnmpAgent::Start saves that text, launches the daemon
 * and probes it until it answers. The probe is a BER message put together here by GetRequest,
 * AppendItem and EncodeLength. The port chosen in Start stays in the agent, and later Exchange
 * calls go to it.
 */
#include "snmp_agent.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

#include "loopback_udp.h"

namespace snmpagent {
namespace {

// Starting with previous as '.' treats the beginning like the position after a dot. "1..3" fails
// at the second dot, while a single number such as "5" passes.
bool DottedDigits(const std::string& oid) {
  if (oid.empty() || oid.front() == '.' || oid.back() == '.') return false;
  char previous = '.';
  for (char c : oid) {
    if (c == '.' && previous == '.') return false;
    if (c != '.' && (c < '0' || c > '9')) return false;
    previous = c;
  }
  return true;
}

// Text that snmpd takes to the end of its line: printable, no line break.
bool OneLine(const std::string& text) {
  // Read as unsigned, so bytes from 0x80 up, such as UTF-8 text, pass. Empty text passes too, and
  // ConfigText then leaves the sysDescr line out.
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

// Stricter than OneLine: a blank would split the rocommunity line into further fields, and '#'
// starts a comment in snmpd.conf. Bytes outside ASCII are refused as well.
bool OneWord(const std::string& text) {
  if (text.empty()) return false;
  for (unsigned char c : text)
    if (c <= 0x20 || c >= 0x7F || c == '#') return false;
  return true;
}

std::string Tail(const std::filesystem::path& log, std::size_t lines) {
  std::ifstream in(log);
  std::vector<std::string> all;
  for (std::string line; std::getline(in, line);) all.push_back(line);
  std::string tail;
  // The test before the subtraction keeps the unsigned index from wrapping: 12 lines with a limit
  // of 10 start at index 2, 4 lines start at 0.
  for (std::size_t i = all.size() > lines ? all.size() - lines : 0; i < all.size(); ++i) tail += all[i] + "\n";
  return tail.empty() ? "(the log is empty)\n" : tail;
}

// Writes one BER item as tag, length, content. The length comes first, so nested items have to be
// built from the inside out.
void AppendItem(std::vector<std::uint8_t>& out, std::uint8_t tag, const std::vector<std::uint8_t>& content) {
  out.push_back(tag);
  auto length = EncodeLength(content.size());
  out.insert(out.end(), length.begin(), length.end());
  out.insert(out.end(), content.begin(), content.end());
}

}  // namespace

AgentRow OctetRow(std::string oid, std::vector<std::uint8_t> octets) {
  AgentRow row;
  row.oid = std::move(oid);
  row.octets = std::move(octets);
  return row;
}

AgentRow IntegerRow(std::string oid, std::int32_t number) {
  AgentRow row;
  row.oid = std::move(oid);
  row.integer = true;
  row.number = number;
  return row;
}

std::optional<std::string> ConfigText(const AgentConfig& config, std::uint16_t port, std::string& error) {
  if (!OneWord(config.community)) {
    error = "the community must be one word of printable characters";
    return std::nullopt;
  }
  if (!OneLine(config.sys_descr)) {
    error = "sysDescr must be printable text on one line";
    return std::nullopt;
  }
  std::ostringstream text;
  text << "agentAddress udp:127.0.0.1:" << port << "\n";
  text << "rocommunity " << config.community << " 127.0.0.1\n";
  if (!config.sys_descr.empty()) text << "sysDescr " << config.sys_descr << "\n";
  for (const AgentRow& row : config.rows) {
    if (!DottedDigits(row.oid)) {
      error = "'" + row.oid + "' is not an object identifier in dotted digits";
      return std::nullopt;
    }
    if (row.integer) {
      // The leading dot marks the identifier as absolute; DottedDigits refuses one in the row
      // itself, so there is exactly one.
      text << "override ." << row.oid << " integer " << row.number << "\n";
      continue;
    }
    if (row.octets.empty()) {
      text << "override ." << row.oid << " octet_str \"\"\n";
      continue;
    }
    text << "override ." << row.oid << " octet_str 0x";
    // Two hexadecimal digits and the terminating zero.
    char hex[3];
    for (std::uint8_t byte : row.octets) {
      std::snprintf(hex, sizeof hex, "%02X", byte);
      text << hex;
    }
    text << "\n";
  }
  return text.str();
}

// Below 128 the length is its own single byte. Above that, the first byte holds 0x80 plus the
// number of length bytes, which follow with the highest first: 256 becomes 82 01 00.
std::vector<std::uint8_t> EncodeLength(std::size_t length) {
  if (length < 0x80) return {static_cast<std::uint8_t>(length)};
  std::vector<std::uint8_t> bytes;
  for (std::size_t rest = length; rest != 0; rest >>= 8) bytes.insert(bytes.begin(), static_cast<std::uint8_t>(rest));
  bytes.insert(bytes.begin(), static_cast<std::uint8_t>(0x80 | bytes.size()));
  return bytes;
}

std::vector<std::uint8_t> SysDescrRequest(const std::string& community, std::uint8_t request_id) {
  // The content bytes of 1.3.6.1.2.1.1.1.0; BER packs the first two numbers into one byte, 1 * 40
  // + 3 = 0x2B.
  return GetRequest(community, request_id, {0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x01, 0x00});
}

// Builds the binding, then the PDU, then the message around it, with version 0 for SNMPv1. Keep
// request_id below 0x80: BER integers are signed, so a higher single byte reads as negative.
std::vector<std::uint8_t> GetRequest(const std::string& community, std::uint8_t request_id,
                                     const std::vector<std::uint8_t>& oid) {
  std::vector<std::uint8_t> binding;
  AppendItem(binding, 0x06, oid);
  AppendItem(binding, 0x05, {});
  std::vector<std::uint8_t> bindings;
  AppendItem(bindings, 0x30, binding);
  std::vector<std::uint8_t> pdu;
  AppendItem(pdu, 0x02, {request_id});
  AppendItem(pdu, 0x02, {0});
  AppendItem(pdu, 0x02, {0});
  AppendItem(pdu, 0x30, bindings);
  std::vector<std::uint8_t> message;
  AppendItem(message, 0x02, {0});
  AppendItem(message, 0x04, std::vector<std::uint8_t>(community.begin(), community.end()));
  AppendItem(message, 0xA0, pdu);
  std::vector<std::uint8_t> out;
  AppendItem(out, 0x30, message);
  return out;
}

std::unique_ptr<SnmpAgent> SnmpAgent::Start(const std::filesystem::path& folder, const AgentConfig& config,
                                            std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(folder / "state", ec);
  if (!ec) std::filesystem::create_directories(folder / "mibs", ec);
  if (ec) {
    error = "cannot create " + folder.string() + ": " + ec.message();
    return nullptr;
  }
  const std::filesystem::path conf = folder / "snmpd.conf";
  const std::filesystem::path log = folder / "snmpd.log";
  std::unique_ptr<SnmpAgent> agent(new SnmpAgent);
  // Another program may take the free port before snmpd binds it: snmpd then
  // ends at once, and a fresh port is tried.
  for (int attempt = 0; attempt < 3; ++attempt) {
    agent->port_ = FreeLoopbackPort();
    if (agent->port_ == 0) {
      error = "no free UDP port on 127.0.0.1";
      return nullptr;
    }
    // Checked before the file is opened, so a refused value leaves an existing snmpd.conf as it
    // was.
    auto text = ConfigText(config, agent->port_, error);
    if (!text) return nullptr;
    {
      std::ofstream out(conf, std::ios::trunc);
      out << *text;
      if (!out) {
        error = "cannot write " + conf.string();
        return nullptr;
      }
    }
    // Removes the log of an earlier run or attempt, so that Tail quotes only this one.
    std::filesystem::remove(log, ec);
    // With -f snmpd stays in the foreground, so the child's process id is the daemon's own. With
    // -C it skips its default configuration files and reads just the one given by -c.
    const std::vector<std::string> args = {"-f", "-C", "-c", conf.string(), "-I", "-smux", "-Lf", log.string(),
                                           "-p", (folder / "snmpd.pid").string()};
    const std::vector<std::pair<std::string, std::string>> environment = {
        {"SNMP_PERSISTENT_DIR", (folder / "state").string()}, {"MIBS", ""}, {"MIBDIRS", (folder / "mibs").string()}};
    if (!agent->process_.Start(args, environment, error)) return nullptr;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::uint8_t request_id = 1;
    while (std::chrono::steady_clock::now() < deadline && agent->process_.Running()) {
      // The probe uses the configured community, so an answer shows that the port, the access line
      // and sysDescr all work.
      if (agent->Exchange(SysDescrRequest(config.community, request_id++), 100)) return agent;
    }
    // Only a daemon that has ended leads to another attempt. One that runs but stays silent is
    // stopped and reported at once, since a fresh port would not help it.
    if (agent->process_.Running()) {
      agent->process_.Stop();
      error = "snmpd did not answer sysDescr.0 within 5 s; the end of " + log.string() + ":\n" + Tail(log, 10);
      return nullptr;
    }
    error = "snmpd ended at start; the end of " + log.string() + ":\n" + Tail(log, 10);
  }
  return nullptr;
}

SnmpAgent::~SnmpAgent() { process_.Stop(); }

std::optional<std::vector<std::uint8_t>> SnmpAgent::Exchange(const std::vector<std::uint8_t>& request,
                                                            int timeout_ms) const {
  return ExchangeDatagram(port_, request, timeout_ms);
}

}  // namespace snmpagent
