// CStatusDialog: the modal status window of one printer, in its simple (1),
// detailed (2) or progress (3) view, on template 102 of the language library.
// This file holds its structure: views, size and place, the system menu,
// keys, commands, timers and clean-up. Polling (status_poll.cpp), display
// (status_display.cpp), port recovery (port_recovery.cpp) and the progress
// view (progress_view.cpp) run from timers 8 and 9 and the window's messages.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "controls/bar_meter.h"
#include "controls/ellipsis_static.h"
#include "controls/icon_button.h"
#include "controls/tip_list.h"
#include "picture/bmp256_ctrl.h"
#include "platform/framework/dialog.h"
#include "sound/res_string.h"
#include "sound/sound_player.h"
#include "status/common/owned_handle.h"
#include "status/statwin/progress/job_progress_record.h"
#include "status/statwin/reply/status_reply.h"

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
constexpr int kHelpCommand = 215;
constexpr UINT kStatusTimer = 8, kProgressTimer = 9;
constexpr UINT kVersionItem = 912, kLastVersionItem = 927;
// Messages of the port library, the dispatcher library and the setup program.
constexpr UINT WM_IVG_KLSTATUS = 0x0400 + 2, WM_IVG_ADDJOB = 0x0400 + 5, WM_IVG_SHOWDETAIL = 0x0400 + 6;
constexpr UINT WM_IVG_FIXRESULT = 1224;
}  // namespace status_ids

// Recovery states of the port recovery.
enum RecoveryState { kRecoveryNone = 0, kRecoveryRunning = 1, kRecoveryNothingToDo = 2, kRecoveryGivenUp = 3 };

class CStatusDialog : public CDialog {
 public:
  static constexpr UINT kTemplate = 102;

  explicit CStatusDialog(CWnd* parent = nullptr);
  ~CStatusDialog() override;

  // What the export hands over before Run.
  void Prepare(int initial_view, CKLApiLoader* binding, CJobWatcher* watcher, HMODULE resources);
  void SwitchStatusTimerOff() { status_timer_on_ = 0; }
  // The driver key the export has just asked the spooler for, and the
  // installation folder it has just read under it: the window takes them
  // instead of asking again.
  void UseCommonKey(std::string common_key, std::string install_path) {
    known_common_key_ = std::move(common_key);
    known_install_path_ = std::move(install_path);
  }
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
  int Status() const { return status_; }
  WORD InkFlags() const { return ink_flags_; }
  int PictureIndex() const { return picture_index_; }
  int RecoveryStateNow() const { return recovery_state_; }
  HANDLE SetupProcess() const { return setup_process_.get(); }
  int PollInterval() const { return poll_interval_; }
  int WaitingForReply() const { return waiting_for_reply_; }
  int Printing() const { return printing_; }
  int ChannelType() const { return channel_type_; }
  const std::string& HelpPage() const { return help_page_; }
  bool HasGuide() const { return guide_ != nullptr; }
  DWORD JobOnShow() const { return job_.jobId; }
  const std::string& StatusTextNow() const { return status_text_cache_; }
  // The window has cleaned up to close.
  bool Closing() const { return closing_ != 0; }

