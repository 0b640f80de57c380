/*
 * Maps status numbers to notification classes and items, and finds out whether an item's sound is
 * switched on. The switches come from the printer's settings key under HKEY_CURRENT_USER, the
 * item's own from its "Notify" subkey, with the model's profile as the fallback. CopyModelDefaults
 * fills the same key and subkey from the profile, so that later lookups find their values in the
 * registry.
 */
#include "app/notification_items.h"

#include <cstdio>
#include <string>

#include "common/settingskey/settings_key.h"
#include "platform/registry.h"
#include "status/common/profile.h"

namespace statwin {

namespace {

constexpr const char* kNotifySubkey = "Notify";

// Only the first count entries of statuses are valid. The unused ones are zero and must not be
// compared, because 0 is itself a status number, in the first row.
struct Row {
  int statuses[4];
  int count;
  int status_class;
  int item;
};
// No status number stands in two rows, so their order does not matter. A number in none of them,
// such as 6, gets class 12 and item 12.
constexpr Row kRows[] = {
    {{0, 8, 35}, 3, 11, 11},  {{1}, 1, 1, 1},          {{2, 3, 4, 19}, 4, 10, 12}, {{5}, 1, 3, 12},
    {{10, 22, 24}, 3, 15, 12}, {{11}, 1, 999, 999},    {{12, 13, 20}, 3, 9, 9},    {{18}, 1, 14, 12},
    {{23}, 1, 15, 15},         {{32}, 1, 6, 12},       {{33}, 1, 13, 13},          {{36}, 1, 14, 14},
};

// On failure value is left as it was, so callers set their default first. A value of another type
// counts as missing.
bool ReadNumber(HKEY key, const char* name, int& value) {
  DWORD number = 0, size = sizeof number, type = 0;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(&number), &size) != ERROR_SUCCESS ||
      type != REG_DWORD)
    return false;
  value = static_cast<int>(number);
  return true;
}

void WriteNumber(HKEY key, const char* name, int value) {
  const DWORD number = static_cast<DWORD>(value);
  RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
}

// Numbers are padded to three digits, so item 7 becomes "007" in the registry and "ITEM007" in the
// profile.
std::string ItemName(const char* format, int item) {
  char name[16];
  std::snprintf(name, sizeof name, format, item);
  return name;
}

}  // namespace

void MapStatusToItem(int status, int* status_class, int* item) {
  for (const Row& row : kRows)
    for (int i = 0; i < row.count; ++i)
      if (row.statuses[i] == status) {
        *status_class = row.status_class;
        *item = row.item;
        return;
      }
  *status_class = 12;
  *item = 12;
}

int GetSoundFlags(const char* printer, const char* port, int item, int* sound_on, int* item_on, const char* model) {
  std::string path;
  // An empty path skips the registry and leaves the lookup to the profile.
  if (status::FindSettingsKey(printer, port, path) != 0) path.clear();
  return GetSoundFlagsAt(path, item, sound_on, item_on, model);
}

int GetSoundFlagsAt(const std::string& path, int item, int* sound_on, int* item_on, const char* model) {
  *sound_on = 0;
  *item_on = 0;
  // Found is tracked apart from the value: a stored 0 is an answer and must not be replaced from
  // the profile.
  bool sound_found = false, item_found = false;
  if (!path.empty()) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
      sound_found = ReadNumber(key, "SoundNotifyEnable", *sound_on);
      HKEY notify = nullptr;
      if (RegOpenKeyExA(key, kNotifySubkey, 0, KEY_READ, &notify) == ERROR_SUCCESS) {
        item_found = ReadNumber(notify, ItemName("%03d", item).c_str(), *item_on);
        RegCloseKey(notify);
      }
      RegCloseKey(key);
    }
  }
  std::string profile;
  if ((!sound_found || !item_found) && model != nullptr && status::FindProfileIni(profile, model) == 0) {
    int value = 0;
    if (!item_found) {
      // Only the item is looked up in the profile when it is the one missing.
      if (status::ReadIniInt(profile.c_str(), model, ItemName("ITEM%03d", item).c_str(), value) == 0) {
        *item_on = value;
        item_found = true;
      }
    } else if (status::ReadIniInt(profile.c_str(), model, "SoundNotifyEnable", value) == 0) {
      *sound_on = value;
      sound_found = true;
    }
  }
  *sound_on = (*sound_on != 0 && *item_on != 0) ? 1 : 0;
  // Counts settings that were not found, not switches that are off: 0 may come with both outputs
  // 0.
  return (sound_found ? 0 : 1) + (item_found ? 0 : 1);
}

int CopyModelDefaults(const char* profile_path, const char* model, const char* key_path) {
  HKEY key = nullptr;
  if (key_path == nullptr ||
      RegOpenKeyExA(HKEY_CURRENT_USER, key_path, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
    return 1;
  int value = 0;
  for (const char* name : {"SoundNotifyEnable", "TrayIconEnable", "TrayIconSelected"}) {
    value = 0;
    // These three are written in any case, as 0 when the profile lacks them, so a value already in
    // the key is overwritten.
    if (status::ReadIniInt(profile_path, model, name, value) != 0) value = 0;
    WriteNumber(key, name, value);
  }
  // Here a name the profile lacks is not written, and whatever the key holds for it stays.
  for (const char* name : {"InkNearEndB", "InkNearEndC", "SizeUnitH", "SlipMax", "MaxCaset", "MaxIC", "PaperNearEnd"})
    if (status::ReadIniInt(profile_path, model, name, value) == 0) WriteNumber(key, name, value);

  HKEY notify = nullptr;
  DWORD disposition = 0;
  const bool made = RegCreateKeyExA(key, kNotifySubkey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &notify,
                                    &disposition) == ERROR_SUCCESS;
  RegCloseKey(key);
  if (!made) return 3;
  // An existing subkey is left alone, so the user's item switches survive. The values of the key
  // above it have already been written by then.
  if (disposition != REG_CREATED_NEW_KEY) {
    RegCloseKey(notify);
    return 3;
  }
  int wanted = 0;
  if (status::ReadIniInt(profile_path, model, "ITEMNUM", wanted) != 0) {
    RegCloseKey(notify);
    return 4;
  }
  int written = 0;
  // Item numbers may have gaps, so the search runs until ITEMNUM entries are found or 999 has been
  // tried. With ITEMNUM 2 and only ITEM001 and ITEM012 present, it stops after 12. An ITEMNUM of 0
  // writes nothing and still succeeds.
  for (int i = 0; written < wanted && i < 1000; ++i) {
    if (status::ReadIniInt(profile_path, model, ItemName("ITEM%03d", i).c_str(), value) != 0) continue;
    WriteNumber(notify, ItemName("%03d", i).c_str(), value);
    ++written;
  }
  RegCloseKey(notify);
  return written == wanted ? 0 : 5;
}

}  // namespace statwin
