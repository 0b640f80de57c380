/*
 * Turns a string binding into the path of a Unix socket in a machine root's runtime folder. The
 * text is split into its parts, the protocol and endpoint are checked, and the endpoint becomes a
 * socket file name. Without an endpoint, the client reads a small text map, one per interface and
 * major version, which servers fill in through MapEndpoint. Both sides build the map's name and
 * the socket's name with the same helpers, so a change to either must hold for servers and clients
 * alike.
 */
#include "platform/rpc/internal/rpc_endpoints.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <vector>

#include "platform/host_table.h"
#include "platform/internal/local_socket.h"
#include "platform/machine_root.h"
#include "platform/system_info.h"

namespace platform::rpc {
namespace {

// Folds ASCII letters only, so the answer does not depend on the locale.
bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return text;
}

// Endpoint names become socket file names: letters, digits and . _ - $ only.
bool ValidEndpointName(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
              c == '.' || c == '$';
    if (!ok) return false;
  }
  // Both names pass the character check above, so they are refused by name.
  return name != "." && name != "..";
}

// The minor version is left out, so servers that differ only in it share a map. The longest name
// takes 48 characters and fits the buffer.
std::string MapFileName(const RPC_SYNTAX_IDENTIFIER& id) {
  const auto& g = id.SyntaxGUID;
  char name[80];
  std::snprintf(name, sizeof name, "epmap-%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x-%u", g.Data1, g.Data2,
                g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7],
                id.SyntaxVersion.MajorVersion);
  return name;
}

// Empty on failure; a named server then matches no local name and is looked up in the host table.
std::string ThisComputerName() {
  char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof name;
  if (!GetComputerNameA(name, &size)) return {};
  return name;
}

}  // namespace

// For "ncacn_np:\\srv[\pipe\jobs,x]" the protocol is "ncacn_np", the address "\\srv", the endpoint
// "\pipe\jobs" and the options "x".
RPC_STATUS ParseStringBinding(const std::string& text, BindingTarget& target) {
  target = BindingTarget{};
  std::string rest = text;
  // An '@' counts as the end of an object UUID only before the first colon; the UUID is dropped,
  // not stored.
  if (auto at = rest.find('@'); at != std::string::npos && at < rest.find(':')) rest = rest.substr(at + 1);
  auto colon = rest.find(':');
  if (colon == std::string::npos || colon == 0) return RPC_S_INVALID_STRING_BINDING;
  target.protocol = rest.substr(0, colon);
  rest = rest.substr(colon + 1);
  auto open = rest.find('[');
  target.network_address = rest.substr(0, open);
  if (target.network_address.find_first_of("]") != std::string::npos) return RPC_S_INVALID_STRING_BINDING;
  if (open == std::string::npos) return RPC_S_OK;
  if (rest.back() != ']') return RPC_S_INVALID_STRING_BINDING;
  // The last character is ']' and open is at '[', so the size is at least open + 2 and the
  // subtraction cannot wrap; "[]" gives an empty endpoint.
  std::string inside = rest.substr(open + 1, rest.size() - open - 2);
  if (inside.find_first_of("[]") != std::string::npos) return RPC_S_INVALID_STRING_BINDING;
  auto comma = inside.find(',');
  target.endpoint = inside.substr(0, comma);
  if (comma != std::string::npos) target.options = inside.substr(comma + 1);
  return RPC_S_OK;
}

RPC_STATUS EndpointFileName(const std::string& protocol, const std::string& endpoint, std::string& file) {
  if (protocol == kLocalProtocol) {
    if (!ValidEndpointName(endpoint)) return RPC_S_INVALID_ENDPOINT_FORMAT;
    file = "lrpc-" + Lower(endpoint);
    return RPC_S_OK;
  }
  if (protocol == kPipeProtocol) {
    constexpr std::string_view kPrefix = "\\pipe\\";
    // The "<=" also refuses a bare "\pipe\" with no name after it.
    if (endpoint.size() <= kPrefix.size() || !SameText(std::string_view(endpoint).substr(0, kPrefix.size()), kPrefix))
      return RPC_S_INVALID_ENDPOINT_FORMAT;
    std::string name = endpoint.substr(kPrefix.size());
    if (!ValidEndpointName(name)) return RPC_S_INVALID_ENDPOINT_FORMAT;
    file = "np-" + Lower(name);
    return RPC_S_OK;
  }
  return RPC_S_PROTSEQ_NOT_SUPPORTED;
}

