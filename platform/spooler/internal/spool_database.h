// The spool database: one SQLite file in the machine root's state folder that
// every process of the root shares. It holds the jobs (their documents, state
// and progress) and the page ends of each job; printers and ports are in the
// registry (printer_store.h). Rows are the truth that other
// processes read; the bytes of a job live in its spool file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/internal/change_counter.h"
#include "platform/internal/sqlite_statement.h"
#include "platform/spooler/spooler.h"
#include "platform/win_types.h"

struct sqlite3;

namespace platform::spool {

struct JobRow {
  DWORD id = 0;
  std::string printer;
  std::string document;
  std::string datatype;
  // Where the bytes go: "port:<name>" (looked up when the port is opened) or "file:<host path>".
  std::string output;
  std::string user;
  std::string machine;
  std::int64_t submitted_ms = 0;  // milliseconds since 1970, UTC
  bool complete = false;          // the writer ended the document; the spool file is whole
  bool direct = false;            // written straight to the port, without a spool file
  bool paused = false;
  bool deleting = false;
  bool printer_removed = false;   // marked for deletion because its printer was removed
  DWORD error = 0;                // last port failure, 0 when none
  std::string error_text;
  bool abandoned = false;         // the writer ended before the document was complete
  std::int64_t abandoned_ms = 0;
  DWORD restarts = 0;             // bumped by every restart, so a despooler starts over
  std::int64_t bytes_total = 0;   // bytes spooled so far (all of them once complete)
  std::int64_t bytes_printed = 0; // bytes that reached the port
  DWORD pages_total = 0;          // pages the writer ended
  DWORD pages_printed = 0;        // of those, pages whose last byte reached the port
  // The current attempt opened the port, so bytes may have reached it; a job
  // taken over from a process that died is then sent again from its start.
  bool port_opened = false;
  // Where this job's bytes begin in a port file that collects job after job,
  // recorded before the first byte is written; -1 when not begun.
  std::int64_t port_start = -1;
  // That attempt marked the port file (attempt_owner.h); attempts of builds
  // before marks left this at its default, false.
  bool port_marked = false;
  // Tries of a network port that failed in a row, and when (milliseconds since
  // 1970) the job in error is tried again on its own; 0: only by a restart.
  DWORD tries = 0;
  std::int64_t retry_ms = 0;
  // What the job waits for before it can use its port (another job, a busy
  // device, a program that holds the port file locked); shown as its status
  // while it is not in error, emptied once it holds the port.
  std::string wait_text;
};

// The database of the current machine root, opened on first use for the
// process (a new connection when the root changes, for tests, and when the
// file at its path is no longer the one opened: replaced or removed). The list of
// all jobs and the job counts are kept between calls while no process has
// written (a change counter beside the database, "spool.db-changes").
class SpoolDatabase {
 public:
  static SpoolDatabase& Get();

  // Each returns false (or nothing) when the database cannot be used; then
  // LastFailure tells why.
  std::optional<DWORD> InsertJob(const JobRow& row);
  std::optional<JobRow> FindJob(DWORD id);
  // Whether the job has a row; nothing when the database cannot be read.
  std::optional<bool> HasJob(DWORD id);
  std::vector<JobRow> ListJobs(const std::string& printer);  // in job order
  std::vector<JobRow> ListAllJobs();
  // Removes a row without keeping an ending: for a job whose id was never given out.
  bool DeleteJob(DWORD id);
  // Removes a job's row and keeps how it ended, in one transaction; false
  // when the row was already gone (whoever removed it kept its ending).
  bool EndJob(DWORD id, const JobEnding& ending);
  // How a job that left the queue ended; the ending is dropped as it is
  // taken. Nothing when none is kept. Endings nobody takes go after an hour,
  // and beyond the newest 1000.
  std::optional<JobEnding> TakeJobEnding(DWORD id);
  // Makes the next job id greater than id (a spool file of a lost database holds it).
  bool SkipJobIdsTo(DWORD id);

