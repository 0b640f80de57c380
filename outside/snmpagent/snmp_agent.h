// A stand-in SNMP print server: Debian's snmpd, run unprivileged on a free UDP
// port of 127.0.0.1 from a configuration written into a folder of its own. It
// answers sysDescr and made-up rows (the maker's objects, hrPrinterStatus,
// hrDeviceDescr) that the caller sets as octet strings or integers. snmpd
// reads no MIB files and writes nothing outside that folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "snmpd_process.h"

namespace snmpagent {

// One made-up row: an object identifier in dotted form ("1.3.6.1.2.1.25.3.5.1.1.1")
// and its value, an octet string or an integer.
struct AgentRow {
  std::string oid;
  bool integer = false;
  std::vector<std::uint8_t> octets;
  std::int32_t number = 0;
};

AgentRow OctetRow(std::string oid, std::vector<std::uint8_t> octets);
AgentRow IntegerRow(std::string oid, std::int32_t number);

struct AgentConfig {
  std::string community;  // read community for 127.0.0.1
  std::string sys_descr;
  std::vector<AgentRow> rows;
};

// The snmpd.conf for the configuration on the port, or nothing with error set
// when a value could change the file's meaning (a line break in sysDescr, a
// community with blanks, an identifier that is not dotted digits).
std::optional<std::string> ConfigText(const AgentConfig& config, std::uint16_t port, std::string& error);

// The 2-to-5-byte encoding of a BER length; the agent's own probe is built
// with it, apart from the provider's codec.
std::vector<std::uint8_t> EncodeLength(std::size_t length);

// A GetRequest with the community, a one-byte request-id and one binding of
// the identifier (its encoded content bytes) with a NULL value.
std::vector<std::uint8_t> GetRequest(const std::string& community, std::uint8_t request_id,
                                     const std::vector<std::uint8_t>& oid);
// The same for sysDescr.0.
std::vector<std::uint8_t> SysDescrRequest(const std::string& community, std::uint8_t request_id);

class SnmpAgent {
 public:
  // Writes DIR/snmpd.conf, starts snmpd and waits (at most 5 s) until it
  // answers sysDescr.0. Nothing with error set (the log's tail included) when
  // it does not.
  static std::unique_ptr<SnmpAgent> Start(const std::filesystem::path& folder, const AgentConfig& config,
                                          std::string& error);
  // Stops the daemon.
  ~SnmpAgent();
  SnmpAgent(const SnmpAgent&) = delete;
  SnmpAgent& operator=(const SnmpAgent&) = delete;

  std::uint16_t port() const { return port_; }
  int pid() const { return process_.pid(); }
  bool Running() { return process_.Running(); }
  // Sends one datagram to the agent and returns its answer, or nothing within timeout_ms.
  std::optional<std::vector<std::uint8_t>> Exchange(const std::vector<std::uint8_t>& request, int timeout_ms = 2000) const;
  // SIGTERM; waits until it has ended.
  void Stop() { process_.Stop(); }

 private:
  SnmpAgent() = default;
  std::uint16_t port_ = 0;
  SnmpdProcess process_;
};

}  // namespace snmpagent
