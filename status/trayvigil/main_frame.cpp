/*
 * Puts one printer's icon in the task-bar tray and serves it from a hidden window. StartUp claims
 * the printer's tray slot in the window table, chooses the icon, borrows a resource library for
 * the pictures and menu, and gives it back before returning 1. If a live window already holds the
 * slot, StartUp only sends that window a message. Later the tray's mouse messages reach
 * OnTrayNotify, and its double click and menu commands end in Launch. The name members and
 * m_remove must be filled in before StartUp; DestroyWindow gives up the slot before the window
 * goes.
 */
#include "main_frame.h"

#include <cstring>

#include "common/asciicase/ascii_case.h"
#include "common/registry/registry.h"
#include "platform/framework/module_state.h"
#include "platform/message_box.h"
#include "platform/processes.h"
#include "platform/profile.h"
#include "platform/resources.h"
#include "platform/ui/icons.h"
#include "platform/ui/input.h"
#include "platform/ui/menus.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"
#include "status/common/command_options.h"
#include "status/common/component_paths.h"
#include "status/common/owned_module.h"
#include "status/common/profile.h"
#include "status/common/program_command.h"
#include "status/common/settings_creation.h"
#include "status/common/window_table.h"

namespace trayvigil {

namespace {

constexpr UINT kClassStyleByteAlignWindow = 0x2000;
// Without WS_VISIBLE the frame stays hidden; it exists to receive messages.
constexpr DWORD kTrayWindowStyle = WS_MINIMIZE | WS_OVERLAPPEDWINDOW;
// The order must match the five indexes below, which select from m_messages: kVigilCtlMissing is
// 2, so its text is string 2101.
constexpr UINT kMessageIds[5] = {2000, 2100, 2101, 2201, 2203};
constexpr int kCaption = 0;
constexpr int kVigilShowMissing = 1;
constexpr int kVigilCtlMissing = 2;
constexpr int kTableUnusable = 3;
constexpr int kLibraryMissing = 4;
constexpr UINT kTrayMenu = 801;
constexpr UINT kFirstTrayIcon = 700;
// One less than the 64 bytes of the tip field in the first structure size, leaving room for the
// terminating zero.
constexpr size_t kTipCharacters = 63;

const char* kPrinterRoot = "software\\QUARN\\IVG3\\IVGData\\QNLTarget";
const char* kPortRoot = "software\\QUARN\\IVG3\\IVGData\\QNNTarget";

void RegisterTrayClass() {
  WNDCLASSA window_class{};
  // A second frame in the same process finds the class already there and uses it as it is.
  if (GetClassInfoA(AfxGetInstanceHandle(), kTrayWindowClass, &window_class)) return;
  window_class.style = kClassStyleByteAlignWindow;
  window_class.lpfnWndProc = AfxWndProc;
  window_class.hInstance = AfxGetInstanceHandle();
  window_class.hIcon = LoadIconA(AfxGetInstanceHandle(), MAKEINTRESOURCEA(128));
  window_class.lpszClassName = kTrayWindowClass;
  RegisterClassA(&window_class);
}

// The icon index as the key or profile gave it; only 0 to 2 name an icon.
int ClampIconIndex(DWORD value) { return value <= 2 ? static_cast<int>(value) : 0; }

}  // namespace

IMPLEMENT_DYNCREATE(CMainFrame, CFrameWnd)

BEGIN_MESSAGE_MAP(CMainFrame, CFrameWnd)
ON_MESSAGE(WM_IVG_TRAYNOTIFY, OnTrayNotify)
ON_MESSAGE(WM_IVG_ICONREFRESH, OnIconRefresh)
ON_MESSAGE(WM_CLOSE, OnCloseMessage)
ON_COMMAND(ID_IVG_SHOWSTATUS, OnShowStatus)
ON_COMMAND(ID_IVG_PREFERENCES, OnPreferences)
END_MESSAGE_MAP()

CMainFrame::CMainFrame() {
  RegisterTrayClass();
  Create(kTrayWindowClass, kTrayWindowTitle, kTrayWindowStyle, CRect(0, 0, 100, 100), nullptr, nullptr);
}

CMainFrame::~CMainFrame() {
  if (m_images) ImageList_Destroy(m_images);
}

// The order matters: the texts come first because RegisterIcon may show one, the slot comes before
// any icon so that a printer gets no second one, and LoadSettings finds the path that
// LoadResources opens.
int CMainFrame::StartUp() {
  {
    const std::string path = status::GetResDllPathFromIni(m_driver.c_str(), m_model.c_str());
    status::OwnedModule strings(path.empty() ? nullptr : LoadLibraryA(path.c_str()));
    if (!strings) {
      MessageBoxA(m_hWnd, "Cannot link Common Resource Dll", "QUARN Inkvigil3", MB_OK);
      return -1;
    }
    for (int i = 0; i < 5; ++i) {
      // The buffer is zeroed, so a string the library lacks leaves an empty text. The copies in
      // m_messages outlive the library, which is released at the end of this block.
      char text[261] = {};
      LoadStringA(strings.get(), kMessageIds[i], text, sizeof text);
      m_messages[i] = text;
    }
  }
  if (!RegisterIcon()) return 0;
  // Reached only when RegisterIcon took the slot itself, so no live tray window had to be closed;
  // the slot just taken is given back.
  if (m_remove) {
    status::IvgMapRemoveWindow(m_table, m_printer.c_str(), m_port.c_str(), status::kSlotTray, m_printer.empty() ? 1 : 0);
    CloseHandle(m_table);
    m_table = nullptr;
    return 0;
  }
  // The slot is already held at this point, and DestroyWindow is what releases it after a -1.
  if (m_model.empty()) return -1;
  if (!LoadSettings() || !LoadResources(m_resourceLibraryPath) || !SetTrayIcon(m_iconIndex, true)) return -1;
  if (m_resourceLibrary) {
    m_trayMenu = LoadMenuA(m_resourceLibrary, MAKEINTRESOURCEA(kTrayMenu));
    // The framework's resource handle is put back before the library is freed, so it never names
    // an unloaded module. The image list and the loaded menu no longer need the library.
    AfxSetResourceHandle(m_savedResource);
    m_savedResource = nullptr;
    FreeLibrary(m_resourceLibrary);
    m_resourceLibrary = nullptr;
  }
  return 1;
}

// Returns 1 when this window now owns the slot and keeps the table handle open in m_table, and 0
// when there is nothing more for this process to show.
int CMainFrame::RegisterIcon() {
  DWORD existing = 0;
  HANDLE table = nullptr;
  const int result = status::IvgMapRegisterWindow(m_printer.c_str(), m_port.c_str(), status::kSlotTray,
                                                  status::kSlotReserved, existing, table);
  if (result == 0) {
    // Registering left only the reserved value in the slot; this replaces it with the window
    // handle that later instances send their messages to.
    status::IvgMapSetWindow(m_printer.c_str(), m_port.c_str(), platform::ui::HandleValue(m_hWnd), status::kSlotTray);
    m_table = table;
    return 1;
  }
  // A slot that still holds the reserved value names no window yet, so nobody is messaged. The
  // messages below are sent, not posted, so the other window has handled them before this process
  // goes on.
  if (result == 1 && existing != 0 && existing != status::kSlotReserved) {
    HWND owner = platform::ui::WindowHandle(existing);
    if (!::IsWindow(owner)) {
      // A tray window clears its slot before it dies, so a handle that is no
      // longer a window has no live owner left to race with: take the slot.
      status::IvgMapSetWindow(m_printer.c_str(), m_port.c_str(), platform::ui::HandleValue(m_hWnd), status::kSlotTray);
      m_table = table;
      return 1;
    }
    if (m_remove) {
      ::SendMessageA(owner, WM_CLOSE, 0, 0);
    } else {
      ::SendMessageA(owner, WM_IVG_ICONREFRESH, 0, 0);
    }
  } else if (result == 2) {
    MessageBoxA(nullptr, m_messages[kTableUnusable].c_str(), m_messages[kCaption].c_str(), MB_OK);
  }
  if (table) CloseHandle(table);
  return 0;
}

// The user's own choice in the settings key wins, then the model's profile, then 0. With no value
// in the key and 1 in the profile, the icon is resource 701.
int CMainFrame::LoadSettings() {
  std::string profile;
  {
    Registry profiles(HKEY_LOCAL_MACHINE, status::kProfileKey, FALSE, KEY_READ);
    profile = profiles.GetString(m_model.c_str(), "", 256);
  }
  int selector = 0;
  status::OpenPrinterKey(m_printer.c_str(), m_port.c_str(), m_model.c_str(), selector, m_settingsKey);
  // All bits set stands for "no value", the same result GetDwordOrMinus1 gives for a missing one.
  DWORD chosen = 0xFFFFFFFFu;
  if (!m_settingsKey.empty()) {
    Registry key(HKEY_CURRENT_USER, m_settingsKey.c_str(), FALSE, KEY_READ);
    chosen = key.GetDwordOrMinus1("TrayIconSelected");
  }
  if (chosen == 0xFFFFFFFFu) {
    chosen = profile.empty() ? 0 : static_cast<DWORD>(GetPrivateProfileIntA(m_model.c_str(), "TrayIconSelected", 0,
                                                                            profile.c_str()));
  }
  // A profile value of -1 becomes 4294967295 in the cast and ends as icon 0, like anything above
  // 2.
  m_iconIndex = ClampIconIndex(chosen);
  m_resourceLibraryPath = status::GetResDllPath(m_driver.c_str(), m_model.c_str());
  return 1;
}

int CMainFrame::LoadResources(const std::string& path) {
  m_resourceLibrary = path.empty() ? nullptr : LoadLibraryA(path.c_str());
  if (!m_resourceLibrary) {
    MessageBoxA(m_hWnd, m_messages[kLibraryMissing].c_str(), m_messages[kCaption].c_str(), MB_OK);
    return 0;
  }
  // Remembered so that StartUp or DestroyWindow can restore it; until then AfxGetResourceHandle,
  // which SetTrayIcon uses, yields the printer's library.
  m_savedResource = AfxGetResourceHandle();
  AfxSetResourceHandle(m_resourceLibrary);
  return 1;
}

// The first call must run while the printer's library is the resource module, since it fills the
// image list from there. Later calls reuse that list and m_notify and change only the tip and
// picture. m_iconAdded, not the return value, records whether the shell took the icon.
int CMainFrame::SetTrayIcon(int index, bool first_time) {
  const std::string& tip = DisplayName();
  DWORD operation = NIM_MODIFY;
  if (first_time) {
    m_notify = NOTIFYICONDATA{};
    m_notify.cbSize = kNotifyIconDataFirstSize;
    m_notify.hWnd = m_hWnd;
    m_notify.uID = 0;
    m_notify.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    m_notify.uCallbackMessage = WM_IVG_TRAYNOTIFY;
    m_images = ImageList_Create(16, 16, ILC_MASK, kTrayIcons, 1);
    for (int i = 0; i < kTrayIcons; ++i)
      ImageList_AddIcon(m_images, LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCEA(kFirstTrayIcon + i)));
    operation = NIM_ADD;
  }
  // A name of 80 characters is cut to 63, and the zero goes to index 63.
  const size_t length = tip.size() < kTipCharacters ? tip.size() : kTipCharacters;
  std::memcpy(m_notify.szTip, tip.data(), length);
  m_notify.szTip[length] = '\0';
  m_notify.hIcon = ImageList_GetIcon(m_images, ClampIconIndex(static_cast<DWORD>(index)), 0);
  const BOOL done = Shell_NotifyIconA(operation, &m_notify);
  if (first_time && done) m_iconAdded = true;
  return 1;
}

