// Internal to the mailslots: "\\COMPUTER\mailslot\NAME" taken apart, and the
// local socket address of a name.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <optional>
#include <string>
#include <string_view>

namespace platform::mailslots {

struct MailslotPath {
  std::string computer;  // "." for the local machine, else upper-cased
  std::string name;      // upper-cased, may hold further backslashes
};

// nullopt unless the path is "\\" COMPUTER "\mailslot\" NAME with both parts
// non-empty; "mailslot" and the name are compared without regard to case.
std::optional<MailslotPath> ParseMailslotPath(std::string_view path);
// True for "." and this machine's computer name.
bool IsLocalComputer(std::string_view computer);

// The abstract socket address of a name in the current machine root (the
// kernel frees it with the reader's socket, a killed reader's included).
struct LocalAddress {
  sockaddr_un address;
  socklen_t length;
};
LocalAddress LocalMailslotAddress(std::string_view upper_name);

// The most bytes one message carries.
constexpr std::size_t kLargestMessage = 64 * 1024;

}  // namespace platform::mailslots