RPC_STATUS CheckTarget(const BindingTarget& target) {
  if (target.protocol != kLocalProtocol && target.protocol != kPipeProtocol) return RPC_S_PROTSEQ_NOT_SUPPORTED;
  // An empty endpoint is allowed, since ResolveClientSocket can find one in the map.
  if (target.endpoint.empty()) return RPC_S_OK;
  std::string file;
  return EndpointFileName(target.protocol, target.endpoint, file);
}

RPC_STATUS ResolveClientSocket(const BindingTarget& target, const RPC_SYNTAX_IDENTIFIER& id,
                               std::filesystem::path& socket_path) {
  if (RPC_STATUS status = CheckTarget(target)) return status;
  std::filesystem::path root = MachineRoot();
  // The address matters for pipes alone. Leading backslashes are optional, and an empty name or
  // this computer's own name stays in the local root.
  if (target.protocol == kPipeProtocol) {
    std::string server = target.network_address;
    if (server.rfind("\\\\", 0) == 0) server = server.substr(2);
    if (!server.empty() && !SameText(server, ThisComputerName())) {
      auto other = FindHostRoot(server);
      if (!other) return RPC_S_SERVER_UNAVAILABLE;
      root = *other;
    }
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(root / "runtime", ec)) return RPC_S_SERVER_UNAVAILABLE;
  std::string file;
  if (!target.endpoint.empty()) {
    if (RPC_STATUS status = EndpointFileName(target.protocol, target.endpoint, file)) return status;
  } else {
    std::ifstream map(root / "runtime" / MapFileName(id));
    std::string protocol, endpoint;
    while (map >> protocol >> endpoint) {
      // The first entry with the wanted protocol and a usable name wins. An empty file after the
      // loop means that none was found.
      if (protocol == target.protocol && EndpointFileName(protocol, endpoint, file) == RPC_S_OK) break;
      file.clear();
    }
    if (file.empty()) return RPC_S_SERVER_UNAVAILABLE;
  }
  socket_path = root / "runtime" / file;
  return RPC_S_OK;
}

RPC_STATUS MapEndpoint(const RPC_SYNTAX_IDENTIFIER& id, const std::string& protocol, const std::string& endpoint) {
  auto folder = RuntimeFolderOf(MachineRoot());
  auto path = folder / MapFileName(id);
  int lock = open((folder / "epmap.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // Serialises the read, change and replace of the map between processes. The lock is on a file of
  // its own because the rename below puts a new file in the map's place.
  if (lock >= 0) flock(lock, LOCK_EX);
  std::vector<std::pair<std::string, std::string>> entries;
  {
    std::ifstream in(path);
    std::string p, e;
    while (in >> p >> e)
      if (p != protocol) entries.emplace_back(p, e);
  }
  entries.emplace_back(protocol, endpoint);
  auto temporary = path;
  temporary += ".new";
  // A map not written whole, or not put in place, would leave clients without
  // the endpoint while the server believes it is found.
  std::ofstream out(temporary, std::ios::trunc);
  const bool opened = out.is_open();
  for (const auto& [p, e] : entries) out << p << ' ' << e << '\n';
  out.close();
  std::error_code ec;
  // Asked after close(), which flushes, so that a late write error such as a full disk is seen.
  bool mapped = opened && !out.fail();
  if (mapped) {
    // Clients read the map without the lock. A rename within the folder replaces it in one step,
    // so they see either the old map or the new one.
    std::filesystem::rename(temporary, path, ec);
    mapped = !ec;
  }
  if (opened && !mapped) std::filesystem::remove(temporary, ec);
  if (lock >= 0) close(lock);
  return mapped ? RPC_S_OK : EPT_S_CANT_PERFORM_OP;
}

}  // namespace platform::rpc