LRESULT CMainFrame::OnTrayNotify(WPARAM, LPARAM lparam) {
  if (lparam == WM_LBUTTONDBLCLK) {
    OnShowStatus();
  } else if (lparam == WM_RBUTTONDOWN) {
    // A popup menu of a window that is not in the foreground does not close when the user clicks
    // elsewhere; the WM_NULL posted after the menu belongs to the same remedy.
    SetForegroundWindow(m_hWnd);
    // The high bit of GetKeyState means the key is down, so Ctrl, Shift and Space must all be held
    // during the right click.
    const bool close_gesture =
        (GetKeyState(VK_CONTROL) & 0x8000) && (GetKeyState(VK_SHIFT) & 0x8000) && (GetKeyState(VK_SPACE) & 0x8000);
    if (close_gesture) {
      PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
      return 0;
    }
    POINT cursor{};
    GetCursorPos(&cursor);
    HMENU popup = m_trayMenu ? GetSubMenu(m_trayMenu, 0) : nullptr;
    if (popup) {
      // The first item is rewritten on each popup to carry the printer or port name, and is then
      // made the default by its command number.
      ModifyMenuA(popup, 0, MF_BYPOSITION | MF_STRING, ID_IVG_SHOWSTATUS, DisplayName().c_str());
      SetMenuDefaultItem(popup, ID_IVG_SHOWSTATUS, FALSE);
      TrackPopupMenu(popup, TPM_RIGHTBUTTON, cursor.x, cursor.y, 0, m_hWnd, nullptr);
      PostMessageA(m_hWnd, WM_NULL, 0, 0);
    }
  }
  return 0;
}

