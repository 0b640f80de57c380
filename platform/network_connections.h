// Redirections of local devices to network shares ("net use"). The machine
// keeps one list, set by "machine net-use DEVICE \\server\share".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/win_types.h"

// The remote name of a redirected device ("LPT2:", "LPT2" or "X:"):
// ERROR_BAD_DEVICE (1200) when the name is not a device name,
// ERROR_NOT_CONNECTED (2250) when the device is not redirected, ERROR_MORE_DATA
// with *length the size needed when the buffer is short, else NO_ERROR.
DWORD WNetGetConnectionA(LPCSTR local_name, LPSTR remote_name, LPDWORD length);

namespace platform {

// The device's canonical name ("LPT2", "X:"), or nothing for a name that is
// not a drive letter, LPTn or COMn (n 1 to 9), with at most one ':' behind.
std::optional<std::string> NetworkDeviceName(std::string_view name);
// A remote name must begin with two backslashes and name a server and a share.
bool IsRemoteShareName(std::string_view remote);
// Sets (remote not empty) or removes a device's redirection; false for a bad
// device or remote name, or when the settings cannot be written.
bool SetNetworkConnection(std::string_view device, std::string_view remote);

}  // namespace platform
