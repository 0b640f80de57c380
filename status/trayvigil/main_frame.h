// trayvigil's hidden window: it owns the printer's task-bar icon, takes the
// icon's mouse messages, pops up its menu and starts vigilshow or vigilctl
// with a parameter file. Its tray slot in the window table lets a second
// trayvigil for the printer find it and close it or change its icon.
#pragma once

#include <string>

#include "platform/framework/frame.h"
#include "platform/ui/controls.h"
#include "platform/ui/shell.h"

namespace trayvigil {

inline constexpr UINT WM_IVG_TRAYNOTIFY = WM_USER + 100;    // 1124
inline constexpr UINT WM_IVG_ICONREFRESH = WM_USER + 200;   // 1224
inline constexpr UINT ID_IVG_SHOWSTATUS = 900;
inline constexpr UINT ID_IVG_PREFERENCES = 901;
inline constexpr const char* kTrayWindowClass = "TrayIconWClass";
inline constexpr const char* kTrayWindowTitle = "IVG3 TrayIcon";
inline constexpr int kTrayIcons = 3;

class CMainFrame : public CFrameWnd {
  DECLARE_DYNCREATE(CMainFrame)

 public:
  // Registers the class and creates the (hidden) window.
  CMainFrame();
  ~CMainFrame() override;

  // 1 icon shown; 0 nothing to show; -1 the printer's resources cannot be used.
  int StartUp();
  // 1 when "TrayIconEnable" was set to 0 in the printer's settings key.
  int DisableTrayIcon();
  // 1 when the program was started with the printer's parameter file or options.
  int Launch(const std::string& program_path);
  BOOL DestroyWindow() override;

  std::string m_port;
  std::string m_model;
  std::string m_printer;
  std::string m_driver;
  int m_remove = 0;

  // For the tests: the chosen icon and the settings key's path.
  int icon_index() const { return m_iconIndex; }
  const std::string& settings_key() const { return m_settingsKey; }
  // Whether the tray took the icon.
  bool icon_shown() const { return m_iconAdded; }

 protected:
  LRESULT OnTrayNotify(WPARAM wparam, LPARAM lparam);
  LRESULT OnIconRefresh(WPARAM wparam, LPARAM lparam);
  LRESULT OnCloseMessage(WPARAM wparam, LPARAM lparam);
  void OnShowStatus();
  void OnPreferences();
  DECLARE_MESSAGE_MAP()

 private:
  int RegisterIcon();
  int LoadSettings();
  int LoadResources(const std::string& path);
  int SetTrayIcon(int index, bool first_time);
  // The name the icon goes by: the printer, or the port when it has none.
  const std::string& DisplayName() const { return m_printer.empty() ? m_port : m_printer; }

  HMENU m_trayMenu = nullptr;
  std::string m_messages[5];  // strings 2000, 2100, 2101, 2201, 2203
  std::string m_settingsKey;
  HANDLE m_table = nullptr;
  HIMAGELIST m_images = nullptr;
  int m_iconIndex = 0;
  NOTIFYICONDATA m_notify{};
  bool m_iconAdded = false;
  HINSTANCE m_savedResource = nullptr;
  HMODULE m_resourceLibrary = nullptr;
  std::string m_resourceLibraryPath;
};

}  // namespace trayvigil
