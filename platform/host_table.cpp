/*
 * Keeps a text file that names other root folders as machines, one line each: name, root and an
 * optional address, separated by tabs. Look-ups work on a parsed copy, made again when the cached
 * file bytes change, and pass over lines without a valid name and an absolute root. An address
 * comes from the entry when it has a usable one, else from the root it names. Adding an entry
 * takes the current list, replaces the same name in it and writes the whole file anew.
 */
#include "platform/host_table.h"

#include <fstream>
#include <memory>
#include <mutex>

#include "platform/errors.h"
#include "platform/internal/profile_cache.h"
#include "platform/machine_root.h"
#include "platform/network_address.h"

namespace platform {
namespace {

std::filesystem::path HostTablePath() { return StateFolder() / "hosts"; }
std::filesystem::path HostTablePathOf(const std::filesystem::path& root) { return root / "state" / "hosts"; }

// Folds only ASCII a to z, whatever the locale, so "print1" equals "PRINT1" while bytes outside
// that range must match exactly.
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
  // These limits also keep tabs and newlines out of names, so a name AddHost writes cannot split
  // its line.
  if (name.empty() || name.size() > 15) return false;
  for (char c : name) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
              c == '$';
    if (!ok) return false;
  }
  return true;
}

// One line of the table as written: name, root and (when given) the entry's own address.
struct HostTableLine {
  std::string name;
  std::string root;
  std::string address;
};

struct ParsedHostTable {
  // Held so that the buffer's address cannot be reused while this table is kept; HostTableAt
  // compares pointers, not contents.
  std::shared_ptr<const std::string> bytes;  // what the lines were read from
  std::vector<HostTableLine> lines;
};

// "A\t/b\tc" gives name A, root /b and address c; "A\t/b" leaves the address empty. A line without
// a tab is skipped.
std::vector<HostTableLine> ParseHostTableLines(const std::string& bytes) {
  std::vector<HostTableLine> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    // A last line without a newline still counts.
    if (end == std::string::npos) end = bytes.size();
    std::string_view line(bytes.data() + start, end - start);
    start = end + 1;
    auto tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    HostTableLine parsed;
    parsed.name = line.substr(0, tab);
    std::string_view rest = line.substr(tab + 1);
    if (auto address_tab = rest.find('\t'); address_tab != std::string_view::npos) {
      // Only the first two tabs separate fields; further ones stay in the address.
      parsed.address = rest.substr(address_tab + 1);
      parsed.root = rest.substr(0, address_tab);
    } else {
      parsed.root = rest;
    }
    lines.push_back(std::move(parsed));
  }
  return lines;
}

// The table's lines as the file holds them now. The file is read again only
// when it changed (the kept-file cache checks that with one stat), so that a
// look-up per message opens no file.
std::shared_ptr<const ParsedHostTable> HostTableAt(const std::filesystem::path& file) {
  static std::mutex lock;
  static std::shared_ptr<const ParsedHostTable>* last = new std::shared_ptr<const ParsedHostTable>;  // never freed
  auto bytes = internal::LoadKeptFile(file);
  std::lock_guard held(lock);
  // Only the latest table is kept, so going back and forth between two files parses each time. A
  // caller still holding a replaced table keeps it alive through its own pointer.
  if (*last && (*last)->bytes == bytes) return *last;
  auto table = std::make_shared<ParsedHostTable>();
  table->bytes = bytes;
  // Null bytes give a table with no lines, which look-ups treat as knowing no machine.
  if (bytes) table->lines = ParseHostTableLines(*bytes);
  *last = table;
  return table;
}

std::shared_ptr<const ParsedHostTable> CurrentHostTable() { return HostTableAt(HostTablePath()); }

// The address an entry names itself, when it names one a machine can have.
std::optional<std::string> EntryAddress(const ParsedHostTable& table, std::string_view name) {
  for (const HostTableLine& line : table.lines) {
    // The first line with the name decides: if its address is not usable the answer is none, and
    // later duplicates are not tried.
    if (!SameHostName(line.name, name)) continue;
    if (IsMachineAddress(line.address)) return line.address;
    return std::nullopt;
  }
  return std::nullopt;
}

