// The queue's list operations: rescan and insertion in spool-time order,
// the choice of the next job, removal, pause, printer error and restart.
#include "queue/job_queue.h"

#include <algorithm>
#include <new>

#include "platform/files.h"
#include "journal/find_scope.h"
#include "platform/find_files.h"

namespace jobkeep {

namespace {

bool IsOutOfMemoryCode(DWORD code) { return code == kRemoveNoMemory || code == kRemoveRescanFailed; }

}  // namespace

CJobQueue::CJobQueue(CJournal* reference, QueueController& controller, QueueHost& host)
    : reference_(reference), controller_(controller), host_(host) {}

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
  WIN32_FIND_DATAA data{};
  FindScope find(reference_->GetSearchMask(), &data);
  if (!find.found()) return 0;
  do {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) AddJournal(data.cFileName);
  } while (status_ == 0 && FindNextFileA(find.get(), &data));
  return status_ != 0 ? 0 : GetCount();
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
    if (journal.status() != kJournalOk || !journal.HasSheet()) return;
    if (!journal.IsSamePort(reference_)) {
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
  if (!owned->keep_files) owned->journal.DeleteJobFiles();
}

int CJobQueue::Remove(DWORD code, int n, const int* indices) {
  status_ = 0;
  if (entries_.empty()) return 0;
  try {
    for (JobQueueEntry* entry : Named(n, indices)) {
      // Out of memory stops the job but keeps its files: the next rescan queues it again.
      if (IsOutOfMemoryCode(code)) entry->keep_files = true;
      if ((entry->flags & kEntryFinished) || !(entry->flags & kEntryRunning)) {
        RemoveEntry(entry);
      } else {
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
  return 1;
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
