/*
 * Runs the dialog from loading its libraries to storing the user's choices. The constructor loads
 * two resource libraries, OnInitDialog finds the printer's registry key and fills the controls
 * from it, the click handlers change only controls and members, and OnOK writes the settings and
 * then switches the agent if its box changed. Members and check boxes are kept in step by
 * UpdateData: TRUE reads the controls, FALSE writes them. The printer name identifies the key, or
 * the port when that name is empty, so SetPrinter has to come before the dialog opens.
 */
#include "prefs/monitoring_prefs_dlg.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "common/registry/registry.h"
#include "common/settingskey/settings_key.h"
#include "platform/access_tokens.h"
#include "platform/framework/module_state.h"
#include "platform/message_box.h"
#include "platform/modules.h"
#include "platform/resources.h"
#include "platform/ui/bitmaps.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/icons.h"
#include "platform/ui/screen.h"
#include "platform/ui/shell.h"
#include "prefs/agent_control.h"
#include "status/common/component_paths.h"
#include "status/common/profile.h"
#include "status/common/startup_checks.h"
#include "status/common/window_table.h"

namespace vigilprefs {

namespace {

constexpr UINT kTemplate = 100;
constexpr int kItemList = 200, kSoundIcon = 201, kSoundBox = 202, kDefaultsButton = 203, kNotifyIcon = 204;
constexpr int kIconPicker = 205, kTrayIconBox = 206, kPreview = 207, kAgentBox = 208;
constexpr UINT kHelpCommand = 9;
constexpr UINT kNameColumnString = 1120, kStateColumnString = 1121, kOnString = 1122, kOffString = 1123;
constexpr UINT kNwlinkString = 1226, kTitleString = 1360;
constexpr UINT kCaptionString = 2000, kNoKeyString = 2200, kKeyUnusableString = 2202;
constexpr UINT kLibraryMissingString = 2203, kEnumFailedString = 2204;
// The position in this array is the icon number stored as TrayIconSelected, and kPreviewBitmaps
// uses the same order: icon 1 is 701 with preview 502. Change both arrays together, along with the
// limits of 2 in LoadSettings and OnIconChanged.
constexpr WORD kIcons[] = {700, 701, 702};
constexpr WORD kPreviewBitmaps[] = {501, 502, 503, 500};  // icons 0, 1, 2, then "no icon"
constexpr WORD kStateBitmap = 400, kNotifyIconId = 611, kSoundIconId = 612;
constexpr DWORD kDialogHelpTopic = 0x3000;
constexpr const char* kNoFirstLibraryText = "Cannot link Common Resource Dll";
constexpr const char* kNoFirstLibraryCaption = "QUARN Inkvigil 3";
constexpr const char* kNwlinkKey = "Enum\\Network\\NWLINK";

// Control and help topic pairs for context help, ended by a zero pair.
const DWORD kHelpIds[] = {100, 0x3000, 200, 0x3005, 201, 0x3005, 202, 0x3005, 203, 0x3005, 220, 0x3005,
                          204, 0x3010, 205, 0x3010, 206, 0x3010, 207, 0x3010, 221, 0x3010, 222, 0x3010,
                          223, 0x3010, 208, 0x3015, 0,   0};

using PrEnumItem = int (*)(HINSTANCE, int*, char*, int*);

// Gives an empty string for a null module or a missing string, so callers can show the result
// without a check; text beyond 511 characters is cut.
std::string LoadText(HMODULE module, UINT id) {
  char text[512] = {};
  const int length = module != nullptr ? LoadStringA(module, id, text, sizeof text) : 0;
  return length > 0 ? std::string(text, static_cast<std::size_t>(length)) : std::string();
}

// Builds the value names under Notify and, after "ITEM", the profile keys: 7 gives "007" and
// "ITEM007".
std::string ThreeDigits(int number) {
  char name[8] = {};
  std::snprintf(name, sizeof name, "%03d", number);
  return name;
}

// The rows keep the order in which the status library enumerated them.
int CALLBACK AlwaysGreater(LPARAM, LPARAM, LPARAM) { return 1; }

// These two are not opposites: a kind of 2 satisfies neither, and then neither the service nor the
// network check runs.
bool OnWindowsNt() { return status::GetWindowsKind() >= 3; }
bool OnWindows9x() { return status::GetWindowsKind() == 1; }

}  // namespace

BEGIN_MESSAGE_MAP(CMonitoringPrefsDlg, CDialog)
  ON_MESSAGE(WM_CONTEXTMENU, OnContextMenuMessage)
  ON_MESSAGE(WM_HELP, OnHelpMessage)
  ON_BN_CLICKED(kAgentBox, OnAgentClicked)
  ON_BN_CLICKED(kTrayIconBox, OnTrayIconClicked)
  ON_BN_CLICKED(kDefaultsButton, OnDefaults)
  ON_NOTIFY(NM_CLICK, kItemList, OnItemClick)
  ON_NOTIFY(LVN_ITEMCHANGED, kIconPicker, OnIconChanged)
  ON_COMMAND(kHelpCommand, OnHelpCommand)
  ON_MESSAGE(WM_IVG_AGENTFIXRESULT, OnAgentResult)
END_MESSAGE_MAP()

CMonitoringPrefsDlg::CMonitoringPrefsDlg(const char* resource_library, const char* model)
    : CDialog(kTemplate), model_(model != nullptr ? model : "") {
  // Saved before anything can fail, because the destructor restores it even after an early return.
  saved_resource_module_ = AfxGetResourceHandle();
  const std::string first_library = status::GetResDllPathFromIni(nullptr, model_.c_str());
  first_resource_library_ = first_library.empty() ? nullptr : LoadLibraryA(first_library.c_str());
  if (first_resource_library_ == nullptr) {
    // The text is built in because the message strings are in the very library that did not load.
    MessageBoxA(nullptr, kNoFirstLibraryText, kNoFirstLibraryCaption, MB_OK);
    return;
  }
  caption_ = LoadText(first_resource_library_, kCaptionString);
  resource_library_ = resource_library != nullptr ? LoadLibraryA(resource_library) : nullptr;
  if (resource_library_ == nullptr) {
    ShowFirstLibraryString(kLibraryMissingString);
    return;
  }
  // From here the framework looks for the dialog template in the language library. ready_ is set
  // last, so IsReady is true only when both libraries are loaded.
  AfxSetResourceHandle(resource_library_);
  ready_ = TRUE;
}

CMonitoringPrefsDlg::~CMonitoringPrefsDlg() {
  for (HBITMAP bitmap : bitmaps_) {
    if (bitmap != nullptr) DeleteObject(bitmap);
  }
  // Goes back to the old module before the libraries are freed, so the framework is never left
  // with the handle of an unloaded one.
  AfxSetResourceHandle(saved_resource_module_);
  state_images_.DeleteImageList();
  icon_images_.DeleteImageList();
  if (resource_library_ != nullptr) FreeLibrary(resource_library_);
  if (first_resource_library_ != nullptr) FreeLibrary(first_resource_library_);
}

void CMonitoringPrefsDlg::SetPrinter(const std::string& printer, const std::string& port,
                                     const std::string& status_library, const std::string& driver) {
  printer_ = printer;
  port_ = port;
  status_library_ = status_library;
  driver_ = driver;
}

void CMonitoringPrefsDlg::DoDataExchange(CDataExchange* exchange) {
  CDialog::DoDataExchange(exchange);
  // DDX_Control ties the control objects to their windows in the first exchange, which
  // CDialog::OnInitDialog makes; list and button members cannot be used before that.
  DDX_Control(exchange, kAgentBox, agent_box_);
  DDX_Control(exchange, kSoundBox, sound_box_);
  DDX_Control(exchange, kItemList, item_list_);
  DDX_Control(exchange, kIconPicker, icon_picker_);
  DDX_Check(exchange, kTrayIconBox, tray_icon_enabled_);
  DDX_Check(exchange, kAgentBox, agent_wanted_);
  DDX_Check(exchange, kSoundBox, sound_enabled_);
}

void CMonitoringPrefsDlg::ShowFirstLibraryString(UINT id) {
  MessageBoxA(nullptr, LoadText(first_resource_library_, id).c_str(), caption_.c_str(), MB_OK);
}

// EndDialog only marks the dialog to close, so the caller must still return at once.
void CMonitoringPrefsDlg::FailAndClose(UINT id) {
  ShowFirstLibraryString(id);
  EndDialog(IDCANCEL);
}

// An empty result means that the message has been shown and the dialog is already closing. The key
// is opened for full access as a trial, since LoadSettings may write to it.
std::string CMonitoringPrefsDlg::GetPrinterKeyPath() {
  const bool by_printer = !printer_.empty();
  if (!by_printer) Registry(HKEY_CURRENT_USER, status::kPortTargets, TRUE, KEY_ALL_ACCESS);
  std::string path;
  if (status::FindPrinterKey(by_printer ? printer_.c_str() : port_.c_str(),
                             by_printer ? status::kByPrinter : status::kByPort, path) != 0) {
    FailAndClose(kNoKeyString);
    return std::string();
  }
  const Registry key(HKEY_CURRENT_USER, path.c_str(), FALSE, KEY_ALL_ACCESS);
  if (!key.IsOpen()) {
    FailAndClose(kKeyUnusableString);
    return std::string();
  }
  return path;
}

BOOL CMonitoringPrefsDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  const std::string key_path = GetPrinterKeyPath();
  // Returning here leaves the window out of the window table and the controls unfilled.
  if (key_path.empty()) return TRUE;
  // Enters the window in the preferences slot of the shared window table, under the same printer
  // and port that SetPrinter received.
  status::IvgMapSetWindow(printer_.c_str(), port_.c_str(),
                          static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(m_hWnd)), status::kSlotPreferences);

  const status::ProfileIni language(model_.c_str(), status::ProfileIni::kLanguageSection);
  help_path_ = status::GetInstallPath(driver_.c_str(), model_.c_str()) + "\\" +
               language.GetString("HelpFile", "vigilhelp.HLP", 256);
  ModifyStyleEx(0, WS_EX_CONTEXTHELP);
  m_nIDHelp = kDialogHelpTopic;

  const std::string& shown_name = printer_.empty() ? port_ : printer_;
  SetWindowText((LoadText(resource_library_, kTitleString) + " : " + shown_name).c_str());

  // Must precede the picker, preview and sound steps below, which depend on the members it sets.
  LoadSettings(key_path);
  item_list_.InsertColumn(0, LoadText(resource_library_, kNameColumnString).c_str(), LVCFMT_LEFT, 100);
  item_list_.InsertColumn(1, LoadText(resource_library_, kStateColumnString).c_str(), LVCFMT_LEFT, 50);
  item_list_.on_text = LoadText(resource_library_, kOnString);
  item_list_.off_text = LoadText(resource_library_, kOffString);
  if (state_images_.Create(16, 16, ILC_COLOR8 | ILC_MASK, 2, 0)) {
    HBITMAP states = LoadBitmapA(resource_library_, MAKEINTRESOURCEA(kStateBitmap));
    if (states != nullptr) {
      // Pixels of RGB(0, 0, 128) become transparent. The image list keeps its own copy, so the
      // bitmap can be deleted straight away.
      ImageList_AddMasked(state_images_, states, RGB(0, 0, 128));
      DeleteObject(states);
    }
    item_list_.SetImageList(&state_images_, LVSIL_STATE);
  }
  if (!FillItems(key_path)) return TRUE;

  RECT list_area{};
  item_list_.GetClientRect(&list_area);
  // The state column gets a quarter and the name the rest: 200 pixels are split into 150 and 50.
  const int state_width = (list_area.right - list_area.left) / 4;
  item_list_.SetColumnWidth(0, list_area.right - list_area.left - state_width);
  item_list_.SetColumnWidth(1, state_width);
  icon_picker_.ModifyStyle(LVS_TYPEMASK, LVS_ICON | LVS_SINGLESEL);
  icon_picker_.enabled = tray_icon_enabled_;
  icon_picker_.chosen = chosen_icon_;
  // The exchange in CDialog::OnInitDialog ran before the settings were loaded; this one puts the
  // loaded values into the boxes.
  UpdateData(FALSE);

  if (icon_images_.Create(32, 32, ILC_COLOR8 | ILC_MASK, 3, 0)) {
    // Added in array order, so that the image index equals the icon number OnIconChanged reads
    // back.
    for (WORD id : kIcons) {
      HICON icon = static_cast<HICON>(LoadImageA(resource_library_, MAKEINTRESOURCEA(id), IMAGE_ICON, 32, 32, 0));
      if (icon != nullptr) icon_images_.Add(icon);
    }
    icon_picker_.SetImageList(&icon_images_, LVSIL_NORMAL);
  }
  ShowPicker();
  for (int index = 0; index < 4; ++index)
    bitmaps_[index] = LoadBitmapA(resource_library_, MAKEINTRESOURCEA(kPreviewBitmaps[index]));
  ShowPreview();
  HANDLE notify_icon = LoadImageA(resource_library_, MAKEINTRESOURCEA(kNotifyIconId), IMAGE_ICON, 16, 16, 0);
  SendDlgItemMessage(kNotifyIcon, STM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(notify_icon));
  if (sound_unavailable_) {
    sound_box_.ShowWindow(SW_HIDE);
    GetDlgItem(kSoundIcon)->ShowWindow(SW_HIDE);
  } else {
    HANDLE sound_icon = LoadImageA(resource_library_, MAKEINTRESOURCEA(kSoundIconId), IMAGE_ICON, 16, 16, 0);
    SendDlgItemMessage(kSoundIcon, STM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(sound_icon));
  }

  if (OnWindowsNt()) {
    // Only an administrator may change the agent box; others still see its state.
    if (!platform::ProcessToken().IsAdministrator()) {
      agent_box_.EnableWindow(FALSE);
      agent_control_disabled_ = 1;
    }
    KeepProgServerInLine();
  } else if (OnWindows9x() && agent_at_start_ && WarnNwlink()) {
    // The warning has been shown, so the agent is switched off at once. Clearing agent_at_start_
    // as well as agent_wanted_ keeps OnOK from seeing a change and switching it off again.
    SwitchAgent(m_hWnd, model_, false);
    agent_wanted_ = 0;
    agent_at_start_ = 0;
  }
  UpdateData(FALSE);
  return TRUE;
}

