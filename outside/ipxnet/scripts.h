// The router's and the devices' scripts: line by line, "#" starts a comment.
//
// Router:
//   network NNNNNNNN hops H                   a network it reaches (H 0 to 15)
//   sap TYPE "NAME" NET:NODE:SOCK hops H      a service it advertises
// Devices:
//   station READY NODE                        a station on the hub of READY
//                                             (a path; in double quotes it may
//                                             hold blanks and "#", not a quote)
//   answer SOCK PREFIX = REPLY                bytes in the byte-text notation
//   repeat N | delay MS | silent-after MS     of the answer above
//   snmp = PORT                               0x900F relayed to 127.0.0.1:PORT
//   fileserver ["NAME"]                       nearest-server answers and diagnostics
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services.h"
#include "wire.h"

namespace ipxnet {

struct RouterScript {
  std::vector<Route> networks;
  std::vector<Service> services;
};

struct ScriptedAnswer {
  std::uint16_t socket = 0;
  std::vector<std::uint8_t> prefix;
  std::vector<std::uint8_t> reply;
  std::uint32_t repeat = 1;
  std::uint32_t delay_ms = 0;
  std::uint32_t silent_after_ms = 0;  // 0: never silent
};

struct StationScript {
  std::string ready;
  Node node{};
  std::vector<ScriptedAnswer> answers;
  std::optional<std::uint16_t> snmp_port;
  std::optional<std::string> fileserver;  // the file server's name
};

constexpr std::size_t kMaxScriptStations = 64;
constexpr std::size_t kMaxScriptEntries = 1024;

// The script, or nullopt with error "line N: ..." for the first bad line.
std::optional<RouterScript> ParseRouterScript(std::string_view text, std::string& error);
std::optional<std::vector<StationScript>> ParseDeviceScript(std::string_view text, std::string& error);

}  // namespace ipxnet
