// The queue's list operations: rescan and insertion in spool-time order,
// the choice of the next job, removal, pause, printer error and restart.
#include "queue/job_queue.h"

#include <algorithm>
#include <new>

#include "common/toolsupport/messages.h"
#include "common/toolsupport/replay_status.h"
#include "platform/files.h"
#include "journal/find_scope.h"
#include "sheets/sheet_end_notes.h"
#include "platform/find_files.h"
#include "platform/path_mapping.h"
#include "window/queue_window_ids.h"

namespace jobkeep {

namespace {

bool IsOutOfMemoryCode(DWORD code) { return code == kRemoveNoMemory || code == kRemoveRescanFailed; }

// The replay thread's abort codes the queue words.
constexpr DWORD kAbortPreviewCancelled = 1;
constexpr DWORD kAbortNoMemory = 0x8000;
constexpr DWORD kAbortEngineFailed = 0x80000001;

}  // namespace

CJobQueue::CJobQueue(CJournal* reference, QueueController& controller, QueueHost& host)
    : CJobQueue(reference, reference->GetOutputName(), controller, host) {}

CJobQueue::CJobQueue(CJournal* reference, std::string_view output_name, QueueController& controller, QueueHost& host)
    : reference_(reference),
      port_(PortOfOutputName(output_name)),
      // Also keeps the spool path in the reference, which MakePath then uses.
      search_mask_(reference->GetSearchMask()),
      controller_(controller),
      host_(host) {}

CJobQueue::~CJobQueue() = default;

const JobQueueEntry* CJobQueue::Entry(int row) const {
  if (row < 0 || row >= GetCount()) return nullptr;
  return entries_[static_cast<std::size_t>(row)].get();
}

std::unique_ptr<JobQueueEntry> CJobQueue::NewEntry(const std::string& path) {
  return std::make_unique<JobQueueEntry>(path);
}

int CJobQueue::Rescan() {
  status_ = 0;
  without_sheet_.clear();
  WIN32_FIND_DATAA data{};
  FindScope find(search_mask_.c_str(), &data);
  if (!find.found()) {
    NoteReferenceWithoutSheet();
    return 0;
  }
  do {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) AddJournal(data.cFileName);
  } while (status_ == 0 && FindNextFileA(find.get(), &data));
  NoteReferenceWithoutSheet();
  return status_ != 0 ? 0 : GetCount();
}

// A command-line journal cut before its spool folder is named whole names no
// folder, or a wrong one, so the rescan never sees it: it is left as a
// journal without a sheet is.
void CJobQueue::NoteReferenceWithoutSheet() {
  if (reference_->HasSheet() != 0 || reference_->status() != kJournalOk) return;
  const auto reference = platform::FullWindowsPath(reference_->path());
  for (const std::string& path : without_sheet_) {
    const auto seen = platform::FullWindowsPath(path);
    if (reference && seen && platform::FileNamesEqual(*reference, *seen)) return;
  }
  without_sheet_.push_back(reference_->path());
}

void CJobQueue::AddJournal(const char* name) {
  try {
    const std::string path = reference_->MakePath(name);
    if (std::find(skipped_paths_.begin(), skipped_paths_.end(), path) != skipped_paths_.end()) return;
    for (const auto& entry : entries_) {
      if (entry->journal.path() == path) return;
    }
    std::unique_ptr<JobQueueEntry> entry = NewEntry(path);
    CJournal& journal = entry->journal;
    // Unreadable, a bad header or no sheet yet: looked at again next time.
    if (journal.status() != kJournalOk) return;
    if (!journal.HasSheet()) {
      if (journal.status() == kJournalOk) without_sheet_.push_back(path);
      return;
    }
    // Against the port read at the start: the reference journal may have gone.
    if (PortOfOutputName(journal.GetOutputName()) != port_) {
      skipped_paths_.push_back(path);
      return;
    }
    entry->journal_reads = journal.read_count();
    Insert(std::move(entry));
  } catch (const std::bad_alloc&) {
    status_ = kQueueNoMemory;
  }
}

// Spool-time order; equal times keep arrival order; a running entry is never displaced.
void CJobQueue::Insert(std::unique_ptr<JobQueueEntry> entry) {
  entry->serial = ++last_serial_;
  if (entries_.empty() || !entries_.back()->journal.StartedAfter(&entry->journal)) {
    entries_.push_back(std::move(entry));
    return;
  }
  auto place = std::find_if(entries_.begin(), entries_.end(), [&entry](const std::unique_ptr<JobQueueEntry>& e) {
    return !(e->flags & kEntryRunning) && e->journal.StartedAfter(&entry->journal);
  });
  entries_.insert(place, std::move(entry));
}

bool CJobQueue::IsPrinterPaused() { return (host_.GetPrinterStatus() & 0x1) != 0; }

