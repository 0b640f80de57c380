#include "sound/sound_player.h"

#include <cstdio>

#include "app/common_key_notice.h"
#include "platform/registry.h"
#include "platform/ui/shell.h"

namespace statwin {

namespace {

constexpr DWORD kFolderBytes = 256;

bool EndsInWav(const std::string& name) {
  if (name.size() < 3) return false;
  const std::string end = name.substr(name.size() - 3);
  return (end[0] == 'w' || end[0] == 'W') && (end[1] == 'a' || end[1] == 'A') && (end[2] == 'v' || end[2] == 'V');
}

}  // namespace

CSoundPlayer::CSoundPlayer(const LanguageValue& language_value, const std::string& common_key) {
  for (int n = 1; n <= kLastNumber; ++n) {
    char key[16];
    std::snprintf(key, sizeof key, "%s%03d", "WVV", n);
    names_[static_cast<std::size_t>(n)] = language_value(key);
  }
  if (common_key.empty()) ShowCommonKeyMissing();
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, common_key.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
    char folder[kFolderBytes] = {};
    DWORD size = sizeof folder - 1, type = 0;
    if (RegQueryValueExA(key, "InstallPath", nullptr, &type, reinterpret_cast<LPBYTE>(folder), &size) ==
            ERROR_SUCCESS && type == REG_SZ)
      folder_ = folder;
    RegCloseKey(key);
  }
  available_ = !folder_.empty();
}

BOOL CSoundPlayer::Play(int number) {
  if (!available_ || number < 0 || number > kLastNumber) return 0;
  const std::string& name = names_[static_cast<std::size_t>(number)];
  if (name.empty() || !EndsInWav(name)) return 0;
  const std::string path = folder_ + "\\" + name;
  return PlaySoundA(path.c_str(), nullptr, SND_FILENAME | SND_NOWAIT | SND_NODEFAULT | SND_ASYNC);
}

void CSoundPlayer::Stop() { PlaySoundA(nullptr, nullptr, SND_PURGE); }

}  // namespace statwin