LRESULT CMainFrame::OnIconRefresh(WPARAM, LPARAM) {
  DWORD chosen = 0;
  {
    // Another process has changed the choice, so it is read again from the key LoadSettings found.
    // The image list still holds all three pictures, so no library is loaded.
    Registry key(HKEY_CURRENT_USER, m_settingsKey.c_str(), FALSE, KEY_READ);
    chosen = key.GetDword("TrayIconSelected", 0);
  }
  m_iconIndex = ClampIconIndex(chosen);
  SetTrayIcon(m_iconIndex, false);
  return 0;
}

LRESULT CMainFrame::OnCloseMessage(WPARAM, LPARAM) {
  // Goes through this class's DestroyWindow, so the slot and icon are released together with the
  // window.
  DestroyWindow();
  return 0;
}

void CMainFrame::OnShowStatus() {
  if (!Launch(status::GetVigilShowPath(m_driver.c_str(), m_model.c_str())))
    MessageBoxA(m_hWnd, m_messages[kVigilShowMissing].c_str(), m_messages[kCaption].c_str(), MB_OK);
}

void CMainFrame::OnPreferences() {
  if (!Launch(status::GetVigilCtlPath(m_driver.c_str(), m_model.c_str())))
    MessageBoxA(m_hWnd, m_messages[kVigilCtlMissing].c_str(), m_messages[kCaption].c_str(), MB_OK);
}

