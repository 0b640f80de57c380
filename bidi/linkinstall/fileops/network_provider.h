// The registry entries of the network-provider component: the network
// provider and the network print provider, and the IP provider's prefixes.
#pragma once

#include <string>

#include "platform/win_types.h"

namespace linkinstall {

class SetupLog;
struct SetupState;

// TRUE when a value "KLP" + two digits of the print provider's key holds
// "iplink" (names and text case-sensitive).
BOOL IsNetworkProviderRoutedToIp();
// TRUE when the IP provider's key holds the value as non-empty text.
BOOL HasIpProviderValue(const std::string& name);
// Writes (on) or removes the registration; every write is attempted.
BOOL SetNetworkProviderRegistry(BOOL on, SetupLog& log, SetupState& state);
BOOL SetIpProviderValue(BOOL on, const std::string& name, const std::string& text, SetupLog& log,
                        SetupState& state);

// Logs the first 16 bytes of each argument in hex, flushes the profile
// cache of the file, then writes the entry.
BOOL WriteProfileStringWithLog(const std::string& section, const std::string& key, const std::string& value,
                               const std::string& file, SetupLog& log);

}  // namespace linkinstall
