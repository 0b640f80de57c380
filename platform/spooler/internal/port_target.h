// What a port sends to, parsed from the port's mapping text:
//   ""                  the default: "FILE:" sends to the document's output file,
//                       any other port to a file named after it in <root>/ports
//   "tcp:HOST:PORT"     raw bytes over TCP ("tcp:[::1]:9100" for IPv6 literals)
//   "/host/path"        a host file, pipe or device node (nothing is created under /dev)
//   "C:\path"           a file of the machine's drives
// The text comes from the port list, which any program may have written, so
// the parser checks everything and the default file name keeps to its folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform::spool {

bool SameName(std::string_view a, std::string_view b);  // ASCII letters compared without case

struct PortTarget {
  enum class Kind { kDocumentFile, kPath, kTcp };
  Kind kind = Kind::kPath;
  std::filesystem::path path;  // kPath: host path
  // kPath under /dev: only what is there is opened, no file is made. Whether
  // the port is a pipe or a device is asked of the opened file, never of its path.
  bool never_created = false;
  std::string host;            // kTcp
  std::uint16_t port = 0;      // kTcp
};

// The target of port_name mapped as mapping; nothing when the mapping is malformed.
std::optional<PortTarget> ParsePortTarget(std::string_view port_name, std::string_view mapping);

// The host file that stands for an unmapped port, e.g. <root>/ports/LPT1.
std::filesystem::path DefaultPortFile(std::string_view port_name);

// A Windows path ("C:\dir\file") as a host path inside the machine root; a host
// path that is already absolute is kept; nothing for other forms.
std::optional<std::filesystem::path> HostPathOf(std::string_view path);

}  // namespace platform::spool