// The names travel in a parameter file when one can be written, otherwise on the command line,
// each with its length: /P11 "Desk Inkjet" /O5 "LPT1:" /M10 "Desk Model".
int CMainFrame::Launch(const std::string& program_path) {
  status::CmdParam options;
  std::string arguments;
  const bool made = options.MakeParamFile(m_printer.c_str(), m_port.c_str(), m_model.c_str()) != 0;
  if (made) {
    arguments = "/F \"" + options.new_file + "\"";
  } else {
    arguments = "/P" + std::to_string(m_printer.size()) + " \"" + m_printer + "\" /O" + std::to_string(m_port.size()) +
                " \"" + m_port + "\" /M" + std::to_string(m_model.size()) + " \"" + m_model + "\"";
  }
  std::string command = status::ProgramCommand(program_path, arguments);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (program_path.empty() ||
      !CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    // No program started that could read the file, so it is removed here.
    if (made) options.DeleteParamFile(options.new_file.c_str());
    return 0;
  }
  // Closing the handles does not end the program; nobody here waits for it.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return 1;
}

// Looks through the subkeys for the one whose "Name" value equals the display name, ignoring case,
// and stops at the first match. An empty name from EnumKey ends the search with 0.
int CMainFrame::DisableTrayIcon() {
  const char* root_path = m_printer.empty() ? kPortRoot : kPrinterRoot;
  Registry root(HKEY_CURRENT_USER, root_path, TRUE);
  const std::string& name = DisplayName();
  for (DWORD index = 0;; ++index) {
    const std::string entry = root.EnumKey(index);
    if (entry.empty()) break;
    const std::string path = std::string(root_path) + "\\" + entry;
    std::string entry_name;
    {
      Registry key(HKEY_CURRENT_USER, path.c_str(), FALSE, KEY_READ);
      entry_name = key.GetString("Name", "", 520);
    }
    if (entry_name.empty() || !status::EqualNoCase(entry_name, name)) continue;
    Registry key(HKEY_CURRENT_USER, path.c_str(), FALSE, KEY_ALL_ACCESS);
    key.SetDword("TrayIconEnable", 0);
    return 1;
  }
  return 0;
}

// The slot is cleared while the window still exists, because RegisterIcon treats a slot with a
// dead handle as free to take. The icon also goes first, since the shell knows it by this window's
// handle. Each member is reset, so a second call skips what is already released.
BOOL CMainFrame::DestroyWindow() {
  if (m_table) {
    status::IvgMapRemoveWindow(m_table, m_printer.c_str(), m_port.c_str(), status::kSlotTray, m_printer.empty() ? 1 : 0);
    CloseHandle(m_table);
    m_table = nullptr;
  }
  if (m_iconAdded) {
    Shell_NotifyIconA(NIM_DELETE, &m_notify);
    m_iconAdded = false;
  }
  if (m_savedResource) {
    AfxSetResourceHandle(m_savedResource);
    m_savedResource = nullptr;
  }
  if (m_resourceLibrary) {
    FreeLibrary(m_resourceLibrary);
    m_resourceLibrary = nullptr;
  }
  if (m_trayMenu) {
    DestroyMenu(m_trayMenu);
    m_trayMenu = nullptr;
  }
  return CFrameWnd::DestroyWindow();
}

}  // namespace trayvigil
