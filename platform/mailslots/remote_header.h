// Internal to the mailslots: the header a mailslot datagram carries between
// machines, naming the mailslot it is for (several names of one machine may
// meet on one port; the receiver keeps only its own).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace platform::mailslots {

// "IMS1", the name's length (16 bits), the upper-cased name, then the message.
std::vector<std::uint8_t> RemoteHeader(std::string_view upper_name);
// The message of a datagram addressed to upper_name; nullopt for anything else.
std::optional<std::span<const std::uint8_t>> RemotePayloadFor(std::span<const std::uint8_t> datagram,
                                                              std::string_view upper_name);
// The UDP port of a name: the base port plus a hash of the name, modulo 1024.
std::uint16_t RemotePort(std::uint16_t base_port, std::string_view upper_name);

}  // namespace platform::mailslots
