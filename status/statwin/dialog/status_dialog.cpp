/*
 * Runs the status window as one modal dialog with three views: 1 the popup, 2 the details, 3 the
 * progress of a job. Prepare must come before Run, which finds the printer's keys and enters
 * DoModal; OnInitDialog then looks up the controls, chooses the first view and starts two timers.
 * From there OnTimer drives the status poll and the progress step, and SetView changes views by
 * way of ShowControls and PlaceWindow. The flags remember_position_ and keep_hidden_ decide
 * whether a move is stored and whether the window may appear. CleanUp ends the timers, the sound
 * and the port channel before the dialog closes.
 */
#include "dialog/status_dialog.h"

#include <algorithm>
#include <cstring>

#include "app/driver_key.h"
#include "app/statwin_app.h"
#include "app/trace.h"
#include "common/portlibrary/port_library.h"
#include "common/settingskey/settings_key.h"
#include "platform/framework/app.h"
#include "platform/framework/module_state.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "platform/ui/icons.h"
#include "platform/ui/input.h"
#include "platform/ui/menus.h"
#include "platform/ui/screen.h"
#include "platform/ui/shell.h"
#include "platform/ui/window.h"
#include "status/common/profile.h"
#include "status/common/window_table.h"
#include "status/statwin/progress/job_watcher.h"
#include "version/version_dialog.h"

