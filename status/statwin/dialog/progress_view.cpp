// The progress view: the followed job's texts, bar and buttons, the progress
// step of timer 9, and the switches between the progress view and the others.
#include <cstring>
#include <string>
#include <vector>

#include "app/trace.h"
#include "dialog/checked_format.h"
#include "dialog/display_tables.h"
#include "dialog/resource_text.h"
#include "dialog/status_dialog.h"
#include "platform/spooler/spooler.h"
#include "platform/ui/controls.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "status/statwin/progress/job_watcher.h"

namespace statwin {

using namespace status_ids;

namespace {

constexpr UINT kSheetsString = 1700, kMinutesString = 1702, kSecondsString = 1703;
constexpr UINT kMediaLabel = 1560, kPaperLabel = 1500, kUnknownPaper = 1502;
constexpr UINT kPauseCaption = 1602, kResumeCaption = 1603, kCheckingStatusText = 2001;
constexpr int kPausedIcon = 640;
constexpr int kTipCountdown = 15;
// DeviceCapabilities gives paper names in fixed fields of 64 characters.
constexpr DWORD kPaperNameChars = 64;

// Reads at most 1023 characters; a longer text comes back cut.
std::string WindowText(HWND window) {
  char text[1024] = {};
  ::GetWindowTextA(window, text, sizeof text);
  return text;
}

// The name may fill its field without a terminator, so the length is bounded by the field.
std::string DocumentName(const JobProgressRecord& record) {
  return std::string(record.documentName, strnlen(record.documentName, sizeof record.documentName));
}

}  // namespace

// Asks the driver for the papers of one bin after another, until one of them names paper_size.
// When the printer cannot be opened, the driver's answers do not fit together or no bin knows the
// size, the text for an unknown paper is returned.
std::string CStatusDialog::PaperName(WORD paper_size) {
  HANDLE printer = nullptr;
  std::string name;
  if (!printer_.empty() && OpenPrinterA(printer_.c_str(), &printer, nullptr)) {
    const LONG bins = DeviceCapabilitiesA(printer_.c_str(), port_.c_str(), DC_BINS, nullptr, nullptr);
    // Mode 0 asks for the size alone. It includes the driver's private data behind the DEVMODEA,
    // so the buffer is usually larger than the structure.
    const LONG size = DocumentPropertiesA(m_hWnd, printer, printer_.c_str(), nullptr, nullptr, 0);
    if (bins > 0 && size >= static_cast<LONG>(sizeof(DEVMODEA))) {
      std::vector<WORD> bin_ids(static_cast<std::size_t>(bins));
      std::vector<BYTE> mode(static_cast<std::size_t>(size));
      auto* devmode = reinterpret_cast<DEVMODEA*>(mode.data());
      if (DeviceCapabilitiesA(printer_.c_str(), port_.c_str(), DC_BINS, reinterpret_cast<LPSTR>(bin_ids.data()),
                              nullptr) == bins &&
          DocumentPropertiesA(m_hWnd, printer, printer_.c_str(), devmode, nullptr,
                              DM_OUT_BUFFER) == IDOK) {
        for (WORD bin : bin_ids) {
          // Changes only the local copy of the settings. DeviceCapabilitiesA then answers for this
          // bin, whose papers may differ from those of the next.
          devmode->dmDefaultSource = static_cast<short>(bin);
          const LONG count = DeviceCapabilitiesA(printer_.c_str(), port_.c_str(), DC_PAPERS, nullptr, devmode);
          if (count <= 0) continue;
          std::vector<WORD> papers(static_cast<std::size_t>(count));
          std::vector<char> names(static_cast<std::size_t>(count) * kPaperNameChars, '\0');
          // Both lists must have the length that was just asked for, as they are read with the
          // same index; otherwise the bin is passed over.
          if (DeviceCapabilitiesA(printer_.c_str(), port_.c_str(), DC_PAPERS, reinterpret_cast<LPSTR>(papers.data()),
                                  devmode) != count ||
              DeviceCapabilitiesA(printer_.c_str(), port_.c_str(), DC_PAPERNAMES, names.data(), devmode) != count)
            continue;
          for (LONG i = 0; i < count && name.empty(); ++i)
            if (papers[static_cast<std::size_t>(i)] == paper_size) {
              // The name for index 2 starts at byte 128. A name of the full 64 characters has no
              // terminator, hence strnlen.
              const char* at = names.data() + static_cast<std::size_t>(i) * kPaperNameChars;
              name.assign(at, strnlen(at, kPaperNameChars));
            }
          if (!name.empty()) break;
        }
      }
    }
    ClosePrinter(printer);
  }
  return name.empty() ? ResourceText(kUnknownPaper) : name;
}

// Writes a record into the controls and compares it with job_, the record shown before. Callers
// therefore assign job_ after this call, not before it; otherwise a change of media or paper would
// go unseen.
void CStatusDialog::ShowProgress(const JobProgressRecord& record) {
  const std::string document = DocumentName(record);
  document_.SetTextEllipsis(document.c_str());
  ::SetWindowTextA(Item(kSheets), FormatIntegers(ResourceText(kSheetsString),
                                                 {record.sheetsDone, record.sheetsTotal}).c_str());
  if (record.defaultSource != job_.defaultSource || record.mediaType != job_.mediaType ||
      record.paperSize != job_.paperSize) {
    const std::string text = ResourceText(kMediaLabel) + " : " + ResourceText(MediaTypeString(record.mediaType)) +
                             "\r\n" + ResourceText(kPaperLabel) + " : " + PaperName(record.paperSize) + "\r\n";
    // The text is set only when it differs from the one on show; the caret is hidden again after
    // each change.
    if (text != WindowText(Item(kJobText))) {
      ::SetWindowTextA(Item(kJobText), text.c_str());
      ::HideCaret(Item(kJobText));
    }
  }
  std::string remaining;
  if (record.remainingValid) {
    // Whole minutes, the rest dropped: 125 seconds show as 2 minutes. Below 60 the division gives
    // 0 and the seconds are shown.
    const long long minutes = record.remainingSeconds / 60;
    remaining = minutes > 0 ? FormatIntegers(ResourceText(kMinutesString), {minutes})
                            : FormatIntegers(ResourceText(kSecondsString), {record.remainingSeconds});
  }
  ::SetWindowTextA(Item(kRemaining), remaining.c_str());
  // A total of 0 gives no usable range; the bar then stays as it is.
  if (record.progressTotal > 0) {
    bar_.SetRange(0, static_cast<int>(record.progressTotal), TRUE);
    bar_.SetValue(static_cast<int>(record.progressDone), TRUE);
  }
  const bool paused = (record.state & kStatePaused) != 0;
  const std::string caption = ResourceText(paused ? kResumeCaption : kPauseCaption);
  // The caption also serves as the memory of the paused state: the icon changes along with it, and
  // OnPauseJob reads it to choose its request.
  if (caption != WindowText(Item(kPause))) {
    ::SetWindowTextA(Item(kPause), caption.c_str());
    animation_.SetIcon(paused ? MAKEINTRESOURCEA(kPausedIcon) : nullptr, paused ? 32 : 0);
    // OnPauseJob disables the button until the changed caption shows that the request took effect.
    // It stays disabled while Cancel is, because OnCancelJob has switched off both.
    if (!::IsWindowEnabled(Item(kPause)) && ::IsWindowEnabled(Item(kCancel))) ::EnableWindow(Item(kPause), TRUE);
  }
  document_simple_.SetTextEllipsis(document.c_str());
}

void CStatusDialog::ClearProgressTexts() {
  for (int id : {kDocument, kSheets, kRemaining, kJobText, kDocumentSimple}) ::SetWindowTextA(Item(id), "");
  bar_.SetRange(0, 100, TRUE);
  bar_.SetValue(0, TRUE);
}

void CStatusDialog::NextTip() {
  tips_.Next();
  ::SetWindowTextA(Item(kTipText), tips_.GetTitle().c_str());
}

// One step of the progress timer, in two parts. The first changes the view if the job or the
// status calls for it; the second runs only in view 3 and shows the job, marks it as completed, or
// leaves the view when nothing is left to show.
void CStatusDialog::ProgressStep() {
  IvgTrace("---\nProgress Timer :\n");
  JobProgressRecord record{};
  bool valid = watcher_ != nullptr && watcher_->GetProgress(&record);
  if (view_ == 2 && valid) {
    int sound_on = 0, status_class = 0;
    // A status worth a notice brings up view 1 for the running job, another one the progress view.
    if (IsNotifyStatus(status_, &sound_on, &status_class)) {
      SetView(1, 0);
      SetHelpForStatus(status_);
    } else {
      SetView(3, 0);
    }
  } else if (view_ == 1) {
    if (!valid) {
      // The job is gone, so the Cancel button that OnCancelSimple disabled is made ready for the
      // next one before the view changes.
      if (cancel_simple_) {
        cancel_simple_ = 0;
        ::EnableWindow(Item(kCancelSimple), TRUE);
      }
      SetView(2, 0);
    } else {
      // A different job has taken over. After a cancel the window goes on to the progress view;
      // otherwise view 1 stays and just gets the new document name.
      if (record.jobId != job_.jobId) {
        if (cancel_simple_) {
          cancel_simple_ = 0;
          ::EnableWindow(Item(kCancelSimple), TRUE);
          SetView(3, 0);
        } else {
          document_simple_.SetTextEllipsis(DocumentName(record).c_str());
        }
      }
      job_.jobId = record.jobId;
    }
  }
  // SetView has updated view_ by now, so a change to view 3 above is followed by its first display
  // in the same step.
  if (view_ != 3) return;
  valid = watcher_ != nullptr && watcher_->GetProgress(&record);
  bool shown = false;
  // The record is taken over when no job is on show yet, when it is the same job, or when the one
  // on show was cancelled.
  if (valid && (job_.jobId == 0 || record.jobId == job_.jobId || cancel_progress_)) {
    IvgTrace(" Job ID : %d\n", static_cast<int>(record.jobId));
    IvgTrace(" Job Status : %x\n", record.state);
    IvgTrace(" Sheet : %d/%d\n", static_cast<int>(record.sheetsDone), static_cast<int>(record.sheetsTotal));
    IvgTrace(" Progress : %d/%d\n", static_cast<int>(record.progressDone), static_cast<int>(record.progressTotal));
    // Worked out before job_ is overwritten below. The first job after an empty display counts as
    // new and gets fresh buttons and a tip.
    const bool same = record.jobId == job_.jobId;
    ShowProgress(record);
    if (same) {
      // OnTimer runs a step about every 2 seconds, so 15 steps keep a tip for about half a minute.
      // With less than 30 seconds left the tip stays, but the countdown starts again.
      if (--tip_countdown_ <= 0) {
        if (!(record.remainingValid && record.remainingSeconds < 30)) NextTip();
        tip_countdown_ = kTipCountdown;
      }
    } else {
      cancel_progress_ = 0;
      ::EnableWindow(Item(kCancel), TRUE);
      ::EnableWindow(Item(kPause), TRUE);
      NextTip();
      tip_countdown_ = kTipCountdown;
    }
    shown = true;
  } else if (valid) {
    // Another job's record: the job on show has ended.
    job_.remainingValid = TRUE;
    job_.remainingSeconds = 0;
    job_.progressDone = job_.progressTotal = 100;
    IvgTrace(" Job completion (Next job)");
    ShowProgress(job_);
    shown = true;
  }
  if (shown) {
    // After the completion of an earlier job this is already the next job's record, so the next
    // step finds the same id and shows it.
    job_ = record;
    // Has to come before the window is shown, because OnWindowPosChanging removes the show flag
    // while keep_hidden_ is set.
    keep_hidden_ = 0;
    if (!::IsWindowVisible(m_hWnd)) {
      ::SetWindowPos(m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
      ::ShowWindow(m_hWnd, SW_SHOWNOACTIVATE);
    }
    return;
  }
  if (job_.jobId == 0 || cancel_progress_) {
    cancel_progress_ = 0;
    ::EnableWindow(Item(kCancel), TRUE);
    ::EnableWindow(Item(kPause), FALSE);
    ClearProgressTexts();
    job_ = JobProgressRecord{};
    // In a window that has the progress view as its home, no more jobs means closing. Jobs that
    // have no progress yet hide it until one starts.
    if (initial_view_ == 3) {
      if (watcher_ == nullptr || watcher_->GetJobCount() <= 0) {
        // Posted, so the window closes after this step has returned to OnTimer; CleanUp then kills
        // the timer that was set again.
        PostMessage(WM_CLOSE, 0, 0);
      } else {
        if (::IsWindowVisible(m_hWnd)) {
          ::ShowWindow(m_hWnd, SW_HIDE);
          last_status_shown_ = -1;
        }
        IvgTrace(" Waiting start Job\n");
      }
    } else {
      SetView(initial_view_, 0);
      SetHelpForStatus(status_);
    }
    return;
  }
  // The job on show has ended.
  job_.progressDone = job_.progressTotal = 100;
  job_.remainingValid = TRUE;
  job_.remainingSeconds = 0;
  IvgTrace(" Job completion (End job)\n");
  ShowProgress(job_);
  // Emptied after the display: the finished job stays visible at 100 of 100 until the next step,
  // which finds job id 0 and leaves or closes the view.
  job_ = JobProgressRecord{};
}

LRESULT CStatusDialog::OnAddJob(WPARAM, LPARAM lparam) {
  if (watcher_ != nullptr) watcher_->AddJob(static_cast<DWORD>(lparam));
  IvgTrace("---\nAdd Print job :\n");
  return 0;
}

// Makes the detailed view the one to return to. A hidden progress window changes at once; a
// visible one goes on with its job, and ProgressStep changes the view afterwards.
LRESULT CStatusDialog::OnShowDetail(WPARAM, LPARAM) {
  if (view_ == 1 || view_ == 3) initial_view_ = 2;
  if (view_ == 3 && !::IsWindowVisible(m_hWnd)) {
    status_text_.Load(kCheckingStatusText);
    status_text_cache_ = status_text_.Get();
    ::SetWindowTextA(Item(kStatusText), status_text_cache_.c_str());
    picture_index_ = 1;
    int level_record[14] = {6};
    // The same two messages that OnInitDialog sends, which puts the meters back to their opening
    // state.
    for (int i = 0; i < 6; ++i) {
      ::SendMessageA(Item(kInkMeters[i]), WM_USER, 9, i + 1);
      ::SendMessageA(Item(kInkMeters[i]), WM_USER, 10, reinterpret_cast<LPARAM>(level_record));
    }
    remember_position_ = 0;
    SetView(2, 1);
  }
  return 0;
}

// The flag tells ProgressStep that the user cancelled; it enables the button again once the job is
// gone or another has followed.
void CStatusDialog::OnCancelSimple() {
  if (watcher_ != nullptr) watcher_->RequestCancel(job_.jobId);
  cancel_simple_ = 1;
  ::EnableWindow(Item(kCancelSimple), FALSE);
}

void CStatusDialog::OnCancelJob() {
  if (watcher_ != nullptr) watcher_->RequestCancel(job_.jobId);
  // Lets ProgressStep accept a record with another job id, or clear the display when there is
  // none.
  cancel_progress_ = 1;
  ::EnableWindow(Item(kCancel), FALSE);
  ::EnableWindow(Item(kPause), FALSE);
}

void CStatusDialog::OnPauseJob() {
  if (watcher_ != nullptr) {
    // The resume caption is on the button while the job is paused, so the click then means resume.
    if (WindowText(Item(kPause)) == ResourceText(kResumeCaption))
      watcher_->RequestResume(job_.jobId);
    else
      watcher_->RequestPause(job_.jobId);
  }
  ::EnableWindow(Item(kPause), FALSE);
}

// Returns 1 without touching the window when no job is left, and 0 after a change to the progress
// view. A job without progress yet leaves the window hidden until ProgressStep gets a record.
int CStatusDialog::OnStatusCleared() {
  if (watcher_ == nullptr || watcher_->GetJobCount() <= 0) return 1;
  JobProgressRecord record{};
  if (watcher_->GetProgress(&record)) {
    ShowProgress(record);
    keep_hidden_ = 0;
    ::ShowWindow(m_hWnd, SW_SHOWNOACTIVATE);
    job_ = record;
  } else {
    ::ShowWindow(m_hWnd, SW_HIDE);
    ClearProgressTexts();
    job_ = JobProgressRecord{};
    last_status_shown_ = -1;
  }
  SetView(3, 0);
  return 0;
}

}  // namespace statwin