// Brings the service into line with the agent found at start: with the agent, an existing service
// is updated and a missing one installed; without it, an existing service is removed. An update
// can hold up the opening of the dialog while it waits for the removal.
void CMonitoringPrefsDlg::KeepProgServerInLine() {
  const int state = GetProgServerState();
  if (state >= 0) {
    if (agent_at_start_) {
      UpdateProgServer(driver_, model_);
    } else {
      SetupProgServer(driver_, model_, false);
    }
  } else if (agent_at_start_) {
    SetupProgServer(driver_, model_, true);
  }
}

void CMonitoringPrefsDlg::LoadSettings(const std::string& key_path) {
  const status::ProfileIni language(model_.c_str(), status::ProfileIni::kLanguageSection);
  const status::ProfileIni model_section(model_.c_str(), 0);
  // Sound is offered only when the language section has SOUND=1; a missing entry hides the icon
  // and the box.
  sound_unavailable_ = language.GetInt("SOUND", 0) != 1 ? 1 : 0;

  Registry key(HKEY_CURRENT_USER, key_path.c_str(), FALSE, KEY_ALL_ACCESS);
  const auto read = [&](const char* name) {
    DWORD value = key.GetDwordOrMinus1(name);
    if (value == static_cast<DWORD>(-1)) {
      // A value the key lacks comes from the model and stays written, even on cancel.
      value = static_cast<DWORD>(model_section.GetInt(name, 0));
      key.SetDword(name, value);
    }
    return value;
  };
  // While sound is unavailable the hidden box stays unchecked, so confirming the dialog stores 0.
  sound_enabled_ = read("SoundNotifyEnable") == 1 && !sound_unavailable_ ? 1 : 0;
  tray_icon_enabled_ = read("TrayIconEnable") == 1 ? 1 : 0;
  const DWORD selected = read("TrayIconSelected");
  // Three icons: anything beyond them shows the first.
  chosen_icon_ = selected <= 2 ? static_cast<int>(selected) : 0;
  // The starting state is kept apart from the wanted one, so that OnOK can act on a change alone.
  agent_at_start_ = AgentInstalled() ? 1 : 0;
  agent_wanted_ = agent_at_start_;
}

