// The host table: other machine roots on this host, each named as a machine
// of the network (a print server, say). A root is one machine with its own
// settings; the table only names other roots. Kept in state/hosts.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/win_types.h"

namespace platform {

// Names the machine root `root` as the machine `name` (replacing an entry of
// the same name). ERROR_INVALID_NAME for a name a computer may not have,
// ERROR_PATH_NOT_FOUND when root is no folder, ERROR_INVALID_PARAMETER when it
// is this machine's own root.
// An address given here (dotted IPv4, such as a relay's) is where the
// machine's datagrams go instead of the address its root sets for itself.
DWORD AddHost(std::string_view name, const std::filesystem::path& root, std::string_view address = {});
// The entries in the order they were added, names as given.
std::vector<std::pair<std::string, std::filesystem::path>> ListHosts();
// The root of the machine `name` (compared without regard to case).
std::optional<std::filesystem::path> FindHostRoot(std::string_view name);
// The network address of the machine `name`: the entry's own, else the one its root sets.
std::optional<std::string> FindHostAddress(std::string_view name);
// The same in the host table of the machine root `root`, whichever root this
// process is in now.
std::optional<std::string> FindHostAddressOfRoot(const std::filesystem::path& root, std::string_view name);

}  // namespace platform
