// The texts and icons of the queue window's rows.
#include <algorithm>
#include <string>

#include "journal/journal_keys.h"
#include "queue/job_queue.h"

namespace jobkeep {

namespace {

// String resource ids that the row providers pass to the host's LoadText, so the wording itself
// stays out of this code.
enum RowString : UINT {
  kTextPrinting = 30115,
  kTextDeleting = 30117,
  kTextProcessing = 30118,
  kTextPause = 30119,
  kTextRestarted = 30121,
  kTextPrinterError = 30122,
  kTextPagesFormat = 30123,
};

// Values GetIconId hands back for an existing row; it returns 0, which is none of these, when the
// row does not exist.
enum RowIcon : int {
  kIconPrinting = 30000,
  kIconPaused = 30001,
  kIconWaiting = 30002,
  kIconPrinterError = 30003,
};

// Puts the numbers in place of the format's "%d" marks, in order; "%%" is a
// percent sign. The format is a resource string, so nothing else in it is
// taken as a conversion.
std::string FormatPages(const std::string& format, DWORD done, DWORD total) {
  const DWORD numbers[] = {done, total};
  std::size_t next = 0;
  std::string text;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size()) {
      // The bound on next keeps a format with a third "%d" from reading past the two numbers; that
      // mark is copied as it stands. With 3 done of 12, "%d/%d" becomes "3/12".
      if (format[i + 1] == 'd' && next < 2) {
        text += std::to_string(static_cast<int>(numbers[next++]));
        ++i;
        continue;
      }
      if (format[i + 1] == '%') {
        text += '%';
        ++i;
        continue;
      }
    }
    text += format[i];
  }
  return text;
}

}  // namespace

std::string CJobQueue::GetDocumentName(int row) {
  if (row < 0 || row >= GetCount()) return {};
  const char* name = entries_[static_cast<std::size_t>(row)]->journal.Lookup(kKeyDocumentName, true);
  // A std::string must not be built from a null pointer, so a failed lookup becomes an empty text.
  return name != nullptr ? name : "";
}

std::string CJobQueue::GetPaperText(int row) {
  if (row < 0 || row >= GetCount()) return {};
  CJournal& journal = entries_[static_cast<std::size_t>(row)]->journal;
  std::string text = journal.GetPaperString(4);
  text += ' ';
  text += journal.GetPaperString(3);
  return text;
}

std::string CJobQueue::GetStatusText(int row) {
  if (row < 0 || row >= GetCount()) return {};
  const DWORD flags = entries_[static_cast<std::size_t>(row)]->flags;
  // Each set flag replaces the text before it.
  UINT id = kTextProcessing;
  // The order of the tests is the priority, the last match winning: flags 0x13 (running, cancel
  // requested, paused) pass through printing and pause and end as deleting.
  if (flags & kEntryRunning) id = kTextPrinting;
  if (flags & kEntryRestarted) id = kTextRestarted;
  if (flags & kEntryPaused) id = kTextPause;
  if (flags & kEntryPrinterError) id = kTextPrinterError;
  if (flags & kEntryCancelRequested) id = kTextDeleting;
  return host_.LoadText(id);
}

int CJobQueue::GetIconId(int row) {
  if (row < 0 || row >= GetCount()) return 0;
  const DWORD flags = entries_[static_cast<std::size_t>(row)]->flags;
  // Here the first match wins. A cancel request has no icon of its own, so flags 0x03 show the
  // deleting text beside the printing icon.
  if (flags & kEntryPrinterError) return kIconPrinterError;
  if (flags & kEntryPaused) return kIconPaused;
  if (flags & kEntryRunning) return kIconPrinting;
  return kIconWaiting;
}

std::string CJobQueue::GetProgressText(int row) {
  if (row < 0 || row >= GetCount()) return {};
  JobQueueEntry& entry = *entries_[static_cast<std::size_t>(row)];
  DWORD total = 0;
  if (entry.flags & kEntryRunning) {
    // The counts are stored in the entry as well as shown. FollowRunning compares the controller's
    // next counts with these fields, so a change already fetched here does not by itself ask for
    // another redraw.
    entry.pages_done = controller_.GetPagesDone();
    entry.pages_total = controller_.GetPagesTotal();
    total = entry.pages_total;
  } else {
    // Without a running job the controller's counts would belong to another entry or to none, so
    // the total is estimated from the journal.
    total = entry.journal.EstimatePages();
  }
  // The total shown is never below the pages done: 5 done against a total of 3 reads as 5 of 5.
  return FormatPages(host_.LoadText(kTextPagesFormat), entry.pages_done, std::max(total, entry.pages_done));
}

std::string CJobQueue::GetStartedAt(int row) {
  if (row < 0 || row >= GetCount()) return {};
  const char* text = entries_[static_cast<std::size_t>(row)]->journal.FormatSpoolTime(kKeySpoolStartTime);
  return text != nullptr ? text : "";
}

CJobQueue::RowTexts CJobQueue::GetRowTexts(int row) {
  RowTexts texts;
  if (row < 0 || row >= GetCount()) return texts;
  // Stays in scope until the return, so that all the texts below are taken during the same look at
  // the journal.
  JournalLook look(entries_[static_cast<std::size_t>(row)]->journal);
  texts.name = GetDocumentName(row);
  texts.paper = GetPaperText(row);
  texts.status = GetStatusText(row);
  texts.progress = GetProgressText(row);
  texts.started_at = GetStartedAt(row);
  texts.icon = GetIconId(row);
  return texts;
}

}  // namespace jobkeep
