// Status display: the text, picture, ink meters, help button and sound of a
// status number.
#include <cstdio>
#include <string>

#include "app/driver_key.h"
#include "app/notification_items.h"
#include "app/statwin_app.h"
#include "common/portlibrary/port_library.h"
#include "dialog/display_tables.h"
#include "dialog/resource_text.h"
#include "dialog/status_dialog.h"
#include "guide/guide_dialog.h"
#include "platform/file_system.h"
#include "platform/modules.h"
#include "platform/registry.h"
#include "platform/ui/controls.h"
#include "platform/ui/messages.h"
#include "platform/ui/shell.h"
#include "platform/ui/window.h"
#include "status/common/profile.h"

namespace statwin {

using namespace status_ids;

namespace {

// kInkNameString is the first of six consecutive string ids, one for each ink, so ink 5 reads
// 3057, just below kUnreadableString.
constexpr UINT kInkNameString = 3052, kInkOutString = 3024, kInkLowString = 3018, kNoInkDataString = 3011;
constexpr UINT kReadyString = 2101, kNoStatusString = 2002, kUnreadableString = 3058, kNoAnswerString = 2102;
constexpr UINT kGuideResource = 11010;
// Bit 12 lies above both ink groups of the flags: bits 0 to 5 mark low inks and bits 6 to 11 mark
// inks that are out.
constexpr WORD kNoInkData = 0x1000;
constexpr int kUnknownLevel = 255;
constexpr const char* kInkReplacementEntry = "WndInkReplacement";

using WndInkReplacementProc = int (*)(const char*, const char*, const char*, const char*, int);

// The ink meters' level record: a count of six, the levels, seven spare ints.
struct LevelRecord {
  int count = 6;
  int level[6] = {};
  int spare[7] = {};
};

// Collects the names of the inks flagged in the six bits from first_bit on, without adding a
// separator. With flags 0x0140 and first_bit 6, bits 6 and 8 are set, so strings 3052 and 3054 are
// joined.
std::string InkNames(WORD flags, int first_bit) {
  std::string names;
  for (int ink = 0; ink < 6; ++ink)
    if (flags & (1u << (first_bit + ink))) names += ResourceText(kInkNameString + static_cast<UINT>(ink));
  return names;
}

// Reads a string value under HKEY_LOCAL_MACHINE. A missing key, a failed read and a value that is
// not REG_SZ all give an empty string, so callers cannot tell them from an empty value.
std::string KeyText(const std::string& key_path, const char* name) {
  HKEY key = nullptr;
  if (key_path.empty() || RegOpenKeyExA(HKEY_LOCAL_MACHINE, key_path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return {};
  char text[MAX_PATH] = {};
  // The size offered is one byte less than the zero-filled buffer, so a value stored without its
  // NUL still ends inside it.
  DWORD size = sizeof text - 1, type = 0;
  std::string value;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(text), &size) == ERROR_SUCCESS &&
      type == REG_SZ)
    value = text;
  RegCloseKey(key);
  return value;
}

std::string NumberedKey(const char* format, int number) {
  char key[16];
  std::snprintf(key, sizeof key, format, number);
  return key;
}

// The model's utility library, from the installation folder.
HMODULE LoadUtilityLibrary(const std::string& model) {
  // The caller owns the module returned and must free it; null means that the profile names no
  // library or that it did not load.
  status::ProfileIni language(model.c_str(), status::ProfileIni::kLanguageSection);
  const std::string name = language.GetString("UTILITY", "", MAX_PATH);
  if (name.empty()) return nullptr;
  const std::string folder = InstallPathOf(StatwinApp().common_key);
  return LoadLibraryA((folder.empty() ? name : folder + "\\" + name).c_str());
}

}  // namespace

void CStatusDialog::UpdateStatusDisplay(int result, int status, WORD ink_flags) {
  waiting_for_reply_ = 0;
  // A failed read and status 0 are treated alike: they become kStatusUnreadable if the model's
  // EnableGetStatusErr is positive, otherwise 0, which shows the no-status text.
  if (result < 0 || status == 0) status = StatusErrorDisplay() > 0 ? kStatusUnreadable : 0;
  status_ = status;
  const StatusLook look = LookOfStatus(status);
  picture_index_ = look.picture;
  std::string text;
  if (status == 0) {
    text = ResourceText(kNoStatusString);
  } else if (look.text == kInkOutString) {
    // Without ink data or any flagged ink, the no-data text replaces the whole message. Flags
    // 0x0080 give ink 1, so string 3024 is followed by string 3053.
    const std::string names = ink_flags & kNoInkData ? std::string() : InkNames(ink_flags, 6);
    text = names.empty() ? ResourceText(kNoInkDataString) : ResourceText(kInkOutString) + names;
  } else if (look.text == kInkLowString) {
    // Here missing ink data only drops the names; the low-ink text itself stays.
    text = ResourceText(kInkLowString) + (ink_flags & kNoInkData ? std::string() : InkNames(ink_flags, 0));
  } else {
    text = ResourceText(look.text);
  }
  if (text.empty() || text == " ") text = ResourceText(kReadyString);
  ShowStatusText(text);
  ShowPicture(picture_, picture_index_, ink_flags);
  SetHelpForStatus(status);
  SoundForStatus(status);
}

int CStatusDialog::StatusErrorDisplay() {
  // Read before the first status is shown, whatever it is: a printer that
  // cannot be read from the start is shown as the model asks.
  if (status_error_display_ == -1) {
    // -1 marks a setting not read yet. A failed read is stored as 0, so the profile is consulted
    // once, not at every poll.
    int value = 0;
    status_error_display_ =
        status::ReadIniInt(profile_path_.c_str(), model_.c_str(), "EnableGetStatusErr", value) == 0 ? value : 0;
  }
  return status_error_display_;
}

// Serves only the binary reply, which has no fields to take a text or inks from: the text depends
// on EnableGetStatusErr alone and the picture is fixed. Any other status leaves the display
// untouched.
void CStatusDialog::ShowHbmStatus(int, int status) {
  if (status != kStatusBinaryReply) return;
  waiting_for_reply_ = 0;
  status_ = status;
  const std::string text = ResourceText(StatusErrorDisplay() <= 0 ? kUnreadableString : kNoAnswerString);
  ShowStatusText(text);
  picture_index_ = 6;
  ShowPicture(picture_, picture_index_, 0);
  SetHelpForStatus(status);
  SoundForStatus(status);
}

void CStatusDialog::ShowStatusText(const std::string& text) {
  // Polls repeat the same status often, so the control is written to only when the text differs
  // from the last one shown.
  if (text == status_text_cache_) return;
  ::SetWindowTextA(Item(kStatusText), text.c_str());
  ::HideCaret(Item(kStatusText));
  status_text_cache_ = text;
}

// Plays a sound when the status class changes, not at every poll. Outside a job the remembered
// class is reset to -1, so the first status of the next job can sound even if its class is the
// same as before.
void CStatusDialog::SoundForStatus(int status) {
  if (!printing_ || !sound_) {
    last_sounded_class_ = -1;
    return;
  }
  int sound_on = 0, status_class = 0;
  IsNotifyStatus(status, &sound_on, &status_class);
  if (status_class != last_sounded_class_) {
    if (sound_on) sound_->Play(status_class);
    // The class is remembered even when its sound is off, so switching the sound on has no effect
    // until the class changes.
    last_sounded_class_ = status_class;
  }
}

void CStatusDialog::ShowPicture(CBmp256Ctrl& control, int picture_index, WORD ink_flags) {
  const std::vector<UINT> frames = FramesOfPicture(picture_index, ink_flags);
  // The frames of an ink picture depend on the flags as well as on the index. Forgetting the last
  // picture here gets past the test below when the inks change but the index does not.
  if (IsInkPicture(picture_index) && ink_flags != last_ink_flags_) {
    last_ink_flags_ = ink_flags;
    last_picture_shown_ = -1;
  }
  if (picture_index == last_picture_shown_) return;
  control.SetFrames(static_cast<int>(frames.size()), frames.data());
  last_picture_shown_ = picture_index;
}

void CStatusDialog::ShowInkMeters(int force) {
  // -1 means that no status has been set yet, and the meters stay as they are.
  if (status_ == -1) return;
  auto enable = [this](int id, bool on) { ::EnableWindow(Item(id), on ? TRUE : FALSE); };
  auto disable_all = [&] {
    enable(kStatusArea, false);
    for (int id : kInkMeters) enable(id, false);
  };
  if (status_ == 0 || force) {
    disable_all();
    return;
  }
  // The messages below pass this local record by address. SendMessage returns only after the
  // control has handled it, so the record outlives each use.
  LevelRecord record;
  if (IsTextStatusChannelType(channel_type_) && reply_.inkCount == 6) {
    enable(kStatusArea, true);
    for (int ink = 0; ink < 6; ++ink) {
      // The limit is written back into reply_, so the second pass below sees it too: 130 becomes
      // 100, while 255 stays as the mark of an unknown level.
      if (reply_.ink[ink] > 100 && reply_.ink[ink] != kUnknownLevel) reply_.ink[ink] = 100;
      record.level[ink] = reply_.ink[ink];
    }
    // Ink 0 is judged by its own level. Inks 1 to 5 stand or fall together: levels 40, 255, 60,
    // 60, 60, 60 leave meter 0 on and turn the other five off.
    if (reply_.ink[0] == kUnknownLevel) {
      enable(kInkMeters[0], false);
    } else {
      enable(kInkMeters[0], true);
      ::SendMessageA(Item(kInkMeters[0]), WM_USER, 10, reinterpret_cast<LPARAM>(&record));
    }
    bool unknown = false;
    for (int ink = 1; ink < 6; ++ink) unknown = unknown || reply_.ink[ink] == kUnknownLevel;
    for (int ink = 1; ink < 6; ++ink) {
      enable(kInkMeters[ink], !unknown);
      if (!unknown) ::SendMessageA(Item(kInkMeters[ink]), WM_USER, 10, reinterpret_cast<LPARAM>(&record));
    }
  } else {
    disable_all();
  }
  // The second pass marks inks by flag. No ink data sends 12 to every meter and stops; otherwise
  // bits 6 to 11 send 12 and then bits 0 to 5 send 11, so an ink with both bits gets 11 last.
  if (ink_flags_ == 0) return;
  for (int ink = 0; ink < 6; ++ink) record.level[ink] = reply_.ink[ink];
  if (ink_flags_ & kNoInkData) {
    for (int id : kInkMeters) ::SendMessageA(Item(id), WM_USER, 12, reinterpret_cast<LPARAM>(&record));
    return;
  }
  for (int ink = 0; ink < 6; ++ink)
    if (ink_flags_ & (1u << (6 + ink)))
      ::SendMessageA(Item(kInkMeters[ink]), WM_USER, 12, reinterpret_cast<LPARAM>(&record));
  for (int ink = 0; ink < 6; ++ink)
    if (ink_flags_ & (1u << ink)) ::SendMessageA(Item(kInkMeters[ink]), WM_USER, 11, reinterpret_cast<LPARAM>(&record));
}

// Maps the status to a notification item and looks up that item's settings for this printer, port
// and model. The return value says whether the item is on; sound_on is a separate answer, and both
// outputs are 0 for status -1.
int CStatusDialog::IsNotifyStatus(int status, int* sound_on, int* status_class) {
  *sound_on = 0;
  *status_class = 0;
  if (status == -1) return 0;
  int item = 0, item_on = 0;
  MapStatusToItem(status, status_class, &item);
  GetSoundFlags(printer_.c_str(), port_.c_str(), item, sound_on, &item_on, model_.c_str());
  return item_on;
}

void CStatusDialog::SetHelpForStatus(int status) {
  // The help a status offers comes from the profile, the installation and the
  // language library, which do not change while the window is open: it is
  // looked for when the status changes, not at every poll.
  if (status != help_status_) {
    help_status_ = status;
    help_found_ = FindHelp(status);
  }
  // This runs even when the status is unchanged, because the button also depends on view_.
  ShowHelpButton();
}

void CStatusDialog::ShowHelpButton() {
  const bool shown = help_found_ && view_ != 3;
  ::ShowWindow(Item(kHelpButton), shown ? SW_SHOW : SW_HIDE);
  ::ShowWindow(Item(kHelpLabel), shown ? SW_SHOW : SW_HIDE);
  ::EnableWindow(Item(kHelpButton), shown ? TRUE : FALSE);
}

// Looks for help in a fixed order: an HTML page, the utility library's ink replacement entry, then
// a built-in guide. It clears help_page_ and guide_ first, so OnHelpButton never acts on the help
// of an earlier status.
bool CStatusDialog::FindHelp(int status) {
  const int help_kind = HelpKindOfStatus(status);
  help_page_.clear();
  guide_ = nullptr;
  // No status yet (the window's start) offers no help: the language section is not looked up for it.
  if (status < 0) return false;
  bool found = false;
  status::ProfileIni language(model_.c_str(), status::ProfileIni::kLanguageSection);
  // The model's language section must switch help on for each kind: kind 7 needs TSS007 to be 1,
  // and its page is named by TSF007.
  if (language.GetInt(NumberedKey("TSS%03d", help_kind).c_str(), 0) == 1) {
    if (html_help_) {
      std::string folder = KeyText(StatwinApp().common_key, "HTMLInstallPath");
      if (folder.empty()) folder = ".\\";
      const std::string file = language.GetString(NumberedKey("TSF%03d", help_kind).c_str(), "", MAX_PATH);
      const std::string page = folder + "\\" + file;
      // A page that is named but not on disk does not count, and the search goes on with the next
      // source.
      if (!file.empty() && GetFileAttributesA(page.c_str()) != INVALID_FILE_ATTRIBUTES) {
        help_page_ = page;
        found = true;
      }
    }
    if (!found && InkKindOfStatus(status) >= 0) {
      // The library is loaded only to see whether the entry exists; OnHelpButton loads it again
      // when it is needed.
      if (HMODULE utility = LoadUtilityLibrary(model_)) {
        found = GetProcAddress(utility, kInkReplacementEntry) != nullptr;
        FreeLibrary(utility);
      }
    }
    if (!found) {
      // The guide's resource id is the base plus the help kind, so kind 3 is resource 11013.
      guide_ = FindResourceA(AfxGetResourceHandle(), MAKEINTRESOURCEA(kGuideResource + help_kind), RT_RCDATA);
      found = guide_ != nullptr;
    }
  }
  return found;
}

void CStatusDialog::OnHelpButton() {
  if (!help_page_.empty()) {
    ::ShellExecuteA(m_hWnd, nullptr, help_page_.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    return;
  }
  const int ink_kind = InkKindOfStatus(status_);
  if (ink_kind >= 0) {
    if (HMODULE utility = LoadUtilityLibrary(model_)) {
      std::string driver;
      // A driver name that cannot be read is passed on as an empty string; the call is still made.
      if (status::ReadIniQuoted(profile_path_.c_str(), model_.c_str(), "DRVNAME", driver) != 0) driver.clear();
      auto replace = reinterpret_cast<WndInkReplacementProc>(
          reinterpret_cast<void*>(GetProcAddress(utility, kInkReplacementEntry)));
      if (replace != nullptr) {
        // Palette realizing is off in both picture controls while the library's function runs, and
        // must be switched on again once it returns.
        picture_.SetRealizePalette(0);
        animation_.SetRealizePalette(0);
        replace(printer_.c_str(), driver.c_str(), port_.c_str(), model_.c_str(), ink_kind);
        picture_.SetRealizePalette(1);
        animation_.SetRealizePalette(1);
        ::InvalidateRect(m_hWnd, nullptr, TRUE);
      }
      // The address in replace is valid only while the library is loaded, so this must come after
      // the call.
      FreeLibrary(utility);
      return;
    }
  }
  if (guide_ != nullptr) {
    CGuideDialog guide(this);
    guide.Run(guide_);
  }
}

}  // namespace statwin
