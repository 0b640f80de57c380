// The data of a request for the router: the mapped target behind one length
// byte, and for command 33 the client's data behind two length bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/win_types.h"

namespace wardex {

inline constexpr DWORD kCommandStatus = 18;
inline constexpr DWORD kCommandWithData = 33;
inline constexpr DWORD kCommandSendReply = 162;  // QCMD_SENDREPLY

// nullopt when the target is over 255 bytes (its length travels in one byte).
std::optional<std::vector<std::uint8_t>> BuildRouterData(DWORD command, const std::string& target,
                                                         std::span<const std::uint8_t> client_data);

}  // namespace wardex
