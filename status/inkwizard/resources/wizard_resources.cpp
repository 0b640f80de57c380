/*
 * Goes from the driver's name to a data file, and from that file to two libraries: the text
 * library through the user's language section, the picture library through the COMMON section. A
 * failure returns 0 and keeps in the state what was already loaded, so the caller has to run
 * UnloadWizardResources after a failure as well.
 */
#include "resources/wizard_resources.h"

#include <string>

#include "common/plainname/plain_file_name.h"
#include "datafile/data_file.h"
#include "platform/files.h"
#include "platform/modules.h"
#include "platform/profile.h"
#include "platform/message_box.h"
#include "platform/resources.h"
#include "platform/ui/user.h"

namespace inkwizard {
namespace {

// A library the data file names by its file name in the wizard's own folder
// (`folder` ends in a separator); a name that is no plain file name could
// reach another folder, and loads nothing.
HMODULE LoadOwnLibrary(const std::string& folder, const char* name) {
  return plainname::IsPlainFileName(name) ? LoadLibraryA((folder + name).c_str()) : nullptr;
}

}  // namespace

int LoadWizardResources(INKWIZSTATE* state) {
  int index = FindDataFile(state->driver, state->own_folder);
  if (index < 0) {
    // The words are built in because no library is loaded yet to take them from.
    MessageBoxA(state->owner, kNoDataFileText, kNoDataFileCaption, MB_OK);
    return 0;
  }
  std::string data_file = DataFilePath(state->own_folder, index);

  char name[kResourceNameSize];
  if (ReadLanguageKey("ResName", name, sizeof name, data_file.c_str(), state->own_folder) != kKeyRead) return 0;
  state->text_library = LoadOwnLibrary(state->own_folder, name);
  if (!state->text_library) return 0;

  char pictures[kResourceNameSize];
  GetPrivateProfileStringA("COMMON", "RESOURCE", "", pictures, sizeof pictures, data_file.c_str());
  if (pictures[0]) state->picture_library = LoadOwnLibrary(std::string(state->own_folder) + "\\", pictures);
  // An absent key, a refused name and a failed load all end here, with both handles naming one
  // module.
  if (!state->picture_library) state->picture_library = state->text_library;

  // Opened just to learn whether it can be: a profile read answers with its default and does not
  // tell a missing file from a missing key.
  HANDLE file = CreateFileA(data_file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    char text[512] = "", caption[80] = "";
    LoadStringA(state->text_library, kDataFileErrorString, text, sizeof text);
    LoadStringA(state->text_library, kTitleString, caption, sizeof caption);
    MessageBoxA(state->owner, text, caption, MB_OK);
    return 0;
  }
  CloseHandle(file);
  return 1;
}

void UnloadWizardResources(INKWIZSTATE* state) {
  // One shared handle was loaded once, and a second FreeLibrary would give back a reference never
  // taken.
  if (state->picture_library && state->picture_library != state->text_library) FreeLibrary(state->picture_library);
  if (state->text_library) FreeLibrary(state->text_library);
  state->picture_library = nullptr;
  state->text_library = nullptr;
}

}  // namespace inkwizard
