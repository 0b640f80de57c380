/*
 * Keeps text values in the machine.ini profile under the state folder, and stores drive free-space
 * figures as decimal text in its Disks section through the same read and write functions. An empty
 * value and an absent one count as the same: reading either gives the default, and writing an
 * empty one hands the profile writer a null value.
 */
#include "platform/machine_settings.h"

#include <cstdlib>

#include "platform/internal/kept_per_root.h"
#include "platform/machine_root.h"
#include "platform/profile.h"

namespace platform {
namespace {

std::filesystem::path settings_file() {
  static auto* kept = new internal::PathKeptPerRoot([] { return StateFolder() / "machine.ini"; });  // never freed
  return kept->Get();
}

std::string drive_key(char drive_letter) {
  // Both cases of a letter share one key: 'c' and 'C' give CFreeBytes.
  char letter = static_cast<char>(drive_letter >= 'a' && drive_letter <= 'z' ? drive_letter - 'a' + 'A' : drive_letter);
  return std::string(1, letter) + "FreeBytes";
}

}  // namespace

std::string ReadMachineSetting(std::string_view section, std::string_view key, std::string_view default_value) {
  auto value = ReadProfileValue(settings_file(), section, key);
  return value && !value->empty() ? *value : std::string(default_value);
}

bool WriteMachineSetting(std::string_view section, std::string_view key, std::string_view value) {
  std::string text(value);
  return WriteProfileValue(settings_file(), section, key, value.empty() ? nullptr : &text);
}

std::optional<std::uint64_t> MachineDriveFreeBytes(char drive_letter) {
  auto text = ReadMachineSetting("Disks", drive_key(drive_letter), "");
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  unsigned long long value = std::strtoull(text.c_str(), &end, 10);
  // The whole text has to be a number: "12x" stops at the x and counts as not set.
  if (end == text.c_str() || *end) return std::nullopt;
  return value;
}

bool SetMachineDriveFreeBytes(char drive_letter, std::optional<std::uint64_t> free_bytes) {
  return WriteMachineSetting("Disks", drive_key(drive_letter), free_bytes ? std::to_string(*free_bytes) : "");
}

}  // namespace platform
