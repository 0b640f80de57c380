// CMonitoringPrefsDlg: the monitoring preferences of one printer (which
// status changes notify, status sounds, the task-bar icon and which icon,
// the remote request agent). Template, strings, icons and bitmaps come from
// the language resource library the caller names; the first resource
// library (through the status programs' profile) gives the message texts.
#pragma once

#include <string>
#include <vector>

#include "platform/framework/dialog.h"
#include "prefs/prefs_lists.h"

namespace vigilprefs {

// The setup program of the bidirectional stack posts its result word here.
constexpr UINT WM_IVG_AGENTFIXRESULT = 1034;

struct NotifyItem {
  int number = 0;
  int state = 0;
  std::string value_name;  // "%03d"
  std::string display_name;
};

class CMonitoringPrefsDlg : public CDialog {
 public:
  CMonitoringPrefsDlg(const char* resource_library, const char* model);
  ~CMonitoringPrefsDlg() override;
  CMonitoringPrefsDlg(const CMonitoringPrefsDlg&) = delete;
  CMonitoringPrefsDlg& operator=(const CMonitoringPrefsDlg&) = delete;

  BOOL IsReady() const { return ready_; }
  BOOL IsTrayIconEnabled() const { return tray_icon_enabled_; }
  void SetPrinter(const std::string& printer, const std::string& port, const std::string& status_library,
                  const std::string& driver);

 protected:
  void DoDataExchange(CDataExchange* exchange) override;
  BOOL OnInitDialog() override;
  void OnOK() override;

  void OnAgentClicked();
  void OnTrayIconClicked();
  void OnDefaults();
  void OnHelpCommand();
  void OnItemClick(NMHDR* header, LRESULT* result);
  void OnIconChanged(NMHDR* header, LRESULT* result);
  LRESULT OnAgentResult(WPARAM wparam, LPARAM lparam);
  LRESULT OnHelpMessage(WPARAM wparam, LPARAM lparam);
  LRESULT OnContextMenuMessage(WPARAM wparam, LPARAM lparam);
  DECLARE_MESSAGE_MAP()

 private:
  std::string GetPrinterKeyPath();
  void LoadSettings(const std::string& key_path);
  bool FillItems(const std::string& key_path);
  void SaveSettings();
  void ShowPreview();
  void ShowPicker();
  bool WarnNwlink();
  void ShowFirstLibraryString(UINT id);
  void FailAndClose(UINT id);
  void KeepProgServerInLine();

  std::vector<NotifyItem> items_;
  std::string help_path_;
  int agent_control_disabled_ = 0;
  HBITMAP bitmaps_[4] = {};
  HINSTANCE saved_resource_module_ = nullptr;
  HMODULE resource_library_ = nullptr;
  int chosen_icon_ = 0;
  int agent_at_start_ = 0;
  HMODULE first_resource_library_ = nullptr;
  int sound_unavailable_ = 0;
  BOOL ready_ = FALSE;
  std::string status_library_;
  std::string model_;
  std::string port_;
  std::string printer_;
  std::string driver_;
  std::string caption_;  // string 2000
  int tray_icon_enabled_ = 0;
  int agent_wanted_ = 0;
  int sound_enabled_ = 0;
  CButton agent_box_;
  CButton sound_box_;
  CNotifyItemList item_list_;
  CIconPickerList icon_picker_;
  CImageList state_images_;
  CImageList icon_images_;
};

}  // namespace vigilprefs