namespace statwin {

using namespace status_ids;

namespace {

// Orders the controls kept by id.
bool IdBefore(const std::pair<int, HWND>& a, const std::pair<int, HWND>& b) { return a.first < b.first; }

constexpr const char* kServiceCallKey = "software\\QUARN\\IVG3\\IVGData";
// Stands for a coordinate that is not stored. It lies beyond the right and lower edge of a screen,
// so PlaceWindow's range check turns it into the default place.
constexpr DWORD kMissingPlace = 0x70000000;
constexpr UINT kStatusTitleString = 1100, kNoDriverText = 1223, kNoDriverCaption = 1236;
constexpr UINT kVersionMenuString = 1131, kFirstStatusText = 2001, kTipsCaption = 1604;
constexpr int kWindowIcon = 621, kTipsIcon = 641;
constexpr UINT kProgressFrames[] = {589, 590, 591};

// Controls each view shows (the ink meters and the status area apart).
constexpr int kSimpleControls[] = {kPicture, kDocumentSimple, kStatusText, kCancelSimple};
constexpr int kDetailedControls[] = {kPicture, kStatusText, IDOK};
constexpr int kProgressControls[] = {kDocument, kSheets, kRemaining, kSpare, kAnimation, kBar, kJobText,
                                     kCancel, kPause, kTipsButton, kTipText, kTipLabel, kTipHelp};
// The help button and its label follow the status's help (ShowHelpButton).
constexpr int kEveryControl[] = {kPicture, kDocumentSimple, kStatusText, kCancelSimple, IDOK,
                                 kDocument, kSheets, kRemaining, kSpare, kAnimation, kBar, kJobText, kCancel, kPause,
                                 kStatusArea, kTipsButton, kTipText, kTipLabel, kTipHelp};

std::string LoadText(UINT id) {
  char text[1024] = {};
  const int length = LoadStringA(AfxGetResourceHandle(), id, text, sizeof text);
  return length > 0 ? std::string(text, static_cast<std::size_t>(length)) : std::string();
}

// The child's rectangle in the dialog's client coordinates, the ones SetWindowPos expects for a
// child. A missing child gives an empty rectangle.
RECT ChildRect(HWND dialog, HWND child) {
  RECT rect{};
  if (child == nullptr) return rect;
  GetWindowRect(child, &rect);
  POINT corners[2] = {{rect.left, rect.top}, {rect.right, rect.bottom}};
  ScreenToClient(dialog, &corners[0]);
  ScreenToClient(dialog, &corners[1]);
  return RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

void MoveChild(HWND dialog, HWND child, int dy) {
  if (child == nullptr) return;
  const RECT rect = ChildRect(dialog, child);
  SetWindowPos(child, nullptr, rect.left, rect.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

int ScreenWidth() { return GetSystemMetrics(SM_CXFULLSCREEN); }
// SM_CYFULLSCREEN is the client height of a full-screen window; the caption is added to get the
// height for a whole window.
int ScreenHeight() { return GetSystemMetrics(SM_CYFULLSCREEN) + GetSystemMetrics(SM_CYCAPTION); }

}  // namespace

BEGIN_MESSAGE_MAP(CStatusDialog, CDialog)
  ON_WM_TIMER()
  ON_WM_SYSCOMMAND()
  ON_WM_SIZE()
  ON_WM_MOVE()
  ON_MESSAGE(WM_MOVING, OnMoving)
  ON_MESSAGE(WM_WINDOWPOSCHANGING, OnWindowPosChanging)
  ON_MESSAGE(0x0400 + 1, OnIgnored)
  ON_COMMAND(kTipsButton, OnToggleTips)
  ON_COMMAND(kTipHelp, OnTipHelp)
  ON_COMMAND(kServiceCall, OnServiceCall)
  ON_MESSAGE(WM_IVG_KLSTATUS, OnKLAPIStatus)
  ON_MESSAGE(WM_IVG_ADDJOB, OnAddJob)
  ON_MESSAGE(WM_IVG_SHOWDETAIL, OnShowDetail)
  ON_MESSAGE(WM_IVG_FIXRESULT, OnFixResult)
  ON_COMMAND(kHelpCommand, OnHelpButton)
  ON_COMMAND(kCancel, OnCancelJob)
  ON_COMMAND(kPause, OnPauseJob)
  ON_COMMAND(kCancelSimple, OnCancelSimple)
END_MESSAGE_MAP()

CStatusDialog::CStatusDialog(CWnd* parent) : CDialog(kTemplate, parent) {}

// Freed with the object and not in CleanUp, as the picture controls use its bitmaps for as long as
// the window exists.
CStatusDialog::~CStatusDialog() {
  if (bitmap_library_ != nullptr) FreeLibrary(bitmap_library_);
}

// Must be called before Run. The pointers are only borrowed: StartStatusWindow owns the objects
// and keeps them until Run has returned.
void CStatusDialog::Prepare(int initial_view, CKLApiLoader* binding, CJobWatcher* watcher, HMODULE resources) {
  initial_view_ = initial_view;
  opened_view_ = initial_view;
  binding_ = binding;
  watcher_ = watcher;
  resources_ = resources;
}

// An entry that cannot be read gives an empty string, the same as an empty entry.
std::string CStatusDialog::ProfileValue(const char* key) const {
  std::string value;
  if (status::ReadIniQuoted(profile_path_.c_str(), model_.c_str(), key, value) != 0) value.clear();
  return value;
}

std::string CStatusDialog::InstallPath() const { return InstallPathOf(StatwinApp().common_key); }

// Returns 2 when no driver key was found, otherwise the result of the modal loop.
int CStatusDialog::Run(const char* printer, const char* port, const char* model, const char* profile_path, int) {
  printer_ = printer != nullptr ? printer : "";
  port_ = port != nullptr ? port : "";
  model_ = model != nullptr ? model : "";
  profile_path_ = profile_path != nullptr ? profile_path : "";
  // Without a printer name the window works on its port: the title, the marker name and the
  // service-call lookup then use the port's name.
  port_mode_ = printer_.empty() ? 1 : 0;
  // An empty path means that there are no settings to read or store; the code that uses it checks
  // for that.
  if (status::FindSettingsKey(printer_.c_str(), port_.c_str(), key_path_) != 0) key_path_.clear();

  // A window that names only a port has no printer for the spooler to
  // describe: its driver key comes from the model's driver name.
  const std::string common_key = known_common_key_ ? *known_common_key_ : BuildCommonKey(printer_, model_);
  StatwinApp().common_key = common_key;
  // The profile's language section is chosen among libraries of the same
  // installation folder.
  status::ClearCommonKey();
  if (!common_key.empty())
    status::SetCommonKey(common_key.substr(std::strlen(status::kDriverKeyPrefix)).c_str(), model_.c_str());
  if (common_key.empty()) {
    ::MessageBoxA(nullptr, LoadText(kNoDriverText).c_str(), LoadText(kNoDriverCaption).c_str(),
                  MB_OK | MB_ICONEXCLAMATION);
    return 2;
  }
  marker_name_ = "Q_IVGS_" + (port_mode_ ? port_ : printer_);
  // The printer "\\srv\pr" gives the marker "Q_IVGS_//srv/pr".
  std::replace(marker_name_.begin(), marker_name_.end(), '\\', '/');
  return static_cast<int>(DoModal());
}

INT_PTR CStatusDialog::DoModal() {
  // The progress view comes up at the first idle moment without taking the
  // activation (and not at all while it is kept hidden).
  first_show_ = initial_view_ == 3 ? 1 : 0;
  return CDialog::DoModal();
}

BOOL CALLBACK CStatusDialog::CollectItem(HWND child, LPARAM self) {
  auto* dialog = reinterpret_cast<CStatusDialog*>(self);
  // EnumChildWindows also visits the children of controls. Only direct children are kept, because
  // a deeper window could carry the same id.
  if (::GetParent(child) == dialog->m_hWnd) dialog->items_.emplace_back(::GetDlgCtrlID(child), child);
  return TRUE;
}

// A binary search that relies on items_ being sorted by id with IdBefore. An id that is not in the
// list, as before OnInitDialog has filled it, is looked up with GetDlgItem.
HWND CStatusDialog::Item(int id) const {
  auto found = std::lower_bound(items_.begin(), items_.end(), std::pair<int, HWND>(id, nullptr), IdBefore);
  return found != items_.end() && found->first == id ? found->second : ::GetDlgItem(m_hWnd, id);
}

// The order matters: the controls are listed before they are subclassed, the bitmap library is set
// before SetView starts an animation, and the original layout is measured before a view moves
// something. The timers come last.
BOOL CStatusDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  // The controls, looked up once: the window works on them all the time.
  items_.clear();
  items_.reserve(32);
  EnumChildWindows(m_hWnd, CollectItem, reinterpret_cast<LPARAM>(this));
  // Sorted by id for the look-ups; the first child found with an id stands for it.
  std::stable_sort(items_.begin(), items_.end(), IdBefore);
  items_.erase(std::unique(items_.begin(), items_.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
               items_.end());
  status::IvgMapSetWindow(printer_.c_str(), port_.c_str(), static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(m_hWnd)),
                          status::kSlotDetailed);
  static const char* const kOpening[] = {"\n<<< Popup dialog >>>\n", "\n<<< Detail dialog >>>\n",
                                         "\n<<< Progress meter dialog >>>\n"};
  if (initial_view_ >= 1 && initial_view_ <= 3) IvgTrace("%s", kOpening[initial_view_ - 1]);

  // As SubclassDlgItem, with the controls just found.
  auto subclass = [this](CWnd& control, int id) {
    // A control missing from the template is left unattached.
    if (HWND item = Item(id)) control.SubclassWindow(item);
  };
  subclass(picture_, kPicture);
  subclass(animation_, kAnimation);
  subclass(document_simple_, kDocumentSimple);
  subclass(document_, kDocument);
  subclass(bar_, kBar);
  subclass(tips_button_, kTipsButton);

  const std::string bitmap_library = ProfileValue("BMPDLL");
  if (!bitmap_library.empty()) {
    const std::string folder = known_install_path_ ? *known_install_path_ : InstallPath();
    // Optional: without the library the pictures keep their default module.
    bitmap_library_ = LoadLibraryA((folder.empty() ? bitmap_library : folder + "\\" + bitmap_library).c_str());
    if (bitmap_library_ != nullptr) {
      picture_.SetModule(bitmap_library_);
      animation_.SetModule(bitmap_library_);
    }
  }
  int debug = 0;
  debug_ = status::ReadIniInt(profile_path_.c_str(), model_.c_str(), "Debug", debug) == 0 ? debug : 0;
  if (watcher_ != nullptr) watcher_->SetKeepJobs(debug_);
  HKEY html = nullptr;
  html_help_ = RegOpenKeyExA(HKEY_CLASSES_ROOT, ".HTM", 0, KEY_READ, &html) == ERROR_SUCCESS ? 1 : 0;
  if (html != nullptr) RegCloseKey(html);

  status::ProfileIni language(model_.c_str(), status::ProfileIni::kLanguageSection);
  // Only the sound numbers that the section names are looked up (a section
  // that cannot be read names none).
  std::optional<std::vector<std::string>> sound_keys;
  if (language.IsValid() && !language.section().empty())
    sound_keys = ListSectionKeys(language.path(), language.section());
  else
    sound_keys.emplace();
  sound_ = std::make_unique<CSoundPlayer>(
      [&language](const std::string& key) { return language.GetString(key.c_str(), "", 256); },
      StatwinApp().common_key, sound_keys);
  if (!sound_->IsAvailable()) sound_.reset();

  HMENU system_menu = ::GetSystemMenu(m_hWnd, FALSE);
  const std::string version_item = LoadText(kVersionMenuString);
  if (system_menu != nullptr) {
    if (!version_item.empty()) {
      AppendMenuA(system_menu, MF_SEPARATOR, 0, nullptr);
      AppendMenuA(system_menu, MF_STRING, kVersionItem, version_item.c_str());
    }
    // The size is fixed by the view (ViewSize), so the system menu offers neither sizing nor
    // maximizing.
    RemoveMenu(system_menu, SC_SIZE, MF_BYCOMMAND);
    RemoveMenu(system_menu, SC_MAXIMIZE, MF_BYCOMMAND);
  }
  HICON icon = LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCEA(kWindowIcon));
  if (icon != nullptr) {
    CWnd::SetIcon(icon, FALSE);
    CWnd::SetIcon(icon, TRUE);
  }

  status_text_.Load(kFirstStatusText);
  ::SetWindowTextA(Item(kStatusText), status_text_.Get().c_str());
  status_text_cache_ = status_text_.Get();
  SetHelpForStatus(-1);
  int level_record[14] = {6};
  for (int i = 0; i < 6; ++i) {
    ::SendMessageA(Item(kInkMeters[i]), WM_USER, 9, i + 1);
    ::SendMessageA(Item(kInkMeters[i]), WM_USER, 10, reinterpret_cast<LPARAM>(level_record));
  }
  bar_.SetBarColour(GetSysColor(COLOR_ACTIVECAPTION), FALSE);
  bar_.SetBackColour(RGB(255, 255, 255), FALSE);
  for (int id : {kDocument, kSheets, kRemaining, kJobText, kDocumentSimple}) ::SetWindowTextA(Item(id), "");
  picture_.SetSize(109, 86);
  picture_index_ = 1;
  tips_button_.SetIcon(MAKEINTRESOURCEA(kTipsIcon), 18, 18, 3);
  tips_button_.LoadText(kTipsCaption);

  // The layout as the template made it. ViewSize and PlaceWindow calculate from these rectangles,
  // so they have to be taken before the first SetView.
  GetWindowRect(&created_window_);
  created_text_ = ChildRect(m_hWnd, Item(kStatusText));
  created_frame_ = ChildRect(m_hWnd, Item(kFrame));

  // Tips are on unless the settings key holds a DisplayTips of 0; a value of another type is
  // ignored.
  display_tips_ = 1;
  if (!key_path_.empty()) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, key_path_.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
      DWORD value = 1, size = sizeof value, type = 0;
      if (RegQueryValueExA(key, "DisplayTips", nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size) ==
              ERROR_SUCCESS && type == REG_DWORD)
        display_tips_ = static_cast<int>(value);
      RegCloseKey(key);
    }
  }
  // Views 1 and 3 use and store the user's window place, view 2 opens at the default place. The
  // flag has to be set before SetView, which places the window.
  switch (initial_view_) {
    case 1:
      remember_position_ = 1;
      ReadStoredStatus();
      SetView(1, 0);
      break;
    case 2:
      remember_position_ = 0;
      SetView(2, 1);
      break;
    default:
      remember_position_ = 1;
      // The progress view stays hidden until ProgressStep has a record to show and clears this
      // flag.
      keep_hidden_ = 1;
      SetView(3, 0);
      ::EnableWindow(Item(kTipText), TRUE);
      ::EnableWindow(Item(kTipHelp), TRUE);
      break;
  }
  tips_.Load(key_path_.c_str());
  poll_interval_ = StatwinApp().poll_interval;
  // Short first intervals, so the window fills soon after opening. OnTimer sets the longer ones
  // afterwards.
  if (status_timer_on_) SetTimer(kStatusTimer, 500, nullptr);
  if (progress_timer_on_) SetTimer(kProgressTimer, 400, nullptr);
  // FALSE keeps the dialog manager from setting the focus; SetView has already given it to the
  // button of view 1 or 2.
  return FALSE;
}

