// Settings of the emulated machine (Windows version, computer name, language,
// disk space figures), kept in the profile file StateFolder()/machine.ini so
// that every process of the machine sees them and the machine tool sets them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

std::string ReadMachineSetting(std::string_view section, std::string_view key, std::string_view default_value);
bool WriteMachineSetting(std::string_view section, std::string_view key, std::string_view value);

// The free bytes set for a drive letter, when one is set.
std::optional<std::uint64_t> MachineDriveFreeBytes(char drive_letter);
bool SetMachineDriveFreeBytes(char drive_letter, std::optional<std::uint64_t> free_bytes);

}  // namespace platform
