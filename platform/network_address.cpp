/*
 * Keeps the machine's address and mailslot base port as text in the Network section of its
 * settings, and checks both whenever they are read or written. Readers do not pass on a stored
 * value that fails its check: a bad address becomes nullopt, a bad port the default.
 */
#include "platform/network_address.h"

#include <arpa/inet.h>

#include <cstdlib>

#include "platform/machine_settings.h"
#include "platform/profile.h"

namespace platform {
namespace {

constexpr const char* kNetworkSection = "Network";
constexpr std::uint16_t kDefaultBasePort = 42000;

}  // namespace

bool IsDottedAddress(std::string_view text) {
  std::string copy(text);
  in_addr parsed{};
  if (copy.empty() || inet_pton(AF_INET, copy.c_str(), &parsed) != 1) return false;
  // inet_pton takes only the four-part decimal form; leading zeros are refused as well.
  char again[INET_ADDRSTRLEN];
  // The comparison covers all of copy, so a NUL with more text behind a good address, which
  // inet_pton stops at, is refused too.
  return inet_ntop(AF_INET, &parsed, again, sizeof again) && copy == again;
}

bool IsMachineAddress(std::string_view text) {
  if (!IsDottedAddress(text)) return false;
  std::string copy(text);
  in_addr parsed{};
  inet_pton(AF_INET, copy.c_str(), &parsed);
  const std::uint32_t first = ntohl(parsed.s_addr) >> 24;
  return first != 0 && first < 224;
}

std::optional<std::string> MachineAddress() {
  std::string text = ReadMachineSetting(kNetworkSection, "Address", "");
  if (!IsMachineAddress(text)) return std::nullopt;
  return text;
}

bool SetMachineAddress(std::string_view address) {
  if (!address.empty() && !IsDottedAddress(address)) return false;
  return WriteMachineSetting(kNetworkSection, "Address", address);
}

std::optional<std::string> MachineAddressOfRoot(const std::filesystem::path& root) {
  auto value = ReadProfileValue(root / "state" / "machine.ini", kNetworkSection, "Address");
  if (!value || !IsMachineAddress(*value)) return std::nullopt;
  return *value;
}

std::uint16_t MailslotBasePort() {
  std::string text = ReadMachineSetting(kNetworkSection, "MailslotBasePort", "");
  char* end = nullptr;
  unsigned long value = std::strtoul(text.c_str(), &end, 10);
  // The cap of 64511 leaves room for the hash: 64511 + 1023 is 65534, still a port. Trailing
  // characters, as in "42000x", leave *end non-zero and give the default.
  if (text.empty() || *end || value == 0 || value > 65535 - 1024) return kDefaultBasePort;
  return static_cast<std::uint16_t>(value);
}

bool SetMailslotBasePort(std::uint16_t port) {
  if (port == 0 || port > 65535 - 1024) return false;
  return WriteMachineSetting(kNetworkSection, "MailslotBasePort", std::to_string(port));
}

}  // namespace platform