// Works in two passes: first the model's ITEM001 to ITEM999 entries are stored for Notify values
// that are missing, then the status library names the items to show as rows. An item still without
// a value takes its state from the language section. False means that the message was shown and
// the dialog is closing.
bool CMonitoringPrefsDlg::FillItems(const std::string& key_path) {
  const status::ProfileIni language(model_.c_str(), status::ProfileIni::kLanguageSection);
  const status::ProfileIni model_section(model_.c_str(), 0);
  Registry notify(HKEY_CURRENT_USER, (key_path + "\\Notify").c_str(), TRUE, KEY_ALL_ACCESS);
  for (int number = 1; number <= 999; ++number) {
    const std::string name = ThreeDigits(number);
    const std::string item = model_section.GetString(("ITEM" + name).c_str(), "", 32);
    if (!item.empty() && notify.GetDwordOrMinus1(name.c_str()) == static_cast<DWORD>(-1))
      notify.SetDword(name.c_str(), static_cast<DWORD>(std::atoi(item.c_str())));
  }

  // The library is needed only for the enumeration: names are copied into items_, so it can be
  // freed at the end.
  HMODULE status_library = status_library_.empty() ? nullptr : LoadLibraryA(status_library_.c_str());
  const auto enumerate = status_library == nullptr
                             ? nullptr
                             : reinterpret_cast<PrEnumItem>(
                                   reinterpret_cast<void*>(GetProcAddress(status_library, "PrEnumItem")));
  if (enumerate == nullptr) {
    if (status_library != nullptr) FreeLibrary(status_library);
    FailAndClose(kEnumFailedString);
    return false;
  }
  int index = 0;
  for (;;) {
    char name[260] = {};
    int number = 0;
    // index is the library's cursor, passed back unchanged to each call; a result of 1, or an
    // index still or again 0, ends the list.
    if (enumerate(resource_library_, &index, name, &number) == 1 || index == 0) break;
    NotifyItem item;
    item.number = number;
    item.value_name = ThreeDigits(number);
    item.display_name = name;
    DWORD state = notify.GetDwordOrMinus1(item.value_name.c_str());
    if (state == static_cast<DWORD>(-1)) {
      state = static_cast<DWORD>(language.GetInt(("ITEM" + item.value_name).c_str(), 0));
      notify.SetDword(item.value_name.c_str(), state);
    }
    item.state = state == 1 ? 1 : 0;
    LVITEMA row{};
    row.mask = LVIF_TEXT | LVIF_PARAM;
    // Row and vector position are meant to be equal, which SaveSettings relies on; lParam carries
    // the item number for OnDefaults.
    row.iItem = static_cast<int>(items_.size());
    row.pszText = item.display_name.data();
    row.lParam = number;
    const int inserted = item_list_.InsertItem(&row);
    item_list_.ShowState(inserted, item.state);
    items_.push_back(std::move(item));
  }
  item_list_.SortItems(AlwaysGreater, 0);
  FreeLibrary(status_library);
  return true;
}