JobQueueEntry* CJobQueue::NextJob(bool* wait) {
  *wait = false;
  if (entries_.empty()) return nullptr;
  JobQueueEntry* head = entries_.front().get();
  if ((head->flags & kEntryRunning) || IsPrinterPaused()) return nullptr;
  if (!(head->flags & kEntryPaused) && head->journal.CountSheets() >= 1) return head;
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    JobQueueEntry* entry = it->get();
    // A paused entry is never started, so it is not waited for either.
    if (entry->flags & kEntryPaused) continue;
    if (entry->journal.CountSheets() >= 1) {
      std::rotate(entries_.begin(), it, it + 1);
      return entry;
    }
    *wait = true;
  }
  return nullptr;
}

std::vector<JobQueueEntry*> CJobQueue::Named(int n, const int* indices) const {
  std::vector<JobQueueEntry*> named;
  const int count = GetCount();
  if (n == -1) {
    for (const auto& entry : entries_) named.push_back(entry.get());
  } else if (n == 0) {
    if (count > 0) named.push_back(entries_.front().get());
  } else {
    for (int i = 0; i < n && indices != nullptr; ++i) {
      if (indices[i] < 0 || indices[i] >= count) continue;
      JobQueueEntry* entry = entries_[static_cast<std::size_t>(indices[i])].get();
      if (std::find(named.begin(), named.end(), entry) == named.end()) named.push_back(entry);
    }
  }
  return named;
}

void CJobQueue::RemoveEntry(JobQueueEntry* entry) {
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [entry](const std::unique_ptr<JobQueueEntry>& e) { return e.get() == entry; });
  if (it == entries_.end()) return;
  std::unique_ptr<JobQueueEntry> owned = std::move(*it);
  entries_.erase(it);
  // The journal goes last, so a later rescan cannot find a half-deleted job.
  if (!owned->keep_files) {
    SheetEndNotes(owned->journal.path()).Remove();
    owned->journal.DeleteJobFiles();
  }
  if (owned->keep_files && !FirstWantOfMemory(owned->journal.path())) return;
  if (const std::string line = EndLine(*owned); !line.empty())
    host_.Report(owned->journal.path() + ": " + line +
                 (owned->keep_files ? "; its files are kept for the next start" : "; its files were deleted"));
}

// The rescan finds a journal kept for want of memory again, and memory may
// run short again at every tick: the journal's line is said once a run.
bool CJobQueue::FirstWantOfMemory(const std::string& path) {
  if (std::find(short_of_memory_.begin(), short_of_memory_.end(), path) != short_of_memory_.end()) return false;
  short_of_memory_.push_back(path);
  return true;
}

std::string CJobQueue::EndLine(JobQueueEntry& entry) {
  if (entry.unprinted_reason.empty()) return {};
  if (entry.journal_deleted_while_running) {
    const SheetDelivery delivery = controller_.GetSheetDelivery();
    // The spooler holds the whole document and prints it as any other.
    if (delivery.whole) return {};
    if (delivery.sheets > 0)
      return "job stopped after " + std::to_string(delivery.sheets) + (delivery.sheets == 1 ? " sheet" : " sheets") +
             " went to the port: " + entry.unprinted_reason;
  }
  // A job the controller stopped part-way: its spooler document, cancelled,
  // got as far as the port had taken of it.
  const int sent = entry.sheets_at_port;
  if (sent == 1)
    return "job cancelled after 1 sheet went to the port (possibly cut at its end): " + entry.unprinted_reason;
  if (sent > 1)
    return "job cancelled after " + std::to_string(sent) +
           " sheets went to the port (the last possibly cut at its end): " + entry.unprinted_reason;
  return "job removed unprinted: " + entry.unprinted_reason;
}

std::string CJobQueue::RemovalReason(DWORD code, JobQueueEntry& entry) {
  switch (code) {
    case kRemoveFinished: return {};
    case kRemoveByUser: return "cancelled by the user";
    case kRemoveSpoolAborted:
      return entry.journal.gone() ? "its journal was deleted" : "its spooling was aborted (EndDocument=Abort)";
    case kRemoveCannotStart: return "it could not be started";
    case kRemoveNoMemory:
    case kRemoveRescanFailed: return "out of memory";
    default: return "removed with code " + std::to_string(code);
  }
}

// Why the controller aborted a job, with the sheet the replay was on and
// its draw-command files as the journal names them.
std::string CJobQueue::AbortReason(const JobAbortNote& note, JobQueueEntry& entry) {
  std::string sheet = "a sheet";
  if (note.sheet >= 0) {
    sheet = "sheet " + std::to_string(note.sheet + 1);
    std::string files;
    const int count = entry.journal.CountDrawCommands(note.sheet);
    for (int i = 0; i < count; ++i) {
      const std::string file = entry.journal.GetDrawCommandPath(note.sheet, i);
      if (!file.empty()) files += (files.empty() ? "" : ", ") + file;
    }
    if (!files.empty()) sheet += " (" + files + ")";
  }
  switch (note.reason) {
    case 0: return "cancelled from the spooler or the progress window";
    case 1: return RemovalReason(note.code, entry);
    case 2:
      if (note.code == kAbortPreviewCancelled) return "cancelled in the preview";
      if (note.code == kAbortNoMemory) return "out of memory while replaying " + sheet;
      if (note.code == kAbortEngineFailed && note.output_error != 0)
        return "the replay engine could not open its output '" + note.output + "' for " + sheet + ": " +
               toolsupport::ErrorWords(note.output_error);
      if (note.code == kAbortEngineFailed)
        return "the replay engine failed on " + sheet + ": " + toolsupport::ReplayStatusWords(note.engine_status);
      if (note.engine_status != 0)
        return "the replay engine could not open " + sheet + ": " + toolsupport::ReplayStatusWords(note.engine_status);
      return "the files of " + sheet + " could not be read";
    case 3: return "its page data could not be sent to the port";
    default: return "aborted with code " + std::to_string(note.code);
  }
}

