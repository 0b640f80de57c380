/*
 * Turns the text of a discovery key into address records and into changes of the caller's
 * settings. ParseDiscoveryKey drops the spaces, cuts the text at ';' and gives each piece to
 * ParseItem, which decodes hexadecimal digits itself and hands "name=value" to ParseSetting. A
 * "Hops" setting goes the other way: it feeds each network it is given back into ParseItem.
 * Records are appended and settings written as the items are met, so their order in the text is
 * the order in the list.
 */
#include "ipxdiscv/discovery_key.h"

#include <cctype>
#include <cstdio>
#include <string>

namespace ipxlink {
namespace {

// The casts keep the argument of tolower in the range of unsigned char; a negative char would be
// undefined behaviour there.
bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

int KeyHexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ParseItem(std::string_view item, ProviderSettings& settings, const NetworksWithin& networks_within,
               std::vector<DiscoveryKey>& keys, int depth);

bool ParseSetting(std::string_view item, ProviderSettings& settings, const NetworksWithin& networks_within,
                  std::vector<DiscoveryKey>& keys, int depth) {
  // The name ends at the first '=' and the value starts after the last one, so "Hops=1=3" reads as
  // Hops with the value text "3".
  const std::string_view name = item.substr(0, item.find('='));
  const int value = DecimalInteger(std::string(item.substr(item.rfind('=') + 1)).c_str());
  struct Switch {
    const char* name;
    int* field;
  };
  const Switch switches[] = {{"SNMP", &settings.enable_snmp},
                             {"QNPC", &settings.enable_qnpc},
                             {"QNSN", &settings.enable_qnsn},
                             {"RIRO", &settings.enable_riro}};
  for (const Switch& s : switches) {
    if (SameText(name, s.name)) {
      *s.field = value;
      return true;
    }
  }
  struct Number {
    const char* name;
    std::uint32_t* field;
  };
  const Number numbers[] = {{"UcastRetry", &settings.ucast_retry},
                            {"UcastTimeout", &settings.ucast_timeout},
                            {"BcastRetry", &settings.bcast_retry},
                            {"BcastTimeout", &settings.bcast_timeout}};
  for (const Number& n : numbers) {
    if (SameText(name, n.name)) {
      *n.field = static_cast<std::uint32_t>(value);
      return true;
    }
  }
  if (!SameText(name, "Hops")) return false;
  // The networks' own items are added without looking at their answers; a
  // "Hops" inside them cannot arise, but the depth bounds it all the same.
  if (networks_within && depth == 0) {
    for (const auto& network : networks_within(value)) {
      // Eight digits and the terminating null fill the nine characters exactly.
      char text[9];
      std::snprintf(text, sizeof text, "%02X%02X%02X%02X", network[0], network[1], network[2], network[3]);
      ParseItem(text, settings, networks_within, keys, depth + 1);
    }
  }
  return true;
}

bool ParseItem(std::string_view item, ProviderSettings& settings, const NetworksWithin& networks_within,
               std::vector<DiscoveryKey>& keys, int depth) {
  if (SameText(item, "Local")) item = "00000000";
  const std::size_t equals = item.find('=');
  // An item that begins with '=' has no name and is no setting; it falls through to the digit
  // count, finds 0 digits and is rejected.
  if (equals != std::string_view::npos && equals > 0) return ParseSetting(item, settings, networks_within, keys, depth);
  std::size_t digits = 0;
  while (digits < item.size() && KeyHexValue(item[digits]) >= 0) ++digits;
  DiscoveryKey key;
  if (digits == 8) {
    key.kind = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      key.address[i] = static_cast<std::uint8_t>(KeyHexValue(item[2 * i]) << 4 | KeyHexValue(item[2 * i + 1]));
    }
    // The node FF FF FF FF FF FF makes the later sends a broadcast on that network.
    for (std::size_t i = 4; i < 10; ++i) key.address[i] = 0xFF;
    key.port = 0;
  } else if (digits == 20) {
    for (std::size_t i = 0; i < 10; ++i) {
      key.address[i] = static_cast<std::uint8_t>(KeyHexValue(item[2 * i]) << 4 | KeyHexValue(item[2 * i + 1]));
    }
    const std::size_t colon = item.find(':');
    if (colon != std::string_view::npos && colon > 0) {
      const int port = DecimalInteger(std::string(item.substr(item.rfind(':') + 1)).c_str());
      // Kind 3 makes a table walk ask for this one row; kind 2 asks for the first row and goes no
      // further.
      key.kind = port >= 0 ? 3 : 2;
      key.port = port;
    } else {
      key.kind = 1;
    }
  } else {
    return false;
  }
  keys.push_back(key);
  return true;
}

}  // namespace

bool ParseDiscoveryKey(std::string_view key, ProviderSettings& settings, const NetworksWithin& networks_within,
                       std::vector<DiscoveryKey>& keys) {
  std::string text;
  for (char c : key) {
    if (c != ' ') text.push_back(c);
  }
  keys.clear();
  std::size_t start = 0;
  // The test is <= so that an empty last piece is still parsed. "00000001" has size 8, so start
  // becomes 9 and the loop ends; "00000001;" has size 9, so start 9 gives an empty item, which is
  // rejected. An empty key fails in the same way.
  while (start <= text.size()) {
    std::size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    if (!ParseItem(std::string_view(text).substr(start, end - start), settings, networks_within, keys, 0)) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace ipxlink
