// CStatusDialog: the modal status window of one printer, in its simple (1),
// detailed (2) or progress (3) view, on template 102 of the language library.
// This part holds its structure: views, size and place, the system menu,
// keys, commands, timers and clean-up. Polling, display and the progress
// step run from timers 8 and 9.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "controls/bar_meter.h"
#include "controls/ellipsis_static.h"
#include "controls/icon_button.h"
#include "controls/tip_list.h"
#include "picture/bmp256_ctrl.h"
#include "platform/framework/dialog.h"
#include "sound/res_string.h"
#include "sound/sound_player.h"

class CKLApiLoader;
class CJobWatcher;

namespace statwin {

namespace status_ids {
constexpr int kPicture = 210, kStatusText = 212, kHelpLabel = 241, kHelpButton = 215, kFrame = 216;
constexpr int kCancelSimple = 310, kDocumentSimple = 307;
constexpr int kDocument = 300, kSheets = 301, kRemaining = 302, kSpare = 303, kAnimation = 304, kBar = 305;
constexpr int kJobText = 306, kCancel = 308, kPause = 309, kStatusArea = 311;
constexpr int kTipsButton = 317, kTipText = 318, kTipLabel = 319, kTipHelp = 320;
constexpr int kInkMeters[6] = {314, 321, 322, 323, 324, 325};
constexpr int kServiceCall = 91;
constexpr UINT kStatusTimer = 8, kProgressTimer = 9;
constexpr UINT kVersionItem = 912, kLastVersionItem = 927;
}  // namespace status_ids

class CStatusDialog : public CDialog {
 public:
  static constexpr UINT kTemplate = 102;

  explicit CStatusDialog(CWnd* parent = nullptr);
  ~CStatusDialog() override;

  // What the export hands over before Run.
  void Prepare(int initial_view, CKLApiLoader* binding, CJobWatcher* watcher, HMODULE resources);
  void SwitchStatusTimerOff() { status_timer_on_ = 0; }
  // 0 or the modal result after the window closed; 2 without a driver key.
  virtual int Run(const char* printer, const char* port, const char* model, const char* profile_path,
                  int reserved = 0);
  void SetView(int view, int keep_place);

  int View() const { return view_; }
  int InitialView() const { return initial_view_; }
  int DisplayTips() const { return display_tips_; }
  int RememberPosition() const { return remember_position_; }
  int KeepHidden() const { return keep_hidden_; }
  const std::string& KeyPath() const { return key_path_; }
  const std::string& MarkerName() const { return marker_name_; }
  const CTipList& Tips() const { return tips_; }
  bool HasSoundPlayer() const { return sound_ != nullptr; }

 protected:
  INT_PTR DoModal() override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  BOOL PreTranslateMessage(MSG* msg) override;

  void OnTimer(UINT id);
  void OnSysCommand(UINT id, LPARAM lparam);
  void OnSize(UINT type, int cx, int cy);
  void OnMove(int x, int y);
  LRESULT OnMoving(WPARAM wparam, LPARAM lparam);
  LRESULT OnWindowPosChanging(WPARAM wparam, LPARAM lparam);
  LRESULT OnIgnored(WPARAM wparam, LPARAM lparam);
  void OnToggleTips();
  void OnTipHelp();
  void OnServiceCall();
  DECLARE_MESSAGE_MAP()

  // Part two fills these: the status poll and the progress step.
  virtual void PollStatus() {}
  virtual void ProgressStep() {}

 private:
  static BOOL CALLBACK CollectItem(HWND child, LPARAM self);
  HWND Item(int id) const;
  void ShowControls(int view);
  SIZE ViewSize(int view) const;
  void PlaceWindow(int keep_place);
  POINT DefaultPlace(int view, SIZE size) const;
  bool ShowStatusArea(bool show);
  void StoreWindowPlace(int x, int y);
  void CleanUp();
  std::string ProfileValue(const char* key) const;
  std::string InstallPath() const;

  HMODULE resources_ = nullptr;
  int initial_view_ = 0;
  CJobWatcher* watcher_ = nullptr;
  CKLApiLoader* binding_ = nullptr;
  int view_ = 0;
  int keep_hidden_ = 0;
  int status_area_shown_ = 1;
  RECT created_window_{}, created_text_{}, created_frame_{};
  int timer_running_ = 0;
  int status_timer_on_ = 1;
  int progress_timer_on_ = 1;
  int html_help_ = 0;
  std::string key_path_;
  int status_ = -1;
  int last_status_shown_ = -1;
  int m_hStat = 0;
  int port_mode_ = 0;
  std::string printer_, model_, port_, profile_path_;
  int poll_interval_ = 10;
  int remember_position_ = 0;
  int picture_index_ = 1;
  CResString status_text_;
  std::string marker_name_;
  int debug_ = 0;
  std::unique_ptr<CSoundPlayer> sound_;
  int display_tips_ = 1;
  int first_show_ = 0;
  HMODULE bitmap_library_ = nullptr;
  std::map<int, HWND> items_;

  CBmp256Ctrl picture_;
  CBmp256Ctrl animation_;
  CEllipsisStatic document_simple_;
  CEllipsisStatic document_;
  CBarMeter bar_{0};
  CIconButton tips_button_;
  CTipList tips_;
};

}  // namespace statwin
