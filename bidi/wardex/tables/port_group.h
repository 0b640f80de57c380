// The port group of "portlist.inf": section "PortGrp" lists port-name
// prefixes under keys "Name" + two digits; a port belongs to the group when
// its name without a trailing ":" is such a prefix followed by nothing but
// decimal digits. Keys of any other form are skipped; a value that is empty
// or fills its buffer ends the search.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace wardex {

// The group test over the file's key list and a reader of one key's value,
// with the profile calls' truncation signals (list: size - 2, value: size - 1).
struct PortGroupReader {
  // Key names of "PortGrp", each ended by a NUL, into a buffer of size bytes; the length returned.
  virtual unsigned long KeyNames(char* buffer, unsigned long size) = 0;
  virtual unsigned long Value(const char* key, char* buffer, unsigned long size) = 0;
  virtual ~PortGroupReader() = default;
};

// The prefixes in file order, up to the key whose value ends the search.
struct PortGroup {
  std::vector<std::string> prefixes;
  bool Contains(std::string_view port_name) const;
};
PortGroup ReadPortGroup(PortGroupReader& reader);

bool PortInGroup(std::string_view port_name, PortGroupReader& reader);

}  // namespace wardex
