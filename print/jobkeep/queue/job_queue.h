// CJobQueue: the ordered list of the journals that wait for, or are printed
// on, the program's port, and its dispatcher. A timer of the queue window
// calls OnTimer; each tick follows the running job, rescans the spool folder,
// starts the next job and applies the job-control mailbox. The window's
// buttons call the same operations, and the row providers give its texts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "journal/journal.h"
#include "queue/queue_controller.h"
#include "queue/queue_host.h"

namespace jobkeep {

enum JobQueueEntryFlags : DWORD {
  kEntryRunning = 0x01,
  kEntryCancelRequested = 0x02,
  kEntryFinished = 0x04,
  kEntryPaused = 0x10,
  kEntryRestarted = 0x20,
  kEntryPrinterError = 0x40,
};

// Dispatcher result bits.
enum DispatcherResult : DWORD {
  kRedrawList = 0x1,
  kTickAtOnce = 0x10,
  kQueueEmpty = 0x10000000,
};

// Codes given to Remove.
enum RemoveCode : DWORD {
  kRemoveFinished = 0,
  kRemoveByUser = 1,
  kRemoveSpoolAborted = 0x8001,
  kRemoveNoMemory = 0x8000,
  kRemoveRescanFailed = 0x80000000,
  kRemoveCannotStart = 0xFFFFFFFF,
};

inline constexpr int kQueueNoMemory = 0x8000;

struct JobQueueEntry {
  explicit JobQueueEntry(const std::string& path) : journal(path) {}
  DWORD flags = 0;
  DWORD pages_done = 0;
  DWORD pages_total = 0;
  unsigned journal_reads = 0;  // the journal's whole reads when last looked at: its size changed
  // Out of memory stops the job but keeps its files for the next rescan.
  bool keep_files = false;
  // Why the job leaves the queue unprinted, once known; empty while it may
  // still print whole.
  std::string unprinted_reason;
  // The job controller aborted the job itself (a bad sheet, say): its line
  // says how many sheets went to the port before.
  bool aborted_by_controller = false;
  // Sheets of which the job sent bytes to the spooler; read when it finished.
  int sheets_at_port = 0;
  // Its journal was deleted while it ran: what the spooler already holds of
  // it decides the words when it leaves.
  bool journal_deleted_while_running = false;
  // The spooler's error of its document was said and has not cleared since.
  bool spooler_error_said = false;
  // Tells this job apart from any later one, even one built at the same address.
  std::uint64_t serial = 0;
  CJournal journal;
};

class CJobQueue {
 public:
  // `reference` is the command-line journal; it, the controller and the host
  // are not owned. The queue's port, spool path and search mask are read from
  // it once, here (or the port given is taken, as the start-up read it): the
  // journal goes when its job ends or is deleted, and the queue goes on
  // serving its port and folder.
  CJobQueue(CJournal* reference, QueueController& controller, QueueHost& host);
  CJobQueue(CJournal* reference, std::string_view output_name, QueueController& controller, QueueHost& host);
  virtual ~CJobQueue();
  CJobQueue(const CJobQueue&) = delete;
  CJobQueue& operator=(const CJobQueue&) = delete;

  int status() const { return status_; }

  // Adds every journal of the search mask; the number of entries, 0 when no
  // file was found or the status became non-zero.
  int Rescan();
  void AddJournal(const char* name);
  // The entry to start, nullptr for none; `wait` is set when an entry is
  // still waiting for its first complete sheet.
  JobQueueEntry* NextJob(bool* wait);
  bool IsPrinterPaused();
  // n = -1 every entry, 0 entry 0, else the n indices of `indices`.
  int Remove(DWORD code, int n, const int* indices);
  int TogglePause(int n, const int* indices);
  int MarkPrinterError();
  int RestartCurrent();
  // Takes the mailbox and applies its command to the rows as they stand now.
  int PollMailbox();
  DWORD OnTimer();

  // Row providers; empty (or 0) for a row that does not exist.
  int GetCount() const { return static_cast<int>(entries_.size()); }
  std::string GetDocumentName(int row);
  std::string GetPaperText(int row);
  std::string GetStatusText(int row);
  std::string GetProgressText(int row);
  std::string GetStartedAt(int row);
  int GetIconId(int row);
  // What the window shows of a row, from one look at its journal.
  struct RowTexts {
    std::string name, paper, status, progress, started_at;
    int icon = 0;
  };
  RowTexts GetRowTexts(int row);

  // The entry of a row, for the window and tests.
  const JobQueueEntry* Entry(int row) const;

 protected:
  // Builds the journal model of a found file (a seam for out-of-memory tests).
  virtual std::unique_ptr<JobQueueEntry> NewEntry(const std::string& path);

 private:
  void Insert(std::unique_ptr<JobQueueEntry> entry);
  // Adds the command-line journal to without_sheet_ when it has no sheet and
  // the rescan did not list it there.
  void NoteReferenceWithoutSheet();
  // The entries named by (n, indices), each once, in queue order.
  std::vector<JobQueueEntry*> Named(int n, const int* indices) const;
  void RemoveEntry(JobQueueEntry* entry);
  // Whether the journal's want of memory is met for the first time this run;
  // it is remembered from now on.
  bool FirstWantOfMemory(const std::string& path);
  // Why a job removed with `code` leaves unprinted; empty for a finished job.
  std::string RemovalReason(DWORD code, JobQueueEntry& entry);
  std::string AbortReason(const JobAbortNote& note, JobQueueEntry& entry);
  std::string PrinterErrorWait(JobQueueEntry& entry);
  // The line on standard error for a job that leaves unprinted, or for as
  // much of it as the spooler holds; empty when there is nothing to say.
  std::string EndLine(JobQueueEntry& entry);
  // Says once that the spooler holds the job's document in error, again only
  // after the error has cleared (a restart) and come back.
  void FollowSpoolerError(JobQueueEntry& entry);
  void TogglePauseOf(JobQueueEntry* entry);
  DWORD FollowRunning();
  void StartNext(DWORD* result);
  // A row as a command posted against the list saw it.
  struct ListedRow {
    std::uint64_t serial;
    bool running;
  };
  std::vector<ListedRow> ListedRows() const;
  // The row now of the job listed at `row`; -1 when it has left the queue.
  int RowNowOf(const std::vector<ListedRow>& listed, int row) const;
  int PollMailbox(const std::vector<ListedRow>& listed);
  int RunMailboxCommand(int command, int index, const std::vector<ListedRow>& listed);

  CJournal* reference_;
  std::string port_;         // the reference's output name without its ":"
  std::string search_mask_;  // the reference's spool folder and journal names
  QueueController& controller_;
  QueueHost& host_;
  int status_ = 0;
  std::vector<std::unique_ptr<JobQueueEntry>> entries_;
  std::vector<std::string> skipped_paths_;
  // Journals whose jobs stopped for want of memory this run, their line said.
  std::vector<std::string> short_of_memory_;
  // Journals the last rescan left because they have no sheet yet.
  std::vector<std::string> without_sheet_;
  std::uint64_t last_serial_ = 0;
};

}  // namespace jobkeep
