// The dispatcher tick and the job-control mailbox.
#include <new>
#include <vector>

#include "queue/job_queue.h"

namespace jobkeep {

namespace {

enum MailboxCommand : int { kMailboxCancel = 1, kMailboxRestart = 2, kMailboxPause = 3, kMailboxResume = 4 };

}  // namespace

int CJobQueue::PollMailbox() {
  int command = 0;
  int index = 0;
  if (!host_.ReadMailbox(&command, &index)) return 0;
  try {
    return RunMailboxCommand(command, index);
  } catch (const std::bad_alloc&) {
    status_ = kQueueNoMemory;
    return 0;
  }
}

int CJobQueue::RunMailboxCommand(int command, int index) {
  const bool all = index == -1;
  const bool exists = index >= 0 && index < GetCount();
  switch (command) {
    case kMailboxCancel:
      return all ? Remove(kRemoveByUser, -1, nullptr) : Remove(kRemoveByUser, 1, &index);
    case kMailboxRestart:
      return RestartCurrent();
    case kMailboxPause:
    case kMailboxResume: {
      // Pause takes entries that are neither paused nor being cancelled;
      // resume takes paused ones.
      const auto qualifies = [command](const JobQueueEntry& entry) {
        if (command == kMailboxResume) return (entry.flags & kEntryPaused) != 0;
        return (entry.flags & (kEntryPaused | kEntryCancelRequested)) == 0;
      };
      std::vector<int> rows;
      for (int row = 0; row < GetCount(); ++row) {
        if ((all || row == index) && qualifies(*entries_[static_cast<std::size_t>(row)])) rows.push_back(row);
      }
      if (!all && !exists) return 0;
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
  if (controller_.IsFinished()) {
    result |= kRedrawList;
    head->flags |= kEntryFinished;
    Remove(kRemoveFinished, 0, nullptr);
  }
  return result;
}

void CJobQueue::StartNext(DWORD* result) {
  bool wait = false;
  JobQueueEntry* next = NextJob(&wait);
  if (wait) *result |= kTickAtOnce;
  if (next == nullptr) return;
  // NextJob has moved the entry to the front.
  const std::string path = next->journal.path();
  if (controller_.StartJob(path.c_str())) {
    next->flags |= kEntryRunning;
  } else {
    Remove(kRemoveCannotStart, 0, nullptr);
  }
  *result |= kRedrawList;
}

DWORD CJobQueue::OnTimer() {
  DWORD result = 0;
  try {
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
      if (entry->journal.EndDocumentIs("Abort")) {
        result |= kRedrawList;
        for (int row = 0; row < GetCount(); ++row) {
          if (entries_[static_cast<std::size_t>(row)].get() != entry) continue;
          Remove(kRemoveSpoolAborted, 1, &row);
          break;
        }
      }
    }

    const int before = GetCount();
    const int found = Rescan();
    if (status_ != 0) {
      result |= kRedrawList;
      Remove(kRemoveRescanFailed, -1, nullptr);
    }
    if (found != before) result |= kRedrawList;
    if (found == 0) {
      host_.ReleaseMutexes();
      controller_.StartJob(nullptr);
      return kQueueEmpty;
    }

    if (entries_.front()->flags & kEntryRunning) result |= FollowRunning();
    StartNext(&result);
    if (PollMailbox()) result |= kRedrawList;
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