// Brings the visible and enabled state of the controls in line with a view. The ids come from the
// lists above; the status area and the ink meters also depend on whether the area is shown and
// polling is on.
void CStatusDialog::ShowControls(int view) {
  auto in = [](int id, const auto& list) { return std::find(std::begin(list), std::end(list), id) != std::end(list); };
  // A control already as the view wants it is left alone: most already are
  // when the window opens, and showing one again costs a full position change.
  auto needs_change = [](HWND child, bool shown) {
    // Reads the control's own style bit. IsWindowVisible would also report false for each control
    // while the dialog itself is hidden.
    return child && ((::GetWindowLongA(child, GWL_STYLE) & WS_VISIBLE) != 0) != shown;
  };
  // The window's own controls change through their position change alone:
  // none of their classes handles the show message that ShowWindow sends
  // first. The ink meters, of the model's library, get ShowWindow.
  auto show_own = [&](int id, bool shown) {
    HWND child = Item(id);
    if (needs_change(child, shown))
      ::SetWindowPos(child, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | (shown ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
  };
  for (int id : kEveryControl) {
    bool shown = view == 1 ? in(id, kSimpleControls) : view == 2 ? in(id, kDetailedControls) : in(id, kProgressControls);
    if (id == kStatusArea) shown = view == 3 && status_area_shown_ && status_timer_on_;
    show_own(id, shown);
  }
  // Views 1 and 2 show the meters in any case; in view 3 they belong to the status area and go
  // with it.
  const bool meters = view != 3 || (status_area_shown_ && status_timer_on_);
  for (int id : kInkMeters) {
    HWND meter = Item(id);
    if (needs_change(meter, meters)) ::ShowWindow(meter, meters ? SW_SHOW : SW_HIDE);
  }
  auto enable = [this](int id, bool on) {
    HWND child = Item(id);
    if (child && ((::GetWindowLongA(child, GWL_STYLE) & WS_DISABLED) == 0) != on) ::EnableWindow(child, on ? TRUE : FALSE);
  };
  if (view == 1) {
    enable(kCancelSimple, true);
    for (int id : {IDOK, kCancel, kPause, kTipsButton, kTipText, kTipHelp}) enable(id, false);
  } else if (view == 2) {
    enable(IDOK, true);
    for (int id : {kCancelSimple, kCancel, kPause, kTipsButton, kTipText, kTipHelp}) enable(id, false);
  } else {
    for (int id : {kCancel, kPause, kTipsButton}) enable(id, true);
    // The tip controls stay visible in view 3 but can be used only while tips are on.
    enable(kTipText, display_tips_ != 0);
    enable(kTipHelp, display_tips_ != 0);
    for (int id : {kCancelSimple, IDOK}) enable(id, false);
  }
}

// Changes to view 1, 2 or 3; keep_place is handed to PlaceWindow. The current view is left as it
// is, so a caller that needs the whole change again has to reset view_ first, as OnOK does.
void CStatusDialog::SetView(int view, int keep_place) {
  if (view == view_) return;
  if (view == 1 || view == 2) {
    SetWindowText((LoadText(kStatusTitleString) + " : " + (port_mode_ ? port_ : printer_)).c_str());
  } else {
    SetWindowText((port_mode_ ? port_ : printer_ + " - " + port_).c_str());
  }
  // Without status polling the progress view has no status area: its tip rows move up into the area's place.
  if (view == 3) MoveTipRowsForStatusArea(status_timer_on_ != 0);
  ShowControls(view);

  HMENU system_menu = ::GetSystemMenu(m_hWnd, FALSE);
  if (view == 1 || view == 2) {
    if (system_menu != nullptr) {
      // The close command works in view 2 alone. View 1 and the progress view leave it grayed.
      EnableMenuItem(system_menu, SC_CLOSE, MF_BYCOMMAND | (view == 2 ? MF_ENABLED : MF_GRAYED));
      EnableMenuItem(system_menu, SC_MINIMIZE, MF_BYCOMMAND | MF_GRAYED);
    }
    ModifyStyle(WS_MINIMIZEBOX, 0);
    if (IsIconic()) ShowWindow(SW_RESTORE);
    // Cleared first, or OnWindowPosChanging would take the show flag out of the ShowWindow below.
    keep_hidden_ = 0;
    ShowWindow(SW_SHOW);
    ::SetFocus(Item(view == 1 ? kCancelSimple : IDOK));
    animation_.StopAnimation();
  } else {
    if (system_menu != nullptr) {
      EnableMenuItem(system_menu, SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
      EnableMenuItem(system_menu, SC_MINIMIZE, MF_BYCOMMAND | MF_ENABLED);
    }
    ModifyStyle(0, WS_MINIMIZEBOX);
    animation_.SetSize(100, 85);
    animation_.SetFrames(3, kProgressFrames);
  }
  // Set before PlaceWindow, which takes the view's size and default place from view_.
  view_ = view;
  ShowHelpButton();
  PlaceWindow(keep_place);
  // Going topmost and back at once lifts the progress window above the others without activating
  // it or keeping it there.
  if (view == 3) {
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    ::SetWindowPos(m_hWnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  } else if (!keep_hidden_) {
    ::SetForegroundWindow(m_hWnd);
  }
  static const char* const kViewTraces[] = {"\n View Type : Popup\n", "\n View Type : Detail\n",
                                            "\n View Type : Progress meter dialog\n"};
  // Indexed by view - 1, so only views 1 to 3 may be passed in.
  IvgTrace("%s", kViewTraces[view - 1]);
}

// The outer size a view needs; the width is the same for the three. Views 1 and 2 end at the
// bottom of the frame control. View 3 ends above the tip text when tips are off, and otherwise has
// the full height less the status area if that is hidden: 400 with an area of 90 gives 310.
SIZE CStatusDialog::ViewSize(int view) const {
  const int width = created_window_.right - created_window_.left;
  const int full = created_window_.bottom - created_window_.top;
  RECT window{}, client{};
  ::GetWindowRect(m_hWnd, &window);
  ::GetClientRect(m_hWnd, &client);
  // The client rectangle starts at 0, so its bottom is the client height and the difference is the
  // title bar and borders.
  const int nonclient = (window.bottom - window.top) - client.bottom;
  if (view != 3) return SIZE{width, created_frame_.bottom + nonclient};
  // Uses the place of the tip text at this moment, so MoveTipRowsForStatusArea has to run before
  // the size is asked for.
  if (!display_tips_) return SIZE{width, ChildRect(m_hWnd, Item(kTipText)).top + nonclient};
  const RECT area = ChildRect(m_hWnd, Item(kStatusArea));
  return SIZE{width, full - (status_area_shown_ ? 0 : area.bottom - area.top)};
}

POINT CStatusDialog::DefaultPlace(int view, SIZE size) const {
  RECT now{};
  ::GetWindowRect(m_hWnd, &now);
  // The progress view goes to the lower right corner: a width of 400 on a screen of 1024 gives x =
  // 624.
  if (view == 3) return POINT{ScreenWidth() - size.cx, ScreenHeight() - size.cy};
  return POINT{(ScreenWidth() - (now.right - now.left)) / 2, (ScreenHeight() - (now.bottom - now.top)) / 2};
}

void CStatusDialog::StoreWindowPlace(int x, int y) {
  if (key_path_.empty()) return;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, key_path_.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
  // Negative coordinates survive the cast: -8 is stored as 0xFFFFFFF8, and PlaceWindow's cast to
  // int makes it -8 again.
  const DWORD px = static_cast<DWORD>(x), py = static_cast<DWORD>(y);
  RegSetValueExA(key, "PopupPOSX", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&px), sizeof px);
  RegSetValueExA(key, "PopupPOSY", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&py), sizeof py);
  RegCloseKey(key);
}

// Gives the window its view's size and a place. With keep_place 0 that is the stored place, or the
// current one when places are not remembered, as far as it can still be seen; another value takes
// the default place.
void CStatusDialog::PlaceWindow(int keep_place) {
  const SIZE size = ViewSize(view_);
  const POINT fallback = DefaultPlace(view_, size);
  RECT now{};
  ::GetWindowRect(m_hWnd, &now);
  int x = now.left, y = now.top;
  // Without the printer's settings key the view still gets its size, at the
  // default place, and nothing is stored.
  bool stored_place = remember_position_ != 0;
  HKEY key = nullptr;
  if (remember_position_ &&
      (key_path_.empty() || RegOpenKeyExA(HKEY_CURRENT_USER, key_path_.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)) {
    stored_place = false;
    keep_place = 1;
  }
  if (stored_place) {
    // Set to the missing mark before each query and again after a failed one, so each coordinate
    // can be absent by itself.
    DWORD stored = kMissingPlace, length = sizeof stored, type = 0;
    if (RegQueryValueExA(key, "PopupPOSX", nullptr, &type, reinterpret_cast<LPBYTE>(&stored), &length) != ERROR_SUCCESS)
      stored = kMissingPlace;
    x = static_cast<int>(stored);
    stored = kMissingPlace;
    length = sizeof stored;
    if (RegQueryValueExA(key, "PopupPOSY", nullptr, &type, reinterpret_cast<LPBYTE>(&stored), &length) != ERROR_SUCCESS)
      stored = kMissingPlace;
    y = static_cast<int>(stored);
    RegCloseKey(key);
  }
  bool defaulted = false;
  if (keep_place == 0) {
    // A coordinate is kept while the window reaches the screen on that axis: with a width of 400,
    // x = -100 stays and x = -500 is replaced. The two axes are judged separately.
    if (!(x <= ScreenWidth() && static_cast<long long>(x) + size.cx >= 0)) x = fallback.x, defaulted = true;
    if (!(y <= ScreenHeight() && static_cast<long long>(y) + size.cy >= 0)) y = fallback.y, defaulted = true;
  } else {
    x = fallback.x;
    y = fallback.y;
    defaulted = true;
  }
  const int remember = remember_position_;
  remember_position_ = 0;  // the move below is not a user's
  SetWindowPos(nullptr, x, y, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
  remember_position_ = remember;
  // Stores the replacement, so that the next opening does not start from the unusable place again.
  if (stored_place && defaulted) StoreWindowPlace(x, y);
  if (HWND text = Item(kStatusText)) {
    RECT place = created_text_;
    // In view 2 the status text starts level with the picture but keeps its original height. View
    // 1 has it where the template put it, and view 3 does not show it.
    if (view_ == 2) place.top = ChildRect(m_hWnd, Item(kPicture)).top;
    if (view_ != 3)
      ::SetWindowPos(text, nullptr, place.left, place.top, place.right - place.left, place.bottom - place.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

// Moves the tip rows by the height of the status area, down to make room and up to close the gap.
// The moves are relative, so a call for the state already in force must return early or the rows
// would shift twice.
bool CStatusDialog::MoveTipRowsForStatusArea(bool show) {
  if ((status_area_shown_ != 0) == show) return false;
  const RECT area = ChildRect(m_hWnd, Item(kStatusArea));
  const int height = area.bottom - area.top;
  status_area_shown_ = show ? 1 : 0;
  for (int id : {kTipText, kTipLabel, kTipHelp}) MoveChild(m_hWnd, Item(id), show ? height : -height);
  return true;
}

// The tip rows move first, because PlaceWindow takes its new size from them and from
// status_area_shown_. Returns false when nothing changed.
bool CStatusDialog::ShowStatusArea(bool show) {
  if (!MoveTipRowsForStatusArea(show)) return false;
  ::ShowWindow(Item(kStatusArea), show ? SW_SHOW : SW_HIDE);
  for (int id : kInkMeters) ::ShowWindow(Item(id), show ? SW_SHOW : SW_HIDE);
  PlaceWindow(0);
  return true;
}

BOOL CStatusDialog::PreTranslateMessage(MSG* msg) {
  // Escape is swallowed in each view, so it cannot reach OnCancel. Enter passes only in view 2,
  // the one with an OK button.
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE) return TRUE;
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN && view_ != 2) return TRUE;
  return CDialog::PreTranslateMessage(msg);
}

void CStatusDialog::OnTimer(UINT id) {
  if (id != kStatusTimer && id != kProgressTimer) {
    CDialog::OnTimer(id);
    return;
  }
  // The work can run a nested message loop, such as a message box, and the other timer can fire in
  // it. That tick is dropped here, but its timer is not killed and fires again.
  if (timer_running_) return;
  timer_running_ = 1;
  // Stopped during the work and set again afterwards, so the interval counts from the end of a
  // step and a slow one does not pile up ticks.
  KillTimer(id);
  if (id == kProgressTimer) {
    ProgressStep();
    if (progress_timer_on_) SetTimer(kProgressTimer, 2000, nullptr);
  } else {
    PollStatus();
    // Polls once a second while printing and otherwise at the configured interval in seconds: 5
    // gives 5000 ms. The flag is read after the poll, so clearing it during the poll ends the
    // timer.
    if (status_timer_on_)
      SetTimer(kStatusTimer, printing_ ? 1000u : static_cast<UINT>(poll_interval_) * 1000, nullptr);
  }
  timer_running_ = 0;
}

void CStatusDialog::OnSysCommand(UINT id, LPARAM lparam) {
  if (id >= kVersionItem && id <= kLastVersionItem) {
    CVersionDialog version(StatwinApp().common_key, this);
    version.DoModal();
    return;
  }
  // Alt+F4 never closes the window; the close box does where it is enabled.
  if ((id & 0xFFF0) == SC_CLOSE && GetKeyState(VK_F4) < 0) return;
  CDialog::OnSysCommand(id, lparam);
}

// Keeps the system menu in step with the window's state: Restore is offered only while minimized,
// Minimize only for a restored progress view.
void CStatusDialog::OnSize(UINT type, int cx, int cy) {
  CDialog::OnSize(type, cx, cy);
  HMENU system_menu = ::GetSystemMenu(m_hWnd, FALSE);
  if (system_menu == nullptr) return;
  if (type == SIZE_MINIMIZED) {
    EnableMenuItem(system_menu, SC_RESTORE, MF_BYCOMMAND | MF_ENABLED);
    EnableMenuItem(system_menu, SC_MINIMIZE, MF_BYCOMMAND | MF_GRAYED);
  } else if (type == SIZE_RESTORED) {
    EnableMenuItem(system_menu, SC_RESTORE, MF_BYCOMMAND | MF_GRAYED);
    EnableMenuItem(system_menu, SC_MINIMIZE, MF_BYCOMMAND | (view_ == 3 ? MF_ENABLED : MF_GRAYED));
  }
}

void CStatusDialog::OnMove(int x, int y) {
  CDialog::OnMove(x, y);
  // PlaceWindow and OnToggleTips clear the flag around their own moves, so those do not end up in
  // the registry from here.
  if (!remember_position_) return;
  RECT window{};
  GetWindowRect(&window);
  StoreWindowPlace(window.left, window.top);
}

LRESULT CStatusDialog::OnMoving(WPARAM, LPARAM lparam) {
  auto* rect = reinterpret_cast<RECT*>(lparam);
  if (rect == nullptr) return TRUE;
  // Derives the right and lower edges from the view's size, so dragging moves the window but
  // cannot leave it with another size.
  const SIZE size = ViewSize(view_);
  rect->right = rect->left + size.cx;
  rect->bottom = rect->top + size.cy;
  return TRUE;
}

// The one point that each attempt to show the window passes. While keep_hidden_ is set the show
// flag is removed; otherwise the first showing of a window opened for progress is kept from taking
// the activation.
LRESULT CStatusDialog::OnWindowPosChanging(WPARAM wparam, LPARAM lparam) {
  auto* position = reinterpret_cast<WINDOWPOS*>(lparam);
  if (position != nullptr && (position->flags & SWP_SHOWWINDOW)) {
    if (keep_hidden_) {
      position->flags &= ~SWP_SHOWWINDOW;
    } else if (first_show_) {
      position->flags |= SWP_NOACTIVATE;
      first_show_ = 0;
    }
  }
  // Passes the message on with the flags changed in place, since lparam points to the same
  // structure.
  return Default();
}

LRESULT CStatusDialog::OnIgnored(WPARAM, LPARAM) { return 0; }

// The new setting is saved as DisplayTips, which OnInitDialog reads at the next opening. The flag
// has to change before ViewSize is called, as the height depends on it.
void CStatusDialog::OnToggleTips() {
  display_tips_ = display_tips_ ? 0 : 1;
  ::EnableWindow(Item(kTipText), display_tips_);
  ::EnableWindow(Item(kTipHelp), display_tips_);
  if (!key_path_.empty()) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, key_path_.c_str(), 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
      const DWORD value = static_cast<DWORD>(display_tips_);
      RegSetValueExA(key, "DisplayTips", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
      RegCloseKey(key);
    }
  }
  const SIZE size = ViewSize(3);
  RECT window{};
  GetWindowRect(&window);
  int x = window.left, y = window.top;
  bool moved = false;
  if (x > ScreenWidth() || x + size.cx < 0) x = ScreenWidth() - size.cx, moved = true;
  // Stricter than PlaceWindow: the lower edge has to fit as well, because the window may just have
  // grown. At y = 500 and a height of 300 on a screen of 700 it moves up to 400.
  if (y + size.cy > ScreenHeight() || y + size.cy < 0) y = ScreenHeight() - size.cy, moved = true;
  const int remember = remember_position_;
  remember_position_ = 0;
  SetWindowPos(nullptr, x, y, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
  remember_position_ = remember;
  // The move above was made with the flag cleared, so OnMove did not store it; a corrected place
  // is saved here.
  if (remember_position_ && moved) StoreWindowPlace(x, y);
}

void CStatusDialog::OnTipHelp() {
  const int topic = tips_.GetHelpId();
  // A negative id means that the tip has no help topic.
  if (topic < 0) return;
  status::ProfileIni language(model_.c_str(), status::ProfileIni::kLanguageSection);
  const std::string file = language.GetString("DADIRADI", "", 256);
  if (file.empty()) return;
  const std::string folder = InstallPath();
  const std::string path = folder.empty() ? file : folder + "\\" + file;
  ::WinHelpA(GetDesktopWindow(), path.c_str(), HELP_CONTEXT, static_cast<ULONG_PTR>(topic));
}

void CStatusDialog::OnServiceCall() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kServiceCallKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  char text[1024] = {};
  // Leaves the last zeroed byte free, so a string stored without a terminator still ends.
  DWORD size = sizeof text - 1, type = 0;
  // The value is named after the printer, or after the port in port mode.
  const std::string name = port_mode_ ? port_ : printer_;
  const bool read = RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<LPBYTE>(text), &size) ==
                        ERROR_SUCCESS && type == REG_SZ;
  RegCloseKey(key);
  if (read && text[0] != '\0') ::MessageBoxA(m_hWnd, text, "Service Call Error!", MB_OK | MB_ICONINFORMATION);
}

// Closes the window only when no jobs are left. Otherwise it turns into a hidden progress window,
// which ProgressStep shows as soon as the watcher has a record.
void CStatusDialog::OnOK() {
  if (watcher_ == nullptr || watcher_->GetJobCount() <= 0) {
    CleanUp();
    CDialog::OnOK();
    return;
  }
  initial_view_ = 3;
  remember_position_ = 1;
  ShowWindow(SW_HIDE);
  ClearProgressTexts();
  job_ = JobProgressRecord{};
  keep_hidden_ = 1;
  // View 3 is reset to 0, because SetView would otherwise return at once without arranging the
  // window.
  view_ = view_ == 3 ? 0 : view_;
  SetView(3, 0);
  last_status_shown_ = status_;
}

void CStatusDialog::OnCancel() {
  // The timers and the channel need the window, so they are ended before the dialog is.
  CleanUp();
  CDialog::OnCancel();
}

// Can run twice without harm: the sound player is gone after the first time, and m_hStat is 0,
// which skips the channel.
void CStatusDialog::CleanUp() {
  closing_ = 1;
  if (sound_) sound_->Stop();
  sound_.reset();
  picture_.StopAnimation();
  animation_.StopAnimation();
  KillTimer(kStatusTimer);
  KillTimer(kProgressTimer);
  if (m_hStat != 0 && binding_ != nullptr && binding_->IsReady()) {
    // The pending receive is cancelled before the channel it belongs to is closed.
    binding_->m_KLReceiveCancel(m_hStat);
    binding_->m_KLCloseChannel(m_hStat);
  }
  m_hStat = 0;
}

}  // namespace statwin