void CMonitoringPrefsDlg::ShowPreview() {
  // Entry 3 is the "no icon" picture, so chosen_icon_ must stay within 0 to 2 to index the others.
  const HBITMAP shown = tray_icon_enabled_ ? bitmaps_[chosen_icon_] : bitmaps_[3];
  SendDlgItemMessage(kPreview, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(shown));
}

// The picker gets its flag and choice before Fill or Empty runs. Emptying it does not lose the
// choice, which stays in chosen_icon_ for when the box is checked again.
void CMonitoringPrefsDlg::ShowPicker() {
  icon_picker_.enabled = tray_icon_enabled_;
  icon_picker_.chosen = chosen_icon_;
  icon_picker_.EnableWindow(tray_icon_enabled_ ? TRUE : FALSE);
  if (tray_icon_enabled_) {
    icon_picker_.Fill();
  } else {
    icon_picker_.Empty();
  }
}

void CMonitoringPrefsDlg::OnItemClick(NMHDR*, LRESULT* result) {
  *result = 0;
  // The row is found from the cursor position, converted to the list's own coordinates; a click
  // beside the items changes nothing.
  LVHITTESTINFO hit{};
  GetCursorPos(&hit.pt);
  item_list_.ScreenToClient(&hit.pt);
  const int row = item_list_.HitTest(&hit);
  if (row < 0 || (hit.flags & LVHT_ONITEM) == 0) return;
  // Reads the boxes first, so that the FALSE exchange below writes back what the user sees and not
  // older member values.
  UpdateData(TRUE);
  item_list_.ShowState(row, item_list_.RowState(row) == 1 ? 0 : 1);
  UpdateData(FALSE);
}

