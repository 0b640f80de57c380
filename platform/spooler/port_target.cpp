/*
 * Turns a port's name and its configured mapping into the place its bytes go: a file or device
 * path, a TCP host and port number, or a file named per document. ParsePortTarget picks the case,
 * falling back to DefaultPortFile for an unmapped port and to HostPathOf for a mapping that is a
 * path. Nothing is opened, created or connected here, and a mapping that cannot be understood
 * gives nothing.
 */
#include <cctype>
#include <charconv>

#include "platform/spooler/internal/port_target.h"
#include "platform/last_error.h"
#include "platform/machine_root.h"
#include "platform/path_mapping.h"

namespace platform::spool {

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// Drops colons and turns other characters outside letters, digits, '-' and '_' into '_', so
// "LPT1:" gives "LPT1" and a slash or dot cannot lead out of the ports folder. A name of colons
// alone becomes "_".
std::filesystem::path DefaultPortFile(std::string_view port_name) {
  std::string file;
  for (char c : port_name) {
    if (c == ':' ) continue;
    file += std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ? c : '_';
  }
  if (file.empty()) file = "_";
  return MachineRoot() / "ports" / file;
}

// Accepts an absolute host path or a drive path with a separator after the colon; "out.prn" and
// "C:out.prn" give nothing.
std::optional<std::filesystem::path> HostPathOf(std::string_view path) {
  if (!path.empty() && path.front() == '/') return std::filesystem::path(path).lexically_normal();
  if (path.size() < 3 || !std::isalpha(static_cast<unsigned char>(path[0])) || path[1] != ':' ||
      (path[2] != '\\' && path[2] != '/'))
    return std::nullopt;
  PreserveLastError keep;
  // Normal form first: "." and ".." resolved without leaving the drive, bad names refused.
  auto full = FullWindowsPath(path);
  if (!full) return std::nullopt;
  if (auto host = HostPathFromWindowsPath(*full, true)) return host;
  // Folders that do not exist yet: existing components matched without case,
  // the rest as given; the port writer creates them.
  std::filesystem::path host = DriveFolder((*full)[0]);
  std::string_view rest = std::string_view(*full).substr(3);
  while (!rest.empty()) {
    auto cut = rest.find('\\');
    std::string part(rest.substr(0, cut));
    std::error_code ec;
    // A folder that cannot be opened yields an empty range through ec, so the part keeps its given
    // spelling.
    for (const auto& entry : std::filesystem::directory_iterator(host, ec)) {
      if (FileNamesEqual(entry.path().filename().string(), part)) {
        part = entry.path().filename().string();
        break;
      }
    }
    host /= part;
    if (cut == std::string_view::npos) break;
    rest = rest.substr(cut + 1);
  }
  return host;
}

std::optional<PortTarget> ParsePortTarget(std::string_view port_name, std::string_view mapping) {
  PortTarget target;
  if (mapping.empty()) {
    if (SameName(port_name, "FILE:")) {
      target.kind = PortTarget::Kind::kDocumentFile;
    } else {
      target.path = DefaultPortFile(port_name);
    }
    return target;
  }
  if (mapping.substr(0, 4) == "tcp:") {
    std::string_view rest = mapping.substr(4);
    std::string_view host;
    std::string_view port;
    // Brackets let an IPv6 address keep its colons: "[::1]:9100" gives host "::1" and port "9100".
    if (!rest.empty() && rest.front() == '[') {
      auto close = rest.find(']');
      if (close == std::string_view::npos || close + 1 >= rest.size() || rest[close + 1] != ':') return std::nullopt;
      host = rest.substr(1, close - 1);
      port = rest.substr(close + 2);
    } else {
      auto colon = rest.rfind(':');
      if (colon == std::string_view::npos) return std::nullopt;
      host = rest.substr(0, colon);
      port = rest.substr(colon + 1);
      // "::1:9100" without brackets is refused here, as its last colon could belong to the
      // address.
      if (host.find(':') != std::string_view::npos) return std::nullopt;
    }
    if (host.empty() || host.size() > 253 || port.empty() || port.size() > 5) return std::nullopt;
    for (char c : host) {
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' || c == '_' || c == '%'))
        return std::nullopt;
    }
    unsigned value = 0;
    auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    // The whole text must be digits: "91x0" stops at the x and is refused, as are 0 and 65536.
    if (error != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535) return std::nullopt;
    target.kind = PortTarget::Kind::kTcp;
    target.host = std::string(host);
    target.port = static_cast<std::uint16_t>(value);
    return target;
  }
  if (mapping.find('\0') != std::string_view::npos) return std::nullopt;
  auto host = HostPathOf(mapping);
  if (!host) return std::nullopt;
  target.path = *host;
  // A prefix test: "/dev/usb/lp0" matches, "/data/dev/x" does not. Host paths were normalized
  // above, so "/tmp/../dev/lp0" matches too.
  target.never_created = target.path.string().rfind("/dev/", 0) == 0;
  return target;
}

}  // namespace platform::spool
