// The router's and the devices' script readers, and the readers of the
// requests a device answers (SAP queries, SNMP request-ids).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "byte_text.h"
#include "scripts.h"
#include "services.h"

// Feeds one input to the script readers as text and to the request readers as bytes, and aborts
// when a result breaks a limit. A refused script is a normal outcome, so only accepted ones are
// checked.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  if (auto script = ipxnet::ParseRouterScript(text, error)) {
    for (const auto& service : script->services) {
      if (service.name.size() > 47) std::abort();
    }
  }
  if (auto stations = ipxnet::ParseDeviceScript(text, error)) {
    if (stations->size() > ipxnet::kMaxScriptStations) std::abort();
    for (const auto& station : *stations) {
      for (const auto& answer : station.answers) {
        if (answer.reply.empty() || answer.reply.size() > 1470) std::abort();
      }
    }
  }
  const std::span<const std::uint8_t> bytes(data, size);
  ipxnet::ReadSapQuery(bytes);
  // An offset equal to the size is already outside the input.
  if (auto offset = ipxnet::SnmpRequestIdOffset(bytes); offset && *offset >= size) std::abort();
  auto patched = ipxnet::WithRequestId(std::vector<std::uint8_t>(data, data + size), bytes);
  // The patched copy must keep its length, whatever the bytes are.
  if (patched.size() != size) std::abort();
  ipxnet::BytesFromText(text);
  return 0;
}
