/*
 * Maps sound numbers to wave file names and plays them from the installation folder. The
 * constructor does all the reading: names from the language section, then the folder from the
 * registry, which alone decides whether the player is available. Play joins the two and starts the
 * sound without waiting for its end. ListSectionKeys can supply the key names beforehand, which
 * spares the constructor a lookup for every possible number.
 */
#include "sound/sound_player.h"

#include <cstdio>

#include "platform/profile.h"

#include "app/common_key_notice.h"
#include "platform/registry.h"
#include "platform/ui/shell.h"

namespace statwin {

namespace {

constexpr DWORD kFolderBytes = 256;

bool EndsInWav(const std::string& name) {
  // Must come first: for a shorter name, size() - 3 would wrap around to a huge position.
  if (name.size() < 3) return false;
  const std::string end = name.substr(name.size() - 3);
  return (end[0] == 'w' || end[0] == 'W') && (end[1] == 'a' || end[1] == 'A') && (end[2] == 'v' || end[2] == 'V');
}

// The sound number of a key "WVV" + three digits (any case), 0 for any other key.
int NumberOfKey(const std::string& key) {
  if (key.size() != 6) return 0;
  if ((key[0] != 'W' && key[0] != 'w') || (key[1] != 'V' && key[1] != 'v') || (key[2] != 'V' && key[2] != 'v')) return 0;
  int number = 0;
  for (std::size_t i = 3; i < 6; ++i) {
    if (key[i] < '0' || key[i] > '9') return 0;
    // "WVV012" runs through 0, 1 and 12. Three digits cannot exceed 999, so the result fits the
    // constructor's asked array.
    number = number * 10 + (key[i] - '0');
  }
  return number;
}

}  // namespace

CSoundPlayer::CSoundPlayer(const LanguageValue& language_value, const std::string& common_key,
                           const std::optional<std::vector<std::string>>& section_keys) {
  auto read_name = [&](int n) {
    char key[16];
    std::snprintf(key, sizeof key, "%s%03d", "WVV", n);
    std::string name = language_value(key);
    if (!name.empty()) names_[n] = std::move(name);
  };
  if (section_keys) {
    std::array<bool, kLastNumber + 1> asked{};
    for (const std::string& key : *section_keys) {
      const int n = NumberOfKey(key);
      // Drops other keys and "WVV000", which both give 0, and repeats such as "wvv012" after
      // "WVV012".
      if (n < 1 || asked[static_cast<std::size_t>(n)]) continue;
      asked[static_cast<std::size_t>(n)] = true;
      read_name(n);
    }
  } else {
    for (int n = 1; n <= kLastNumber; ++n) read_name(n);
  }
  if (common_key.empty()) ShowCommonKeyMissing();
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, common_key.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
    char folder[kFolderBytes] = {};
    // One byte less than the buffer, so the last byte stays zero and ends the text even if the
    // stored value has no terminator. A value over 255 bytes fails the query and leaves the folder
    // empty.
    DWORD size = sizeof folder - 1, type = 0;
    if (RegQueryValueExA(key, "InstallPath", nullptr, &type, reinterpret_cast<LPBYTE>(folder), &size) ==
            ERROR_SUCCESS && type == REG_SZ)
      folder_ = folder;
    RegCloseKey(key);
  }
  available_ = !folder_.empty();
}

BOOL CSoundPlayer::Play(int number) {
  // Number 0 passes this check but finds no name, as the constructor stores only 1 to 999.
  if (!available_ || number < 0 || number > kLastNumber) return 0;
  const std::string& name = Name(number);
  if (name.empty() || !EndsInWav(name)) return 0;
  const std::string path = folder_ + "\\" + name;
  // SND_NODEFAULT keeps a missing file silent instead of sounding the system default.
  return PlaySoundA(path.c_str(), nullptr, SND_FILENAME | SND_NOWAIT | SND_NODEFAULT | SND_ASYNC);
}

void CSoundPlayer::Stop() { PlaySoundA(nullptr, nullptr, SND_PURGE); }

const std::string& CSoundPlayer::Name(int number) const {
  // Static, so the returned reference stays valid after the call.
  static const std::string none;
  const auto found = names_.find(number);
  return found != names_.end() ? found->second : none;
}

std::optional<std::vector<std::string>> ListSectionKeys(const std::string& profile_path, const std::string& section) {
  // The names come NUL-separated; a list that fills the buffer may be cut, so
  // the buffer grows until it holds the whole list.
  for (DWORD size = 4096; size <= (1u << 22); size *= 4) {
    std::string buffer(size, '\0');
    const DWORD length =
        GetPrivateProfileStringA(section.c_str(), nullptr, "", buffer.data(), size, profile_path.c_str());
    // With a null key name a cut list returns size - 2, so 4094 or more at the first size means
    // trying again with 16384. If 4 MB is not enough either, the result is nullopt.
    if (length + 2 >= size) continue;
    std::vector<std::string> keys;
    // "A", NUL, "BC", NUL has length 5: "A" is taken at 0, "BC" at 2, and the loop ends at 5.
    for (std::size_t at = 0; at < length && buffer[at] != '\0';) {
      const std::size_t end = buffer.find('\0', at);
      keys.emplace_back(buffer, at, end - at);
      at = end + 1;
    }
    // A section without keys gives an empty list, not nullopt. The difference matters to the
    // constructor, which reads no names for the first and tries all 999 numbers for the second.
    return keys;
  }
  return std::nullopt;
}

}  // namespace statwin
