/*
 * Splits mailslot paths into computer and name, tells whether a computer is this one, and turns a
 * name into an abstract Unix socket address. The address is built from the exact bytes it is
 * given, so a reader and a writer meet only when both pass the upper-cased name that parsing
 * returns.
 */
#include "platform/fnv_hash.h"
#include "platform/mailslots/mailslot_names.h"

#include <cstdio>
#include <cstring>

#include "platform/machine_root.h"
#include "platform/path_mapping.h"
#include "platform/system_info.h"

namespace platform::mailslots {
namespace {

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace

std::optional<MailslotPath> ParseMailslotPath(std::string_view path) {
  if (path.size() < 2 || path[0] != '\\' || path[1] != '\\') return std::nullopt;
  std::string_view rest = path.substr(2);
  std::size_t slash = rest.find('\\');
  if (slash == std::string_view::npos || slash == 0) return std::nullopt;
  std::string_view computer = rest.substr(0, slash);
  rest = rest.substr(slash + 1);
  constexpr std::string_view kWord = "mailslot\\";
  if (rest.size() <= kWord.size() || !FileNamesEqual(rest.substr(0, kWord.size()), kWord)) return std::nullopt;
  std::string_view name = rest.substr(kWord.size());
  if (name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
  // For example, \\srv\mailslot\a\b gives computer SRV and name A\B, since only the first
  // backslash after the computer ends it.
  return MailslotPath{computer == "." ? std::string(".") : upper(computer), upper(name)};
}

bool IsLocalComputer(std::string_view computer) {
  if (computer == ".") return true;
  char own[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof own;
  return GetComputerNameA(own, &size) && FileNamesEqual(computer, own);
}

LocalAddress LocalMailslotAddress(std::string_view upper_name) {
  LocalAddress local{};
  local.address.sun_family = AF_UNIX;
  std::string text = "inkhost-" + MachineRootToken() + "-mailslot-" + std::string(upper_name);
  if (text.size() > sizeof local.address.sun_path - 2) {
    // A long name is known by its hash, which keeps two names apart as well.
    const std::uint64_t hash = Fnv1a(upper_name);
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
    // The # stands where a plain name has a dash, so a hashed address cannot equal that of a short
    // name spelled like the digits.
    text = "inkhost-" + MachineRootToken() + "-mailslot#" + digits;
  }
  // Abstract namespace: the first byte of the path is zero.
  std::memcpy(local.address.sun_path + 1, text.data(), text.size());
  // The length stops at the last byte used. Zeros after it would count as part of an abstract name
  // and make a different address.
  local.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + text.size());
  return local;
}

}  // namespace platform::mailslots
