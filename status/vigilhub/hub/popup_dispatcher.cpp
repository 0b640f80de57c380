/*
 * Carries one request from names to a window: it fetches the texts, copies the names into fixed
 * fields, reserves the slot, finds the model's files, loads a library and calls the entry for the
 * kind. The order matters: the texts must be there before a refusal can be shown, and the slot
 * must be held before the files are looked up and the window opened, so that two requests do not
 * both open one. The reservation and the library are locals, so a return undoes whatever has been
 * built by then, the library first.
 */
#include "hub/popup_dispatcher.h"

#include <cstring>
#include <string>

#include "hub/open_window_requests.h"
#include "hub/slot_reservation.h"
#include "platform/file_system.h"
#include "platform/framework/module_state.h"
#include "platform/message_box.h"
#include "platform/modules.h"
#include "platform/resources.h"
#include "status/common/component_paths.h"
#include "status/common/profile.h"
#include "status/common/settings_creation.h"

namespace vigilhub {

namespace {

using StartWindow = int (*)(const char*, const char*, const char*, const char*, const char*);
using StartProgress = int (*)(const char*, const char*, const char*, const char*, const char*, int);
using InkvigilSetting = int (*)(const char*, const char*, const char*, const char*, const char*);

// Reads from the current resource module, so HubResources must have set the language library
// before this runs. A string that cannot be loaded comes back empty.
std::string HubString(UINT id) {
  char text[512] = {};
  const int length = LoadStringA(AfxGetResourceHandle(), id, text, sizeof text);
  return length > 0 ? std::string(text, static_cast<std::size_t>(length)) : std::string();
}

// Copies at most 259 characters; an absent text gives an empty copy.
int CopyName(char (&field)[PopupDispatcher::kNameField], const char* text) {
  // The scan stops at 259, so a name of 300 characters is cut there and the last byte of the field
  // is left for the terminator.
  const std::size_t length = text != nullptr ? strnlen(text, PopupDispatcher::kNameField - 1) : 0;
  if (length > 0) std::memcpy(field, text, length);
  field[length] = '\0';
  return static_cast<int>(length);
}

// A folder of that name does not count, since it could not be loaded as a library.
bool FileExists(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// A loaded library, freed at the end of the scope.
class LoadedLibrary {
 public:
  explicit LoadedLibrary(const std::string& path) : module_(LoadLibraryA(path.c_str())) {}
  ~LoadedLibrary() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;
  HMODULE get() const { return module_; }

 private:
  HMODULE module_;
};

// Entry must match the exported function's real signature, as nothing checks the cast. A missing
// export gives null, which Open turns into the result 0.
template <typename Entry>
Entry Bind(HMODULE module, const char* name) {
  return reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

const char* EntryName(int type) {
  switch (type) {
    case kPreferencesWindow:
      return "InkvigilSetting";
    case kDetailedWindow:
      return "PrStartIVG_D";
    case kSimpleWindow:
      return "PrStartIVG_S";
    default:
      return "PrStartIVG_PM";
  }
}

}  // namespace

int PopupDispatcher::Open(const char* printer, const char* port, const char* model, int type, int job) {
  const std::string caption = HubString(kCaptionString);
  const std::string table_unusable = HubString(kTableUnusableString);
  const std::string no_port = HubString(kNoPortString);
  const std::string file_missing = HubString(kFileMissingString);
  HubString(kLoadedString);
  // An empty caption is taken to mean that there are no language strings at all, so the built-in
  // texts are used. Nothing has been reserved at this point.
  if (caption.empty()) {
    MessageBoxA(nullptr, kNoResourcesText, kNoResourcesCaption, MB_OK | MB_ICONWARNING);
    return kRefused;
  }
  const auto show = [&caption](const std::string& text) { MessageBoxA(nullptr, text.c_str(), caption.c_str(), MB_OK); };

  printer_length_ = CopyName(printer_, printer);
  port_length_ = CopyName(port_, port);
  model_length_ = CopyName(model_, model);
  // The job counts for a progress window only; for the other kinds it is 0 whatever the caller
  // passed.
  job_ = type == kProgressWindow ? job : 0;
  if (port_length_ == 0) {
    show(no_port);
    return kRefused;
  }

  std::string key_path;
  status::OpenPrinterKey(printer_, port_, model_, selector_, key_path, status::DriverKeyNeed::kRequired);

  // Built from the cut copies, not from the caller's strings, so the slot is registered under the
  // same names that the entry receives later.
  SlotReservation slot(printer_, port_, type);
  DWORD open_window = 0;
  switch (slot.Reserve(open_window)) {
    case SlotReservation::Outcome::kReserved:
      break;
    case SlotReservation::Outcome::kWindowOpen:
      RequestOpenWindow(type, open_window, job_);
      return kRefused;
    case SlotReservation::Outcome::kTableUnusable:
      show(table_unusable);
      return kRefused;
    // A busy slot is refused without a box, unlike an unusable table.
    case SlotReservation::Outcome::kBusy:
      return kRefused;
  }

  // From here on every refusal clears the reserved slot (the reservation's end).
  std::string profile_path;
  if (status::FindProfileIni(profile_path, model_) != 0) {
    show(file_missing);
    return kRefused;
  }
  const std::string resource_library = status::GetResDllPath(nullptr, model_);
  if (resource_library.empty() || !FileExists(resource_library)) {
    show(file_missing);
    return kRefused;
  }
  // Checked for the preferences too: they load another library, but their entry is handed this
  // path as its last argument.
  const std::string statwin_path = status::GetPrnDllPath(nullptr, model_);
  if (statwin_path.empty() || !FileExists(statwin_path)) {
    show(file_missing);
    return kRefused;
  }
  std::string library_path = statwin_path;
  if (type == kPreferencesWindow) {
    library_path = status::GetVigilPrefsPath(nullptr, model_);
    if (library_path.empty()) {
      show(file_missing);
      return kRefused;
    }
  }
  // Has to stay loaded until the entry returns, because the running window's code lies in it.
  LoadedLibrary library(library_path);
  if (library.get() == nullptr) {
    show(no_port);
    return kRefused;
  }

  switch (type) {
    case kPreferencesWindow:
      // This entry takes the model before the port, and the status library's path where the others
      // take the profile. All five arguments are plain character pointers, so a swapped pair would
      // compile unnoticed.
      if (auto entry = Bind<InkvigilSetting>(library.get(), EntryName(type)))
        return entry(printer_, model_, port_, resource_library.c_str(), statwin_path.c_str());
      return 0;
    case kProgressWindow:
      if (auto entry = Bind<StartProgress>(library.get(), EntryName(type)))
        return entry(printer_, port_, model_, profile_path.c_str(), resource_library.c_str(), job_);
      return 0;
    default:
      if (auto entry = Bind<StartWindow>(library.get(), EntryName(type)))
        return entry(printer_, port_, model_, profile_path.c_str(), resource_library.c_str());
      return 0;
  }
}

}  // namespace vigilhub
