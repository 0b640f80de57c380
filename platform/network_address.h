// The machine's own network address (an IPv4 loopback address of its own,
// such as 127.0.0.2, so that two machine roots of one host are two machines)
// and the base port of its mailslot datagrams. Kept in the machine's settings.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A dotted IPv4 address "A.B.C.D", each part 0 to 255 without leading zeros.
bool IsDottedAddress(std::string_view text);
std::optional<std::string> MachineAddress();
// False for text that is not a dotted address; empty text removes the address.
bool SetMachineAddress(std::string_view address);
// The address another machine root has set for itself.
std::optional<std::string> MachineAddressOfRoot(const std::filesystem::path& root);

// Remote mailslot messages go to the base port + a hash of the name (mod 1024).
std::uint16_t MailslotBasePort();
bool SetMailslotBasePort(std::uint16_t port);

}  // namespace platform
