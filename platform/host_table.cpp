#include "platform/host_table.h"

#include <fstream>

#include "platform/errors.h"
#include "platform/machine_root.h"

namespace platform {
namespace {

std::filesystem::path HostTablePath() { return StateFolder() / "hosts"; }

bool SameHostName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

// NetBIOS computer names: 1 to 15 letters, digits and - _ $.
bool ValidHostName(std::string_view name) {
  if (name.empty() || name.size() > 15) return false;
  for (char c : name) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
              c == '$';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::vector<std::pair<std::string, std::filesystem::path>> ListHosts() {
  std::vector<std::pair<std::string, std::filesystem::path>> hosts;
  std::ifstream in(HostTablePath());
  std::string line;
  while (std::getline(in, line)) {
    auto tab = line.find('\t');
    if (tab == std::string::npos || !ValidHostName(std::string_view(line).substr(0, tab))) continue;
    std::filesystem::path root = line.substr(tab + 1);
    if (!root.is_absolute()) continue;
    hosts.emplace_back(line.substr(0, tab), root);
  }
  return hosts;
}

DWORD AddHost(std::string_view name, const std::filesystem::path& root) {
  if (!ValidHostName(name)) return ERROR_INVALID_NAME;
  std::error_code ec;
  auto canonical = std::filesystem::canonical(root, ec);
  if (ec || !std::filesystem::is_directory(canonical, ec)) return ERROR_PATH_NOT_FOUND;
  auto own = std::filesystem::weakly_canonical(MachineRoot(), ec);
  if (canonical == own) return ERROR_INVALID_PARAMETER;
  if (canonical.native().find_first_of("\t\n") != std::string::npos) return ERROR_INVALID_NAME;
  auto hosts = ListHosts();
  std::erase_if(hosts, [&](const auto& entry) { return SameHostName(entry.first, name); });
  hosts.emplace_back(std::string(name), canonical);
  std::filesystem::create_directories(StateFolder(), ec);
  auto temporary = HostTablePath();
  temporary += ".new";
  {
    std::ofstream out(temporary, std::ios::trunc);
    for (const auto& [host, path] : hosts) out << host << '\t' << path.string() << '\n';
    out.flush();
    if (!out) return ERROR_WRITE_FAULT;
  }
  std::filesystem::rename(temporary, HostTablePath(), ec);
  return ec ? ERROR_WRITE_FAULT : ERROR_SUCCESS;
}

std::optional<std::filesystem::path> FindHostRoot(std::string_view name) {
  for (auto& [host, root] : ListHosts())
    if (SameHostName(host, name)) return root;
  return std::nullopt;
}

}  // namespace platform
