/*
 * Collects port-name prefixes from a profile section through a PortGroupReader and tests port
 * names against them. ReadPortGroup walks the key list and fetches a value for each fitting key
 * until one ends the walk; Contains then drops one trailing colon and looks for a matching prefix
 * without regard to case.
 */
#include "tables/port_group.h"

#include <cctype>
#include <vector>

namespace wardex {
namespace {

constexpr unsigned long kBufferSize = 2048;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// "Name" (any case) followed by exactly two decimal digits.
bool IsGroupKey(std::string_view key) {
  if (key.size() != 6) return false;
  const char* name = "name";
  for (int i = 0; i < 4; ++i) {
    if (Lower(key[i]) != name[i]) return false;
  }
  return IsDigit(key[4]) && IsDigit(key[5]);
}

// With the prefix "COM", the ports "com12" and plain "COM" match, while "COM1A" fails on its last
// letter.
bool MatchesPrefix(std::string_view port, std::string_view prefix) {
  if (prefix.size() > port.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (Lower(port[i]) != Lower(prefix[i])) return false;
  }
  for (std::size_t i = prefix.size(); i < port.size(); ++i) {
    if (!IsDigit(port[i])) return false;
  }
  return true;
}

}  // namespace

PortGroup ReadPortGroup(PortGroupReader& reader) {
  PortGroup group;
  std::vector<char> keys(kBufferSize, '\0');
  unsigned long length = reader.KeyNames(keys.data(), kBufferSize);
  // A list that reaches 2046 characters counts as cut off and gives an empty group, since its last
  // key may be incomplete.
  if (length == 0 || length >= kBufferSize - 2) return group;
  std::vector<char> value(kBufferSize, '\0');
  for (unsigned long at = 0; at < length && keys[at];) {
    std::string_view key(keys.data() + at);
    // The view ends at the key's NUL and the 1 steps over it: "Name01" moves the position on by 7.
    at += static_cast<unsigned long>(key.size()) + 1;
    if (!IsGroupKey(key)) continue;
    std::string key_text(key);
    unsigned long value_length = reader.Value(key_text.c_str(), value.data(), kBufferSize);
    if (value_length == 0 || value_length >= kBufferSize - 1) break;
    group.prefixes.emplace_back(value.data(), value_length);
  }
  return group;
}

bool PortGroup::Contains(std::string_view port_name) const {
  if (!port_name.empty() && port_name.back() == ':') port_name.remove_suffix(1);
  for (const std::string& prefix : prefixes) {
    if (MatchesPrefix(port_name, prefix)) return true;
  }
  return false;
}

bool PortInGroup(std::string_view port_name, PortGroupReader& reader) { return ReadPortGroup(reader).Contains(port_name); }

}  // namespace wardex
