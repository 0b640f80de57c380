// Notification classes and items of the status numbers, the user's sound
// switches for an item, and the model's defaults copied into a printer's
// settings key.
#pragma once

#include <string>

#include "platform/win_types.h"

namespace statwin {

// The class (which sound, what the background monitor is told) and the item
// (which of the user's switches) of a status number.
void MapStatusToItem(int status, int* status_class, int* item);

// soundOn and itemOn for an item, from the printer's (or, without a printer
// name, the port's) settings key, else from the model's profile; soundOn
// ends as soundOn AND itemOn. The number of the two settings found nowhere.
int GetSoundFlags(const char* printer, const char* port, int item, int* sound_on, int* item_on, const char* model);
// The same for a settings key already found (empty: none).
int GetSoundFlagsAt(const std::string& key_path, int item, int* sound_on, int* item_on, const char* model);

// Copies the model's defaults into the settings key `key_path` (HKCU):
// 0 done; 1 no key; 3 "Notify" existed or could not be made; 4 no ITEMNUM;
// 5 fewer ITEM keys than ITEMNUM.
int CopyModelDefaults(const char* profile_path, const char* model, const char* key_path);

}  // namespace statwin