  bool SetPaused(DWORD id, bool paused);
  bool SetDeleting(DWORD id);
  bool SetError(DWORD id, DWORD error, const std::string& text);
  // A failed try of a port that is tried again on its own: the error, one more
  // try, and when the next one is due.
  bool SetFailedTry(DWORD id, DWORD error, const std::string& text, std::int64_t retry_ms);
  bool Restart(DWORD id);  // clears the error, printed counts back to 0, restarts + 1, a new attempt
  // Restart of a job in error whose next try is due, keeping its count of
  // failed tries; false when the job was restarted or changed meanwhile.
  bool Retry(DWORD id, DWORD restarts);
  // Marks a job whose writer ended early; bytes_spooled is what its spool file held.
  bool MarkAbandoned(DWORD id, std::int64_t now_ms, std::int64_t bytes_spooled = 0);
  // A job taken over from an owner that died: when that owner had opened the
  // port, printed count back to 0 and restarts + 1 (its start in a port file
  // kept).
  bool TakeOver(DWORD id);
  // A job that an error holds, taken from an owner that died: restarts + 1 so
  // that owner's attempt records nothing more, its printed count kept (what
  // reached the port stays shown until a restart or a cancel).
  bool ReleaseHeldByError(DWORD id);
  // Records, before the first byte goes out, that this attempt opened the port,
  // where the job begins in a collecting port file and whether it marked the
  // file; false when it could not be recorded or the job was restarted meanwhile.
  bool BeginAttempt(DWORD id, DWORD restarts, std::int64_t port_start, bool port_marked);
  // Records what the job waits for before it can use its port ("" for nothing).
  bool SetWaitText(DWORD id, const std::string& text);
  // Records that the network printer's system acknowledged every byte and the
  // end of attempt `restarts` of the job: it has the job, which must never be
  // sent again, also when the process that sent it dies before the printer
  // closes the connection.
  bool SetEndAcknowledged(DWORD id, DWORD restarts);
  // Whether the job's current attempt reached the printer so, and did not fail since.
  bool EndAcknowledged(DWORD id);
  bool SetSpooled(DWORD id, std::int64_t bytes_total, bool complete);
  // Printed bytes as the port took them; pages printed follow from the page ends.
  bool SetPrinted(DWORD id, DWORD restarts, std::int64_t bytes_printed);
  // Progress of a despooler: bytes spooled so far and bytes printed.
  bool SetProgress(DWORD id, DWORD restarts, std::int64_t bytes_total, std::int64_t bytes_printed);
  bool AddPageEnd(DWORD id, DWORD page, std::int64_t end_offset);
  // Marks every job of a printer for deletion (purge, or the printer removed).
  bool SetDeletingForPrinter(const std::string& printer, bool printer_removed = false);
  int CountJobs(const std::string& printer);

  // Why the last call of this thread could not read or write the database
  // (ERROR_DISK_FULL, ERROR_FILE_CORRUPT for a file that is no database, ...);
  // ERROR_SUCCESS when it could, also when it found no row or changed none.
  static DWORD LastFailure();

  // The jobs of a printer in the spool database of another machine root, read only; nothing when it cannot be read.
  static std::optional<std::vector<JobRow>> ListJobsOfRoot(const std::filesystem::path& root, const std::string& printer);

  SpoolDatabase(const SpoolDatabase&) = delete;
  SpoolDatabase& operator=(const SpoolDatabase&) = delete;

 private:
  SpoolDatabase() = default;
  bool Open();
  // Whether the file at opened_path_ is still the one the connection has open.
  bool OpenedFileIsAtPath() const;
  // Whether answers read now may be kept; drops the kept ones when another
  // write came since they were read.
  bool Keeping();
  std::filesystem::path opened_path_;
  std::uint64_t opened_generation_ = 0;  // the machine root's generation opened_path_ belongs to
  std::uint64_t opened_device_ = 0;      // of the file the connection has open
  std::uint64_t opened_inode_ = 0;
  sqlite3* db_ = nullptr;
  StatementCache statements_;  // of db_
  std::unique_ptr<internal::ChangeCounter> changes_;  // of db_
  std::uint64_t kept_under_ = 1;                      // counter value the kept answers belong to
  std::optional<std::vector<JobRow>> kept_all_jobs_;
  std::unordered_map<std::string, int> kept_counts_;  // by printer name as asked
};

// Host path of a job's spool file.
std::filesystem::path SpoolFilePath(DWORD id);
std::int64_t NowMilliseconds();

}  // namespace platform::spool