int CJobQueue::Remove(DWORD code, int n, const int* indices) {
  status_ = 0;
  if (entries_.empty()) return 0;
  try {
    for (JobQueueEntry* entry : Named(n, indices)) {
      // Out of memory stops the job but keeps its files: the next rescan queues it again.
      if (IsOutOfMemoryCode(code)) entry->keep_files = true;
      const bool first_reason = entry->unprinted_reason.empty();
      if (first_reason) entry->unprinted_reason = RemovalReason(code, *entry);
      if ((entry->flags & kEntryFinished) || !(entry->flags & kEntryRunning)) {
        RemoveEntry(entry);
      } else {
        if (first_reason && code == kRemoveSpoolAborted && entry->journal.gone())
          entry->journal_deleted_while_running = true;
        controller_.Abort(1, code);
        controller_.ClearPrinterError(0);
        controller_.Resume();
        entry->flags |= kEntryCancelRequested;
      }
    }
  } catch (const std::bad_alloc&) {
    status_ = kQueueNoMemory;
    return 0;
  }
  return 1;
}

void CJobQueue::TogglePauseOf(JobQueueEntry* entry) {
  if (entry->flags & kEntryCancelRequested) return;
  const bool running = (entry->flags & kEntryRunning) != 0;
  if (entry->flags & kEntryPaused) {
    if (running) {
      controller_.ClearPrinterError(0);
      controller_.Resume();
    }
    entry->flags &= ~static_cast<DWORD>(kEntryPaused | kEntryPrinterError);
  } else {
    if (running) controller_.Pause();
    entry->flags |= kEntryPaused;
  }
}

int CJobQueue::TogglePause(int n, const int* indices) {
  status_ = 0;
  if (entries_.empty()) return 0;
  try {
    for (JobQueueEntry* entry : Named(n, indices)) TogglePauseOf(entry);
  } catch (const std::bad_alloc&) {
    status_ = kQueueNoMemory;
    return 0;
  }
  return 1;
}

int CJobQueue::MarkPrinterError() {
  if (entries_.empty()) return 0;
  JobQueueEntry* head = entries_.front().get();
  if (!(head->flags & kEntryRunning) || (head->flags & (kEntryCancelRequested | kEntryPrinterError))) return 0;
  if (!(head->flags & kEntryPaused) && !controller_.Pause()) return 0;
  head->flags |= kEntryPaused | kEntryPrinterError;
  host_.Report(PrinterErrorWait(*head));
  return 1;
}

// The line for a job held by a printer error: which job waits, why, and the
// buttons of the queue window that end the wait.
std::string CJobQueue::PrinterErrorWait(JobQueueEntry& entry) {
  const PortErrorNote note = controller_.GetPortErrorNote();
  const std::string output = note.output.empty() ? port_ : note.output;
  std::string line = entry.journal.path() + ": the job waits: its page data could not be written to the port '" +
                     output + "'";
  if (!note.words.empty())
    line += ": " + note.words + (note.error != 0 ? " (error " + std::to_string(note.error) + ")" : std::string());
  else
    line += note.error != 0 ? ": " + toolsupport::ErrorWords(note.error) : std::string(": the spooler took none of it");
  const std::string window = host_.QueueWindowHandle();
  if (window.empty())
    return line + "; the queue window shows the printer error: its Restart button sends the job again, its Cancel "
                  "button removes it";
  return line + "; the queue window of the port is window " + window + " and shows the printer error: `uictl post " +
         window + " WM_COMMAND " + std::to_string(kRestartButton) + "` (Restart) sends the job again once the port " +
         "is mended, `uictl post " + window + " WM_COMMAND " + std::to_string(kCancelButton) + "` (Cancel) removes it";
}

int CJobQueue::RestartCurrent() {
  if (entries_.empty()) return 0;
  JobQueueEntry* head = entries_.front().get();
  if (!(head->flags & kEntryRunning) || (head->flags & kEntryCancelRequested)) return 0;
  if (!controller_.CanRestart()) return 0;
  if (!controller_.ClearPrinterError(1) && !controller_.Restart()) return 0;
  controller_.Resume();
  head->flags &= ~static_cast<DWORD>(kEntryPaused | kEntryPrinterError);
  head->flags |= kEntryRestarted;
  return 1;
}

}  // namespace jobkeep
