// CQueueDlg: the program's main window, a modal dialog that lists the port's
// jobs, offers Cancel, Pause/Resume, Restart and Help, and drives the queue
// dispatcher with its timer. It opens minimised without taking the focus and
// ends by itself when the dispatcher reports the queue empty.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/framework/controls.h"
#include "platform/framework/dialog.h"
#include "queue/job_queue.h"
#include "window/layout_store.h"
#include "window/queue_layout.h"
#include "window/queue_tick_pacing.h"

namespace jobkeep {

// What the window shows of the job controller: the names it had when the
// window was made (the output name is the port while no job is open).
struct QueueWindowPrinter {
  std::string printer_name;
  std::string output_name;
};

class CQueueDlg : public CDialog {
 public:
  // `queue` and `layouts` are not owned (no `layouts`: the layout is not
  // kept); strings and icons come from `resources`.
  CQueueDlg(CJobQueue* queue, QueueWindowPrinter printer, HMODULE resources, LayoutStore* layouts = nullptr,
            CWnd* parent = nullptr);
  ~CQueueDlg() override;

  BOOL OnInitDialog() override;
  BOOL PreTranslateMessage(MSG* msg) override;
  // Escape and the close box: the close confirmation.
  void OnCancel() override;

  void RefreshList();
  // The queue indices the buttons act on: the selected or focused rows that
  // are still queued, by journal path; (0, empty) for row 0 when no row is chosen.
  std::vector<int> ChosenRows(bool* none_chosen) const;

  CListCtrl& list() { return list_; }
  CImageList& images() { return images_; }
  HMODULE resources() const { return resources_; }
  std::string LoadText(UINT id) const;
  // The window's and buttons' normal-position rectangles and the column widths.
  QueueLayout CaptureLayout() const;
  void SaveLayout();
  // Moves the button row after the window moved or was resized.
  void Relayout();

 protected:
  void OnTimer(UINT id);
  void OnSysCommand(UINT id, LPARAM lparam);
  void OnPaint();
  HCURSOR OnQueryDragIcon();
  void OnDrawItem(int id, void* draw);
  void OnCancelJobs();
  void OnPauseResume();
  void OnRestart();
  void OnHelpButton();
  BOOL OnToolTipText(UINT id, NMHDR* header, LRESULT* result);
  BOOL OnNotify(WPARAM wparam, LPARAM lparam, LRESULT* result) override;
  void OnWindowPosChanged(WINDOWPOS* position);
  DECLARE_MESSAGE_MAP()

 private:
  // The initialisation's steps after the framework's own.
  void InitialiseWindow();
  void CreateList();
  void ApplyLayout(const QueueLayout& layout);
  void MoveControl(int id, const RECT& rect);
  RECT ListArea() const;
  // Timer 1 off, the action, the list refreshed and timer 1 at the usual period.
  template <typename Action>
  void AroundButton(Action action);
  void ApplyChosen(const std::function<int(int, const int*)>& operation);

  CJobQueue* queue_;
  QueueWindowPrinter printer_;
  HMODULE resources_;
  HICON icon_ = nullptr;
  CListCtrl list_;
  CImageList images_;
  QueueTickPacing pacing_;
  LayoutStore* layouts_;
  std::optional<QueueLayout> default_layout_;
  bool may_save_layout_ = false;
  // The journal path of each row as last filled, so a selection outlives a refresh.
  std::vector<std::string> row_paths_;
};

// The list's column widths for a list width w: d = w / 100, then
// w - 76 d, 24 d, 16 d, 15 d and 21 d.
std::vector<int> QueueColumnWidths(int width);

}  // namespace jobkeep
