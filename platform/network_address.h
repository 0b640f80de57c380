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
// A dotted address that one machine can have: none of 0.0.0.0/8 (this
// network: 0.0.0.0 listens everywhere), 224.0.0.0/4 (multicast) and
// 240.0.0.0/4 (reserved, with the broadcast 255.255.255.255). Loopback
// addresses are machines' addresses here.
bool IsMachineAddress(std::string_view text);
// The address this machine has set for itself; a stored value that is no
// machine address counts as none.
std::optional<std::string> MachineAddress();
// False for text that is not a dotted address; empty text removes the address.
bool SetMachineAddress(std::string_view address);
// The address another machine root has set for itself, as MachineAddress reads it.
std::optional<std::string> MachineAddressOfRoot(const std::filesystem::path& root);

// Remote mailslot messages go to the base port + a hash of the name (mod 1024).
std::uint16_t MailslotBasePort();
bool SetMailslotBasePort(std::uint16_t port);

}  // namespace platform
