// The dispatcher tick and the job-control mailbox.
#include <new>
#include <vector>

#include "queue/job_queue.h"

namespace jobkeep {

namespace {

enum MailboxCommand : int { kMailboxCancel = 1, kMailboxRestart = 2, kMailboxPause = 3, kMailboxResume = 4 };

// The host's hand-over mutex, held until End or the end of the scope.
class HandOverScope {
 public:
  explicit HandOverScope(QueueHost& host) : host_(host) { host_.HoldHandOver(); }
  ~HandOverScope() { End(); }
  HandOverScope(const HandOverScope&) = delete;
  HandOverScope& operator=(const HandOverScope&) = delete;
  void End() {
    if (held_) host_.EndHandOver();
    held_ = false;
  }

 private:
  QueueHost& host_;
  bool held_ = true;
};

}  // namespace

std::vector<CJobQueue::ListedRow> CJobQueue::ListedRows() const {
  std::vector<ListedRow> rows;
  rows.reserve(entries_.size());
  for (const auto& entry : entries_) rows.push_back({entry->serial, (entry->flags & kEntryRunning) != 0});
  return rows;
}

int CJobQueue::RowNowOf(const std::vector<ListedRow>& listed, int row) const {
  if (row < 0 || row >= static_cast<int>(listed.size())) return -1;
  for (int now = 0; now < GetCount(); ++now) {
    if (entries_[static_cast<std::size_t>(now)]->serial == listed[static_cast<std::size_t>(row)].serial) return now;
  }
  return -1;
}

int CJobQueue::PollMailbox() { return PollMailbox(ListedRows()); }

int CJobQueue::PollMailbox(const std::vector<ListedRow>& listed) {
  int command = 0;
  int index = 0;
  if (!host_.ReadMailbox(&command, &index)) return 0;
  try {
    return RunMailboxCommand(command, index, listed);
  } catch (const std::bad_alloc&) {
    status_ = kQueueNoMemory;
    return 0;
  }
}

// The mailbox carries no job, only a row: the rows are taken as `listed`
// showed them, so a job that has left since is acted on by nothing and a job
// that took its row is never reached.
int CJobQueue::RunMailboxCommand(int command, int index, const std::vector<ListedRow>& listed) {
  const bool all = index == -1;
  std::vector<int> rows;
  for (int row = 0; row < static_cast<int>(listed.size()); ++row) {
    if (!all && row != index) continue;
    const int now = RowNowOf(listed, row);
    if (now >= 0) rows.push_back(now);
  }
  switch (command) {
    case kMailboxCancel:
      return rows.empty() ? 0 : Remove(kRemoveByUser, static_cast<int>(rows.size()), rows.data());
    case kMailboxRestart:
      // The first job, when it was running then and still is.
      if (listed.empty() || !listed.front().running || RowNowOf(listed, 0) != 0) return 0;
      return RestartCurrent();
    case kMailboxPause:
    case kMailboxResume: {
      // Pause takes entries that are neither paused nor being cancelled;
      // resume takes paused ones.
      const auto qualifies = [command](const JobQueueEntry& entry) {
        if (command == kMailboxResume) return (entry.flags & kEntryPaused) != 0;
        return (entry.flags & (kEntryPaused | kEntryCancelRequested)) == 0;
      };
      std::erase_if(rows, [&](int row) { return !qualifies(*entries_[static_cast<std::size_t>(row)]); });
      if (rows.empty()) return 0;
      return TogglePause(static_cast<int>(rows.size()), rows.data());
    }
    default:
      return 0;
  }
}

DWORD CJobQueue::FollowRunning() {
  DWORD result = 0;
  JobQueueEntry* head = entries_.front().get();
  const DWORD flags = controller_.GetFlags();
  if (!(flags & kControllerReprintPending) && (head->flags & kEntryRestarted)) {
    head->flags &= ~static_cast<DWORD>(kEntryRestarted);
    result |= kRedrawList;
  }
  if ((flags & kControllerAborting) && !(head->flags & kEntryCancelRequested)) {
    result |= kRedrawList;
    // The controller aborted the job itself: why is said when it leaves, and
    // how far it got, unless the spooler's document was cancelled (whose
    // sheets the spooler may never have sent to the port).
    if (head->unprinted_reason.empty()) {
      const JobAbortNote note = controller_.GetAbortNote();
      head->unprinted_reason = AbortReason(note, *head);
      head->aborted_by_controller = note.reason != 0;
    }
    Remove(kRemoveFinished, 0, nullptr);
  }
  if (((flags & kControllerPaused) != 0) != ((head->flags & kEntryPaused) != 0)) {
    result |= kRedrawList;
    TogglePause(0, nullptr);
  }
  const DWORD done = controller_.GetPagesDone();
  const DWORD total = controller_.GetPagesTotal();
  if (done != head->pages_done || total != head->pages_total) result |= kRedrawList;
  head->pages_done = done;
  head->pages_total = total;
  // A person at a shell is told as soon as the spooler holds the document in
  // error (its port file's disk is full, say), while this program still
  // writes it; a printer error of the program's own is said by its own line.
  if (!(head->flags & (kEntryCancelRequested | kEntryPrinterError))) FollowSpoolerError(*head);
  if (controller_.IsFinished()) {
    result |= kRedrawList;
    // Printed as far as this program goes; the spooler may hold its document
    // in error all the same.
    if (!(head->flags & kEntryCancelRequested)) FollowSpoolerError(*head);
    // Once every worker is done: what the output sent before it stopped.
    if (head->aborted_by_controller) head->sheets_at_port = controller_.GetSheetsSent();
    head->flags |= kEntryFinished;
    Remove(kRemoveFinished, 0, nullptr);
  }
  return result;
}

void CJobQueue::FollowSpoolerError(JobQueueEntry& entry) {
  const std::string in_error = controller_.GetSpoolerJobError();
  if (in_error.empty()) {
    entry.spooler_error_said = false;
    return;
  }
  if (entry.spooler_error_said) return;
  entry.spooler_error_said = true;
  host_.Report(entry.journal.path() + ": " + in_error);
}

void CJobQueue::StartNext(DWORD* result) {
  bool wait = false;
  JobQueueEntry* next = NextJob(&wait);
  // A spool aborted before its job started is removed unprinted; NextJob has
  // moved it to the front, and the next one may start in its place.
  while (next != nullptr && next->journal.EndDocumentIs("Abort")) {
    *result |= kRedrawList;
    Remove(kRemoveSpoolAborted, 0, nullptr);
    next = NextJob(&wait);
  }
  if (wait) *result |= kTickAtOnce;
  if (next == nullptr) return;
  // NextJob has moved the entry to the front.
  const std::string path = next->journal.path();
  if (controller_.StartJob(path.c_str())) {
    next->flags |= kEntryRunning;
  } else {
    const std::string why = controller_.GetStartFailure();
    if (!why.empty() && next->unprinted_reason.empty()) next->unprinted_reason = "it could not be started: " + why;
    Remove(kRemoveCannotStart, 0, nullptr);
  }
  *result |= kRedrawList;
}

DWORD CJobQueue::OnTimer() {
  DWORD result = 0;
  try {
    // A command taken at this tick was posted against the rows as they stood
    // when the tick began; a job this tick ends, starts or finds must not
    // take a row over from another.
    const std::vector<ListedRow> listed = ListedRows();
    if (controller_.IsPrinterError() && MarkPrinterError()) result |= kRedrawList;

    // Every entry is looked at once, even when one before it leaves.
    std::vector<JobQueueEntry*> looked_at;
    for (const auto& entry : entries_) looked_at.push_back(entry.get());
    for (JobQueueEntry* entry : looked_at) {
      entry->journal.Parse();
      if (entry->journal.read_count() != entry->journal_reads) {
        entry->journal_reads = entry->journal.read_count();
        result |= kRedrawList;
      }
      // A journal deleted under its job withdraws the job as an aborted spool does.
      if (entry->journal.gone() || entry->journal.EndDocumentIs("Abort")) {
        result |= kRedrawList;
        for (int row = 0; row < GetCount(); ++row) {
          if (entries_[static_cast<std::size_t>(row)].get() != entry) continue;
          Remove(kRemoveSpoolAborted, 1, &row);
          break;
        }
      }
    }

    const int before = GetCount();
    // From the rescan until the mutexes are released, should this rescan
    // close the queue, a program started for a journal spooled meanwhile
    // waits before it tries the instance guard.
    HandOverScope hand_over(host_);
    const int found = Rescan();
    const bool rescan_failed = status_ != 0;
    if (rescan_failed) {
      result |= kRedrawList;
      Remove(kRemoveRescanFailed, -1, nullptr);
    }
    if (found != before) result |= kRedrawList;
    // A job still running when no journal is left (its own was deleted, so
    // it is being cancelled) is followed until its workers are done and its
    // files have gone; the queue closes at a later tick.
    const bool still_running = !rescan_failed && !entries_.empty() && (entries_.front()->flags & kEntryRunning);
    if (found == 0 && !still_running) {
      host_.ReleaseMutexes();
      hand_over.End();
      for (const std::string& journal : without_sheet_)
        host_.Report(journal + ": journal left unread: it has no complete sheet yet");
      controller_.StartJob(nullptr);
      return kQueueEmpty;
    }
    hand_over.End();

    if (!entries_.empty() && (entries_.front()->flags & kEntryRunning)) result |= FollowRunning();
    StartNext(&result);
    if (PollMailbox(listed)) result |= kRedrawList;
    controller_.FollowSpoolerJob();
    if (status_ == kQueueNoMemory) throw std::bad_alloc();
  } catch (const std::bad_alloc&) {
    status_ = kQueueNoMemory;
    Remove(kRemoveNoMemory, 0, nullptr);
    return kRedrawList;
  }
  return result;
}

}  // namespace jobkeep