// Resets only the rows of the list, from the model's ITEM entries; the sound, icon and agent boxes
// stay as they are, and nothing is stored until OK.
void CMonitoringPrefsDlg::OnDefaults() {
  if (status::ProfilePathOf(model_.c_str()).empty()) {
    ShowFirstLibraryString(kKeyUnusableString);
    return;
  }
  const status::ProfileIni model_section(model_.c_str(), 0);
  for (int row = 0; row < item_list_.GetItemCount(); ++row) {
    LVITEMA item{};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    item_list_.SendMessage(LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
    // A row with lParam 12 reads ITEM012; a missing entry, or one other than 1, switches the row
    // off.
    const int state = model_section.GetInt(("ITEM" + ThreeDigits(static_cast<int>(item.lParam))).c_str(), 0);
    item_list_.ShowState(row, state == 1 ? 1 : 0);
  }
}

void CMonitoringPrefsDlg::OnTrayIconClicked() {
  UpdateData(TRUE);
  ShowPreview();
  ShowPicker();
  UpdateData(FALSE);
}

// The list also reports lost selection and other changes, so only a step from unselected to
// selected counts. Moving from icon 0 to icon 2 takes effect on the report for icon 2.
void CMonitoringPrefsDlg::OnIconChanged(NMHDR* header, LRESULT* result) {
  *result = 0;
  const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
  if ((change->uChanged & LVIF_STATE) == 0 || (change->uNewState & LVIS_SELECTED) == 0 ||
      (change->uOldState & LVIS_SELECTED) != 0)
    return;
  LVITEMA item{};
  item.mask = LVIF_IMAGE;
  item.iItem = change->iItem;
  icon_picker_.SendMessage(LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
  // Keeps chosen_icon_ a valid index for bitmaps_.
  if (item.iImage < 0 || item.iImage > 2) return;
  chosen_icon_ = item.iImage;
  icon_picker_.chosen = chosen_icon_;
  ShowPreview();
}

void CMonitoringPrefsDlg::OnAgentClicked() {
  UpdateData(TRUE);
  // The warning comes last in the condition because it shows a message: it appears only when the
  // box has just been checked on Windows 9x.
  if (agent_wanted_ && OnWindows9x() && WarnNwlink()) {
    agent_wanted_ = 0;
    UpdateData(FALSE);
  }
}

// The existence of the key is the whole test; true means that the user has been told and the
// caller has to turn the agent off.
bool CMonitoringPrefsDlg::WarnNwlink() {
  const Registry nwlink(HKEY_LOCAL_MACHINE, kNwlinkKey, FALSE, KEY_READ);
  if (!nwlink.IsOpen()) return false;
  MessageBoxA(m_hWnd, LoadText(resource_library_, kNwlinkString).c_str(), caption_.c_str(), MB_OK);
  return true;
}

LRESULT CMonitoringPrefsDlg::OnAgentResult(WPARAM, LPARAM result_word) {
  // Bit 0 set means success: a word of 3 stays silent, a word of 2 brings the message.
  if ((result_word & 1) == 0) ShowFirstLibraryString(kEnumFailedString);
  return 0;
}

LRESULT CMonitoringPrefsDlg::OnHelpMessage(WPARAM, LPARAM lparam) {
  const auto* info = reinterpret_cast<const HELPINFO*>(lparam);
  if (info == nullptr) return TRUE;
  // WinHelp looks up the control's number in kHelpIds to pick the topic: control 202 opens 0x3005.
  WinHelpA(static_cast<HWND>(info->hItemHandle), help_path_.c_str(), HELP_WM_HELP,
           reinterpret_cast<ULONG_PTR>(kHelpIds));
  return TRUE;
}

LRESULT CMonitoringPrefsDlg::OnContextMenuMessage(WPARAM wparam, LPARAM) {
  WinHelpA(reinterpret_cast<HWND>(wparam), help_path_.c_str(), HELP_CONTEXTMENU,
           reinterpret_cast<ULONG_PTR>(kHelpIds));
  return 0;
}

void CMonitoringPrefsDlg::OnHelpCommand() { WinHelpA(m_hWnd, help_path_.c_str(), HELP_CONTEXT, kDialogHelpTopic); }

// Needs the members refreshed by UpdateData(TRUE), which OnOK does first. The key is looked up
// afresh, and if that fails nothing is stored.
void CMonitoringPrefsDlg::SaveSettings() {
  const bool by_printer = !printer_.empty();
  std::string key_path;
  if (status::FindPrinterKey(by_printer ? printer_.c_str() : port_.c_str(),
                             by_printer ? status::kByPrinter : status::kByPort, key_path) != 0) {
    ShowFirstLibraryString(kKeyUnusableString);
    return;
  }
  Registry key(HKEY_CURRENT_USER, key_path.c_str(), TRUE, KEY_ALL_ACCESS);
  key.SetDword("SoundNotifyEnable", static_cast<DWORD>(sound_enabled_));
  key.SetDword("TrayIconEnable", static_cast<DWORD>(tray_icon_enabled_));
  key.SetDword("TrayIconSelected", static_cast<DWORD>(chosen_icon_));
  Registry notify(HKEY_CURRENT_USER, (key_path + "\\Notify").c_str(), TRUE, KEY_ALL_ACCESS);
  // Rows and items are paired by position, so the list must keep the order of items_. The double
  // limit prevents reading past either one.
  for (int row = 0; row < item_list_.GetItemCount() && row < static_cast<int>(items_.size()); ++row)
    items_[static_cast<std::size_t>(row)].state = item_list_.RowState(row);
  for (const NotifyItem& item : items_) notify.SetDword(item.value_name.c_str(), static_cast<DWORD>(item.state));
}

void CMonitoringPrefsDlg::OnOK() {
  // A failed exchange leaves the dialog open with nothing stored.
  if (!UpdateData(TRUE)) return;
  SaveSettings();
  // Acts only when the box differs from the starting state. On NT the service follows the agent:
  // it is installed only if absent and removed only if present.
  if (!agent_at_start_ && agent_wanted_) {
    SwitchAgent(m_hWnd, model_, true);
    if (OnWindowsNt() && GetProgServerState() < 0) SetupProgServer(driver_, model_, true);
  } else if (agent_at_start_ && !agent_wanted_) {
    SwitchAgent(m_hWnd, model_, false);
    if (OnWindowsNt() && GetProgServerState() >= 0) SetupProgServer(driver_, model_, false);
  }
  EndDialog(IDOK);
}

}  // namespace vigilprefs