std::vector<std::pair<std::string, std::filesystem::path>> HostsOf(const ParsedHostTable& table) {
  std::vector<std::pair<std::string, std::filesystem::path>> hosts;
  for (const HostTableLine& line : table.lines) {
    // AddHost rebuilds the file from this list, so lines passed over here are gone after its next
    // write.
    if (!ValidHostName(line.name)) continue;
    std::filesystem::path root = line.root;
    if (!root.is_absolute()) continue;
    hosts.emplace_back(line.name, root);
  }
  return hosts;
}

std::optional<std::filesystem::path> HostRootIn(const ParsedHostTable& table, std::string_view name) {
  for (auto& [host, root] : HostsOf(table))
    if (SameHostName(host, name)) return root;
  return std::nullopt;
}

std::optional<std::string> HostAddressIn(const ParsedHostTable& table, std::string_view name) {
  auto root = HostRootIn(table, name);
  // A name without a listed root has no address, even when its line gives one.
  if (!root) return std::nullopt;
  if (auto own = EntryAddress(table, name)) return own;
  return MachineAddressOfRoot(*root);
}

}  // namespace

std::vector<std::pair<std::string, std::filesystem::path>> ListHosts() { return HostsOf(*CurrentHostTable()); }

// All checks on the arguments come before the first write, so a refused entry leaves the table as
// it was.
DWORD AddHost(std::string_view name, const std::filesystem::path& root, std::string_view address) {
  if (!ValidHostName(name)) return ERROR_INVALID_NAME;
  if (!address.empty() && !IsDottedAddress(address)) return ERROR_INVALID_NETNAME;
  std::error_code ec;
  // Resolves symbolic links and fails on a missing path, so this machine's own root is recognised
  // below even when reached through a link.
  auto canonical = std::filesystem::canonical(root, ec);
  if (ec || !std::filesystem::is_directory(canonical, ec)) return ERROR_PATH_NOT_FOUND;
  auto own = std::filesystem::weakly_canonical(MachineRoot(), ec);
  if (canonical == own) return ERROR_INVALID_PARAMETER;
  // A tab or newline in the path would be read back as the end of a field or line.
  if (canonical.native().find_first_of("\t\n") != std::string::npos) return ERROR_INVALID_NAME;
  auto hosts = ListHosts();
  // Runs parallel to hosts: index i in both is one entry, so every erase and append must be done
  // on both.
  std::vector<std::string> addresses;
  auto table = CurrentHostTable();
  for (const auto& entry : hosts) addresses.push_back(EntryAddress(*table, entry.first).value_or(""));
  // Goes backwards so that an erase does not shift entries still to be visited. The new entry goes
  // last: adding A again to A, B gives B, A.
  for (std::size_t i = hosts.size(); i-- > 0;) {
    if (!SameHostName(hosts[i].first, name)) continue;
    hosts.erase(hosts.begin() + static_cast<std::ptrdiff_t>(i));
    addresses.erase(addresses.begin() + static_cast<std::ptrdiff_t>(i));
  }
  hosts.emplace_back(std::string(name), canonical);
  addresses.emplace_back(address);
  MakeMachineFolder(StateFolder(), ec);
  // The new table is written beside the old one and renamed over it, so a reader opens either the
  // whole old file or the whole new one.
  auto temporary = HostTablePath();
  temporary += ".new";
  {
    std::ofstream out(temporary, std::ios::trunc);
    for (std::size_t i = 0; i < hosts.size(); ++i) {
      out << hosts[i].first << '\t' << hosts[i].second.string();
      if (!addresses[i].empty()) out << '\t' << addresses[i];
      out << '\n';
    }
    // Flushing first brings out errors of buffered writes, such as a full disk, before the stream
    // is tested. On failure the old table stays in place.
    out.flush();
    if (!out) return ERROR_WRITE_FAULT;
  }
  std::filesystem::rename(temporary, HostTablePath(), ec);
  return ec ? ERROR_WRITE_FAULT : ERROR_SUCCESS;
}

std::optional<std::string> FindHostAddress(std::string_view name) { return HostAddressIn(*CurrentHostTable(), name); }

std::optional<std::string> FindHostAddressOfRoot(const std::filesystem::path& root, std::string_view name) {
  return HostAddressIn(*HostTableAt(HostTablePathOf(root)), name);
}

std::optional<std::filesystem::path> FindHostRoot(std::string_view name) { return HostRootIn(*CurrentHostTable(), name); }

}  // namespace platform