  // Status polling.
  void PollStatus();
  int ReadPrinterStatus(int from_registry);
  void ReadStoredStatus();
  int OpenStatusChannel();
  int ShouldAutoClose(int status);
  // Status display.
  void UpdateStatusDisplay(int result, int status, WORD ink_flags);
  void ShowHbmStatus(int result, int status);
  // The status line, set only when its text changes.
  void ShowStatusText(const std::string& text);
  // While printing, the sound of the status's class once per change of class.
  void SoundForStatus(int status);
  void ShowPicture(CBmp256Ctrl& control, int picture_index, WORD ink_flags);
  void ShowInkMeters(int force);
  // The model's "EnableGetStatusErr", read at its first use.
  int StatusErrorDisplay();
  void SetHelpForStatus(int status);
  // Help button and label as the status's help and the view want them.
  void ShowHelpButton();
  int IsNotifyStatus(int status, int* sound_on, int* status_class);
  // Port recovery.
  void StartPortRecovery();
  // The progress view.
  void ProgressStep();
  void ShowProgress(const JobProgressRecord& record);
  void ClearProgressTexts();
  int OnStatusCleared();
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
  LRESULT OnKLAPIStatus(WPARAM wparam, LPARAM lparam);
  LRESULT OnAddJob(WPARAM wparam, LPARAM lparam);
  LRESULT OnShowDetail(WPARAM wparam, LPARAM lparam);
  LRESULT OnFixResult(WPARAM wparam, LPARAM lparam);
  void OnHelpButton();
  void OnCancelJob();
  void OnPauseJob();
  void OnCancelSimple();
  DECLARE_MESSAGE_MAP()

 private:
  static BOOL CALLBACK CollectItem(HWND child, LPARAM self);
  HWND Item(int id) const;
  void ShowControls(int view);
  SIZE ViewSize(int view) const;
  void PlaceWindow(int keep_place);
  POINT DefaultPlace(int view, SIZE size) const;
  bool ShowStatusArea(bool show);
  // Records the status area shown or hidden and moves the tip rows by its height; false when unchanged.
  bool MoveTipRowsForStatusArea(bool show);
  void StoreWindowPlace(int x, int y);
  void CleanUp();
  // Polling's failure path: the installation messages and port recovery, each once.
  void FailedPoll();
  std::string PaperName(WORD paper_size);
  void NextTip();
  bool FindHelp(int status);
  std::string ProfileValue(const char* key) const;
  std::string InstallPath() const;

  HMODULE resources_ = nullptr;
  int initial_view_ = 0;
  int opened_view_ = 0;  // the view the export asked for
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
  WORD ink_flags_ = 0, last_ink_flags_ = 0;
  int last_status_shown_ = -1;
  int m_hStat = 0;
  std::int32_t channel_type_ = 0;
  WORD channel_id_ = 0;
  WORD channel_flags_ = 0;
  PrinterStatus reply_{};
  int waiting_for_reply_ = 0;
  int printing_ = 0, model_checked_ = 0;
  int recovery_state_ = kRecoveryNone;
  status::OwnedHandle setup_process_;  // the setup program while it runs
  int setup_ended_ = 0;                // a poll saw it end without its word
  int install_errors_shown_ = 0;
  int status_error_display_ = -1;
  int last_picture_shown_ = -1;
  int last_sounded_class_ = -1;
  std::string status_text_cache_;
  HRSRC guide_ = nullptr;
  std::string help_page_;
  int help_status_ = -2;  // the status whose help was looked for
  bool help_found_ = false;
  JobProgressRecord job_{};
  int cancel_simple_ = 0, cancel_progress_ = 0;
  int tip_countdown_ = 15;
  int closing_ = 0;
  int port_mode_ = 0;
  std::string printer_, model_, port_, profile_path_;
  int poll_interval_ = 10;
  int remember_position_ = 0;
  int picture_index_ = 1;
  CResString status_text_;
  std::string marker_name_;
  std::optional<std::string> known_common_key_;
  std::optional<std::string> known_install_path_;
  int debug_ = 0;
  std::unique_ptr<CSoundPlayer> sound_;
  int display_tips_ = 1;
  int first_show_ = 0;
  HMODULE bitmap_library_ = nullptr;
  std::vector<std::pair<int, HWND>> items_;  // by id: the first child found with each id

  CBmp256Ctrl picture_;
  CBmp256Ctrl animation_;
  CEllipsisStatic document_simple_;
  CEllipsisStatic document_;
  CBarMeter bar_{0};
  CIconButton tips_button_;
  CTipList tips_;
};

}  // namespace statwin
