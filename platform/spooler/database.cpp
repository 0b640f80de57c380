/*
 * Keeps a machine root's print queue in one SQLite file that several processes may use at once. A
 * queue operation takes the lock, has Open confirm that the connection still belongs to the file
 * at the path, and then runs its statement. Writes to the jobs table are bracketed by a
 * ChangeCounter::Writing, and the lists and counts kept in memory are dropped when the counter has
 * moved. The restarts column numbers the attempts at a job, so that progress reported for an
 * earlier attempt does not overwrite that of the present one.
 */
#include "platform/spooler/internal/spool_database.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>

#include "platform/internal/sqlite_statement.h"
#include "platform/errors.h"
#include "platform/last_error.h"
#include "platform/machine_root.h"

namespace platform::spool {
namespace {

// Guards the connection, the cached statements and the kept answers. Open and Keeping do not take
// it themselves: their caller must hold it.
std::recursive_mutex g_lock;

// Endings that no program takes (nobody waited for the job) go after this
// long, and beyond this many; a waiting program takes its job's ending within
// a poll of the job leaving the queue.
constexpr std::int64_t kEndingKeptMs = 60 * 60 * 1000;
constexpr int kEndingsKept = 1000;

// Run at each opening, hence IF NOT EXISTS. AUTOINCREMENT keeps the id of a deleted job from being
// given out again, so an ending or a spool file cannot come to mean a later job. NOCASE makes
// printer names match whatever the case of their ASCII letters. wait_text and port_marked are not
// here: AddMissingColumns adds them to a new file too.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS jobs(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  printer TEXT NOT NULL COLLATE NOCASE,
  document TEXT NOT NULL DEFAULT '',
  datatype TEXT NOT NULL DEFAULT 'RAW',
  output TEXT NOT NULL DEFAULT '',
  user TEXT NOT NULL DEFAULT '',
  machine TEXT NOT NULL DEFAULT '',
  submitted_ms INTEGER NOT NULL DEFAULT 0,
  complete INTEGER NOT NULL DEFAULT 0,
  direct INTEGER NOT NULL DEFAULT 0,
  paused INTEGER NOT NULL DEFAULT 0,
  deleting INTEGER NOT NULL DEFAULT 0,  -- 1: cancelled; 2: its printer was removed
  error INTEGER NOT NULL DEFAULT 0,
  error_text TEXT NOT NULL DEFAULT '',
  abandoned INTEGER NOT NULL DEFAULT 0,
  abandoned_ms INTEGER NOT NULL DEFAULT 0,
  restarts INTEGER NOT NULL DEFAULT 0,
  bytes_total INTEGER NOT NULL DEFAULT 0,
  bytes_printed INTEGER NOT NULL DEFAULT 0,
  pages_total INTEGER NOT NULL DEFAULT 0,
  port_opened INTEGER NOT NULL DEFAULT 0,
  port_start INTEGER NOT NULL DEFAULT -1,
  tries INTEGER NOT NULL DEFAULT 0,
  retry_ms INTEGER NOT NULL DEFAULT 0,
  end_acknowledged INTEGER NOT NULL DEFAULT -1);
CREATE TABLE IF NOT EXISTS page_ends(
  job INTEGER NOT NULL REFERENCES jobs(id) ON DELETE CASCADE,
  page INTEGER NOT NULL,
  end_offset INTEGER NOT NULL,
  PRIMARY KEY(job, page));
-- How each job that left the queue ended, until the program waiting for it takes it.
CREATE TABLE IF NOT EXISTS job_endings(
  job INTEGER PRIMARY KEY,
  printed INTEGER NOT NULL,
  error INTEGER NOT NULL DEFAULT 0,
  reason TEXT NOT NULL DEFAULT '',
  bytes_printed INTEGER NOT NULL DEFAULT 0,
  ended_ms INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS job_endings_by_time ON job_endings(ended_ms);
)sql";

// ReadJob reads these by position, so both must change together. The subquery, column 20, counts
// the pages whose end has been printed: with pages ending at 100, 200 and 300 and 250 bytes
// printed it gives 2.
constexpr const char* kJobColumns =
    "id, printer, document, datatype, output, user, machine, submitted_ms, complete, direct, paused, deleting, "
    "error, error_text, abandoned, abandoned_ms, restarts, bytes_total, bytes_printed, pages_total, "
    "(SELECT count(*) FROM page_ends p WHERE p.job = jobs.id AND p.end_offset <= jobs.bytes_printed), "
    "port_opened, port_start, tries, retry_ms, wait_text, port_marked";

// Columns added after the first stored databases; an older file gets them with their defaults.
constexpr const char* kAddedColumns[][2] = {
    {"port_opened", "ALTER TABLE jobs ADD COLUMN port_opened INTEGER NOT NULL DEFAULT 0"},
    {"port_start", "ALTER TABLE jobs ADD COLUMN port_start INTEGER NOT NULL DEFAULT -1"},
    {"tries", "ALTER TABLE jobs ADD COLUMN tries INTEGER NOT NULL DEFAULT 0"},
    {"retry_ms", "ALTER TABLE jobs ADD COLUMN retry_ms INTEGER NOT NULL DEFAULT 0"},
    {"end_acknowledged", "ALTER TABLE jobs ADD COLUMN end_acknowledged INTEGER NOT NULL DEFAULT -1"},
    {"wait_text", "ALTER TABLE jobs ADD COLUMN wait_text TEXT NOT NULL DEFAULT ''"},
    {"port_marked", "ALTER TABLE jobs ADD COLUMN port_marked INTEGER NOT NULL DEFAULT 0"},
};

// Adds what the jobs table lacks, one column at a time. If one fails, those already added stay,
// and the next opening goes on with the rest.
bool AddMissingColumns(sqlite3* db) {
  std::vector<std::string> present;
  {
    // Column 1 of table_info is the column's name. The block ends this read before the table is
    // altered.
    Statement s(db, "PRAGMA table_info(jobs)");
    while (s.Row()) present.push_back(s.Text(1));
  }
  for (const auto& [name, sql] : kAddedColumns) {
    if (std::find(present.begin(), present.end(), name) != present.end()) continue;
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return false;
  }
  return true;
}

// The statement must stand on a row of a SELECT that starts with kJobColumns.
JobRow ReadJob(Statement& s) {
  JobRow r;
  r.id = static_cast<DWORD>(s.Int(0));
  r.printer = s.Text(1);
  r.document = s.Text(2);
  r.datatype = s.Text(3);
  r.output = s.Text(4);
  r.user = s.Text(5);
  r.machine = s.Text(6);
  r.submitted_ms = s.Int(7);
  r.complete = s.Int(8) != 0;
  r.direct = s.Int(9) != 0;
  r.paused = s.Int(10) != 0;
  // The one column fills two fields: 1 sets deleting alone, 2 sets printer_removed as well.
  r.deleting = s.Int(11) != 0;
  r.printer_removed = s.Int(11) == 2;
  r.error = static_cast<DWORD>(s.Int(12));
  r.error_text = s.Text(13);
  r.abandoned = s.Int(14) != 0;
  r.abandoned_ms = s.Int(15);
  r.restarts = static_cast<DWORD>(s.Int(16));
  r.bytes_total = s.Int(17);
  r.bytes_printed = s.Int(18);
  r.pages_total = static_cast<DWORD>(s.Int(19));
  r.pages_printed = static_cast<DWORD>(s.Int(20));
  r.port_opened = s.Int(21) != 0;
  r.port_start = s.Int(22);
  r.tries = static_cast<DWORD>(s.Int(23));
  r.retry_ms = s.Int(24);
  r.wait_text = s.Text(25);
  r.port_marked = s.Int(26) != 0;
  return r;
}

}  // namespace

// The object is made on first use and not destroyed, so it can still be used while other static
// objects are torn down at exit.
SpoolDatabase& SpoolDatabase::Get() {
  static auto* database = new SpoolDatabase();
  return *database;
}

// Job 42 gives 00000042.spl. An id of more than eight digits is written in full; the longest, ten
// digits, still fits the buffer.
std::filesystem::path SpoolFilePath(DWORD id) {
  char name[32];
  std::snprintf(name, sizeof name, "%08u.spl", id);
  return SpoolFolder() / name;
}

// Wall-clock time, since the stored times are compared by other processes and after a restart,
// where a steady clock would have no common start.
std::int64_t NowMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Compares device and inode, because a file put in place of the old one has the same name but
// another identity. A path with no file counts as not the same.
bool SpoolDatabase::OpenedFileIsAtPath() const {
  struct stat named {};
  return stat(opened_path_.c_str(), &named) == 0 && named.st_dev == opened_device_ && named.st_ino == opened_inode_;
}

// The low byte is the primary result code, so extended codes fall in with their family: 517
// (SQLITE_BUSY_SNAPSHOT) gives 5, SQLITE_BUSY. Results without a case of their own, such as I/O
// errors, use the system's errno where one was noted.
DWORD SpoolDatabase::LastFailure() {
  const StatementFailure& failure = last_statement_failure;
  switch (failure.result & 0xFF) {
    case SQLITE_OK: return ERROR_SUCCESS;
    case SQLITE_FULL: return ERROR_DISK_FULL;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT: return ERROR_FILE_CORRUPT;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return ERROR_BUSY;
    case SQLITE_NOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case SQLITE_READONLY:
    case SQLITE_PERM: return ERROR_ACCESS_DENIED;
    default: return failure.system_error != 0 ? ErrorFromErrno(failure.system_error) : ERROR_GEN_FAILURE;
  }
}

// Returns true with a usable connection in one of three ways: the root's generation and the file
// are unchanged; the generation moved but path and file are the same, so only the generation is
// noted; or the old connection is dropped and the path is opened anew. On false, LastFailure tells
// why.
bool SpoolDatabase::Open() {
  last_statement_failure = {};
  // The generation is read before the path: a root set in between only makes
  // the next call build the path again. The file at the path must still be the
  // one opened: a process that went on with a database that was replaced or
  // removed would give out the ids and spool files of the one at the path.
  const std::uint64_t generation = MachineRootGeneration();
  bool replaced = false;
  if (db_ && generation == opened_generation_) {
    if (OpenedFileIsAtPath()) return true;
    replaced = true;
  }
  auto path = StateFolder() / "spool.db";
  if (db_ && path == opened_path_) {
    // When replaced is already set, the check above has just failed and the file is not looked at
    // again.
    if (replaced || !OpenedFileIsAtPath()) {
      replaced = true;
      // A machine root whose state folder is gone is not made again here.
      std::error_code ec;
      // Without this return EnsureMachineRootLayout below would be reached. db_ stays set, so the
      // next call makes the same checks again.
      if (!std::filesystem::is_directory(path.parent_path(), ec)) {
        last_statement_failure = {SQLITE_CANTOPEN, ENOENT};
        return false;
      }
    } else {
      opened_generation_ = generation;
      return true;
    }
  }
  if (db_) {
    // Cached statements go first: sqlite3_close_v2 keeps a connection alive for as long as
    // statements prepared on it remain.
    statements_.Clear();
    // The write-ahead log beside the path belongs to the database there now:
    // closing the old connection must neither fold into it nor remove it.
    if (replaced) sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
  // The counter and the kept answers belong to the database just left and would otherwise answer
  // for the next one.
  changes_.reset();
  kept_under_ = 1;
  kept_all_jobs_.reset();
  kept_counts_.clear();
  if (!EnsureMachineRootLayout()) {
    last_statement_failure = {SQLITE_CANTOPEN, errno};
    return false;
  }
  sqlite3* db = nullptr;
  if (int result = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                                   nullptr);
      result != SQLITE_OK) {
    // SQLite usually hands back a connection even when opening fails: it carries the error, so it
    // is closed only after the error has been noted.
    NoteStatementResult(db, result);
    sqlite3_close_v2(db);
    return false;
  }
  // A statement that meets another process's lock tries for up to 10 seconds before it fails with
  // SQLITE_BUSY.
  sqlite3_busy_timeout(db, 10000);
  // WAL lets readers in other processes go on while a despooler records progress.
  sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;", nullptr, nullptr,
               nullptr);
  if (int result = sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr); result != SQLITE_OK || !AddMissingColumns(db)) {
    // When only AddMissingColumns failed, result is still SQLITE_OK and the code must come from
    // the connection.
    NoteStatementResult(db, result != SQLITE_OK ? result : sqlite3_errcode(db));
    sqlite3_close_v2(db);
    return false;
  }
  struct stat opened {};
  if (stat(path.c_str(), &opened) != 0) {
    last_statement_failure = {SQLITE_CANTOPEN, errno};
    sqlite3_close_v2(db);
    return false;
  }
  opened_device_ = opened.st_dev;
  opened_inode_ = opened.st_ino;
  // Set only once everything that can return false is behind, so a failed opening leaves db_ null
  // and the next call starts afresh.
  db_ = db;
  opened_path_ = path;
  opened_generation_ = generation;
  auto counter_path = path;
  // The counter file lies beside the database, spool.db-changes for spool.db, so processes with
  // the same root name the same file.
  counter_path += "-changes";
  changes_ = std::make_unique<internal::ChangeCounter>(counter_path);
  return true;
}

// Drops the kept answers if the counter has moved since they were stored, then says whether
// answers may be used and kept under the present count. On false the caller reads the database and
// keeps nothing. Open must have succeeded first, as it makes changes_.
bool SpoolDatabase::Keeping() {
  const std::uint64_t now = changes_->Current();
  if (now != kept_under_) {
    kept_all_jobs_.reset();
    kept_counts_.clear();
    kept_under_ = now;
  }
  return internal::ChangeCounter::Settled(now);
}

std::optional<DWORD> SpoolDatabase::InsertJob(const JobRow& r) {
  std::lock_guard guard(g_lock);
  if (!Open()) return std::nullopt;
  // Comes after Open, which may replace changes_, and lasts until the function returns, so that it
  // spans the whole write. The other writers of the jobs table do the same.
  internal::ChangeCounter::Writing writing(*changes_);
  Statement s(statements_, db_,
              "INSERT INTO jobs(printer, document, datatype, output, user, machine, submitted_ms, direct, paused) "
              "VALUES(?,?,?,?,?,?,?,?,?)");
  s.Bind(1, r.printer).Bind(2, r.document).Bind(3, r.datatype).Bind(4, r.output).Bind(5, r.user).Bind(6, r.machine);
  s.Bind(7, r.submitted_ms).Bind(8, r.direct ? 1 : 0).Bind(9, r.paused ? 1 : 0);
  if (!s.Done()) return std::nullopt;
  // The id is the connection's last inserted row, so it is read before the lock is let go. Columns
  // not named in the INSERT start at their defaults, such as restarts 0 and port_start -1.
  return static_cast<DWORD>(sqlite3_last_insert_rowid(db_));
}

// Nothing is returned both for an unknown job and for a failed read; HasJob tells the two apart.
std::optional<JobRow> SpoolDatabase::FindJob(DWORD id) {
  std::lock_guard guard(g_lock);
  if (!Open()) return std::nullopt;
  Statement s(statements_, db_, std::string("SELECT ") + kJobColumns + " FROM jobs WHERE id = ?");
  s.Bind(1, static_cast<std::int64_t>(id));
  if (!s.Row()) return std::nullopt;
  return ReadJob(s);
}

std::optional<bool> SpoolDatabase::HasJob(DWORD id) {
  std::lock_guard guard(g_lock);
  if (!Open()) return std::nullopt;
  Statement s(statements_, db_, "SELECT 1 FROM jobs WHERE id = ?");
  s.Bind(1, static_cast<std::int64_t>(id));
  if (s.Row()) return true;
  // Row returns false at the end of the results and on an error alike. Only a query that ran to
  // its end proves that the job is gone.
  if (!s.Finished()) return std::nullopt;
  return false;
}

std::vector<JobRow> SpoolDatabase::ListJobs(const std::string& printer) {
  std::lock_guard guard(g_lock);
  std::vector<JobRow> rows;
  if (!Open()) return rows;
  Statement s(statements_, db_, std::string("SELECT ") + kJobColumns + " FROM jobs WHERE printer = ? ORDER BY id");
  s.Bind(1, printer);
  while (s.Row()) rows.push_back(ReadJob(s));
  return rows;
}

// Looks into another root without moving this process's connection there. It opens a read-only
// connection of its own and uses neither the lock nor the cached statements. Nothing is returned
// when the state folder is missing or the file cannot be opened.
std::optional<std::vector<JobRow>> SpoolDatabase::ListJobsOfRoot(const std::filesystem::path& root,
                                                                const std::string& printer) {
  std::vector<JobRow> rows;
  auto path = root / "state" / "spool.db";
  std::error_code ec;
  if (!std::filesystem::is_directory(root / "state", ec)) return std::nullopt;  // the machine is gone
  if (!std::filesystem::exists(path, ec)) return rows;  // a machine that never spooled has no jobs
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
    sqlite3_close_v2(db);
    return std::nullopt;
  }
  sqlite3_busy_timeout(db, 10000);
  {
    // The block ends the statement before its connection is closed.
    Statement s(db, std::string("SELECT ") + kJobColumns + " FROM jobs WHERE printer = ? ORDER BY id");
    s.Bind(1, printer);
    while (s.Row()) rows.push_back(ReadJob(s));
  }
  sqlite3_close_v2(db);
  return rows;
}

std::vector<JobRow> SpoolDatabase::ListAllJobs() {
  std::lock_guard guard(g_lock);
  std::vector<JobRow> rows;
  if (!Open()) return rows;
  // The counter is read before the query. A change that comes in between leaves the result stored
  // under the older count, and the next call drops it.
  const bool keeping = Keeping();
  if (keeping && kept_all_jobs_) return *kept_all_jobs_;
  Statement s(statements_, db_, std::string("SELECT ") + kJobColumns + " FROM jobs ORDER BY id");
  while (s.Row()) rows.push_back(ReadJob(s));
  // A list cut short by an error is returned but not kept, or later calls would repeat it.
  if (keeping && s.Finished()) kept_all_jobs_ = rows;
  return rows;
}

int SpoolDatabase::CountJobs(const std::string& printer) {
  std::lock_guard guard(g_lock);
  if (!Open()) return 0;
  const bool keeping = Keeping();
  if (keeping)
    if (auto kept = kept_counts_.find(printer); kept != kept_counts_.end()) return kept->second;
  Statement s(statements_, db_, "SELECT count(*) FROM jobs WHERE printer = ?");
  s.Bind(1, printer);
  // A failed count answers 0, as an empty queue does, but is not kept.
  if (!s.Row()) return 0;
  const int count = static_cast<int>(s.Int(0));
  if (keeping) kept_counts_[printer] = count;
  return count;
}

namespace {
// For statements whose only parameter is the job id. True means that a row matched: SQLite counts
// an updated row even if its value was the same, so pausing a paused job succeeds, while an
// unknown id gives false.
bool Change(StatementCache& statements, sqlite3* db, const char* sql, DWORD id) {
  Statement s(statements, db, sql);
  s.Bind(1, static_cast<std::int64_t>(id));
  return s.Done() && sqlite3_changes(db) > 0;
}
}  // namespace

bool SpoolDatabase::DeleteJob(DWORD id) {
  std::lock_guard guard(g_lock);
  if (!Open()) return false;
  internal::ChangeCounter::Writing writing(*changes_);
  // The job's page ends go with it through ON DELETE CASCADE, which works only because Open turns
  // foreign_keys on. Unlike EndJob, this leaves no ending for a waiting program.
  return Change(statements_, db_, "DELETE FROM jobs WHERE id = ?", id);
}

namespace {

// One write transaction on the connection; rolled back unless committed.
class WriteTransaction {
 public:
  explicit WriteTransaction(sqlite3* db) : db_(db) {
    // IMMEDIATE takes the write lock at the start, so waiting for another process happens here and
    // not halfway through the changes.
    const int result = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    NoteStatementResult(db_, result);
    began_ = result == SQLITE_OK;
  }
  ~WriteTransaction() {
    // Runs on each early return of the user. If BEGIN failed there is nothing of this object's to
    // undo, and a ROLLBACK could end a transaction that someone else began on the connection.
    if (began_ && !committed_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;
  bool began() const { return began_; }
  bool Commit() {
    const int result = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    NoteStatementResult(db_, result);
    // A COMMIT that fails leaves this false, and the destructor then rolls back.
    committed_ = result == SQLITE_OK;
    return committed_;
  }

 private:
  sqlite3* db_;
  bool began_ = false;
  bool committed_ = false;
};

}  // namespace

// Takes the job out of the queue and stores its ending in one transaction, so that no program sees
// the job gone without finding how it ended. A failure at any step undoes them all.
bool SpoolDatabase::EndJob(DWORD id, const JobEnding& ending) {
  std::lock_guard guard(g_lock);
  if (!Open()) return false;
  internal::ChangeCounter::Writing writing(*changes_);
  WriteTransaction transaction(db_);
  if (!transaction.began()) return false;
  const std::int64_t now = NowMilliseconds();
  {
    // A job that has already left the queue stops here, so its stored ending is not overwritten by
    // a second one.
    if (!Change(statements_, db_, "DELETE FROM jobs WHERE id = ?", id)) return false;
    Statement keep(statements_, db_,
                   "INSERT OR REPLACE INTO job_endings(job, printed, error, reason, bytes_printed, ended_ms) "
                   "VALUES(?,?,?,?,?,?)");
    keep.Bind(1, static_cast<std::int64_t>(id)).Bind(2, ending.printed ? 1 : 0);
    keep.Bind(3, static_cast<std::int64_t>(ending.error)).Bind(4, ending.reason);
    keep.Bind(5, static_cast<std::int64_t>(ending.bytes_printed));
    keep.Bind(6, now);
    if (!keep.Done()) return false;
    Statement old(statements_, db_, "DELETE FROM job_endings WHERE ended_ms < ?");
    old.Bind(1, now - kEndingKeptMs);
    // LIMIT -1 means no limit, and the offset passes over the newest kEndingsKept: of 1003 endings
    // the three oldest are deleted.
    Statement surplus(statements_, db_,
                      "DELETE FROM job_endings WHERE job IN "
                      "(SELECT job FROM job_endings ORDER BY ended_ms DESC LIMIT -1 OFFSET ?)");
    surplus.Bind(1, kEndingsKept);
    if (!old.Done() || !surplus.Done()) return false;
  }
  return transaction.Commit();
}

// An ending is handed out and then deleted, so a later call for the same job finds nothing. There
// is no ChangeCounter::Writing here because the kept answers come from the jobs table alone.
std::optional<JobEnding> SpoolDatabase::TakeJobEnding(DWORD id) {
  std::lock_guard guard(g_lock);
  if (!Open()) return std::nullopt;
  std::optional<JobEnding> ending;
  {
    Statement s(statements_, db_, "SELECT printed, error, reason, bytes_printed FROM job_endings WHERE job = ?");
    s.Bind(1, static_cast<std::int64_t>(id));
    if (!s.Row()) return std::nullopt;
    ending.emplace();
    ending->printed = s.Int(0) != 0;
    ending->error = static_cast<DWORD>(s.Int(1));
    ending->reason = s.Text(2);
    // A negative count would turn into a huge number when made unsigned, so it becomes 0.
    ending->bytes_printed = static_cast<std::uint64_t>(std::max<std::int64_t>(s.Int(3), 0));
  }
  Change(statements_, db_, "DELETE FROM job_endings WHERE job = ?", id);
  return ending;
}

// Makes the next job's id greater than the given one and does not lower the sequence. With the
// sequence at 120, an id of 500 makes the next job 501; with it at 800 nothing moves and the next
// job is 801.
bool SpoolDatabase::SkipJobIdsTo(DWORD id) {
  std::lock_guard guard(g_lock);
  if (!Open()) return false;
  internal::ChangeCounter::Writing writing(*changes_);
  WriteTransaction transaction(db_);
  if (!transaction.began()) return false;
  {
    // The sequence of an AUTOINCREMENT table has its row once the table had one.
    Statement raise(statements_, db_, "UPDATE sqlite_sequence SET seq = max(seq, ?) WHERE name = 'jobs'");
    raise.Bind(1, static_cast<std::int64_t>(id));
    if (!raise.Done()) return false;
    // No row was there to raise, as in a database that has not had a job yet, so the row is made.
    if (sqlite3_changes(db_) == 0) {
      Statement first(statements_, db_, "INSERT INTO sqlite_sequence(name, seq) VALUES('jobs', ?)");
      first.Bind(1, static_cast<std::int64_t>(id));
      if (!first.Done()) return false;
    }
  }
  return transaction.Commit();
}

bool SpoolDatabase::SetPaused(DWORD id, bool paused) {
  std::lock_guard guard(g_lock);
  if (!Open()) return false;
  internal::ChangeCounter::Writing writing(*changes_);
  return Change(statements_, db_,
                paused ? "UPDATE jobs SET paused = 1 WHERE id = ?" : "UPDATE jobs SET paused = 0 WHERE id = ?", id);
}

bool SpoolDatabase::SetDeleting(DWORD id) {
  std::lock_guard guard(g_lock);
  if (!Open()) return false;
  internal::ChangeCounter::Writing writing(*changes_);
  // max keeps a 2, set when the printer was removed, from falling back to 1.
  return Change(statements_, db_, "UPDATE jobs SET deleting = max(deleting, 1) WHERE id = ?", id);
}

bool SpoolDatabase::SetDeletingForPrinter(const std::string& printer, bool printer_removed) {
  std::lock_guard guard(g_lock);
  if (!Open()) return false;
  internal::ChangeCounter::Writing writing(*changes_);
  // 2 marks a job deleted with its printer, so its ending can say so.
  Statement s(statements_, db_, "UPDATE jobs SET deleting = max(deleting, ?) WHERE printer = ?");
  s.Bind(1, printer_removed ? 2 : 1).Bind(2, printer);
  // True means that the statement ran, even if the printer had no jobs; the setters for a single
  // job ask for a changed row instead.
  return s.Done();
}

// Clears the time of the next try but leaves the number of tries; SetFailedTry is the one that
// counts a try and sets a time.
bool SpoolDatabase::SetError(DWORD id, DWORD error, const std::string& text) {
  std::lock_guard guard(g_lock);
  if (!Open()) return false;
  internal::ChangeCounter::Writing writing(*changes_);
  Statement s(statements_, db_, "UPDATE jobs SET error = ?, error_text = ?, retry_ms = 0 WHERE id = ?");
  s.Bind(1, static_cast<std::int64_t>(error)).Bind(2, text).Bind(3, static_cast<std::int64_t>(id));
  return s.Done() && sqlite3_changes(db_) > 0;
}

bool SpoolDatabase::SetFailedTry(DWORD id, DWORD error, const std::string& text, std::int64_t retry_ms) {
  std::lock_guard guard(g_lock);
  if (!Open()) return false;
  internal::ChangeCounter::Writing writing(*changes_);
  Statement s(statements_, db_, "UPDATE jobs SET error = ?, error_text = ?, tries = tries + 1, retry_ms = ? WHERE id = ?");
  s.Bind(1, static_cast<std::int64_t>(error)).Bind(2, text).Bind(3, retry_ms).Bind(4, static_cast<std::int64_t>(id));
  return s.Done() && sqlite3_changes(db_) > 0;
}

// Starts the job again from its first byte, with the tries back at 0. Raising restarts cuts off a
// despooler still at work on the earlier attempt: its number no longer matches in SetPrinted or
// BeginAttempt. Abandoned and direct jobs are refused with false.
bool SpoolDatabase::Restart(DWORD id) {
  std::lock_guard guard(g_lock);
  if (!Open()) return false;
  internal::ChangeCounter::Writing writing(*changes_);
  return Change(statements_, db_,
                "UPDATE jobs SET error = 0, error_text = '', bytes_printed = 0, restarts = restarts + 1, "
                "port_opened = 0, port_start = -1, tries = 0, retry_ms = 0, wait_text = '' "
                "WHERE id = ? AND abandoned = 0 AND direct = 0",
                id);
}

// Like Restart, but only for a job that still stands in error at the attempt the caller saw. If
// the caller read restarts 3 and someone has restarted the job since, the row says 4 and nothing
// changes. tries is kept, so that SetFailedTry goes on counting across attempts.
bool SpoolDatabase::Retry(DWORD id, DWORD restarts) {
  std::lock_guard guard(g_lock);
  if (!Open()) return false;
  internal::ChangeCounter::Writing writing(*changes_);
  Statement s(statements_, db_,
              "UPDATE jobs SET error = 0, error_text = '', bytes_printed = 0, restarts = restarts + 1, "
              "port_opened = 0, port_start = -1, retry_ms = 0, wait_text = '' "
              "WHERE id = ? AND restarts = ? AND error != 0 AND abandoned = 0 AND deleting = 0 AND direct = 0");
  s.Bind(1, static_cast<std::int64_t>(id)).Bind(2, static_cast<std::int64_t>(restarts));
  return s.Done() && sqlite3_changes(db_) > 0;
}

// Works once per job: the condition on abandoned keeps a second call from moving the recorded
// time, and that call returns false. The max keeps a smaller byte count from shrinking the total.
bool SpoolDatabase::MarkAbandoned(DWORD id, std::int64_t now_ms, std::int64_t bytes_spooled) {
  std::lock_guard guard(g_lock);
  if (!Open()) return false;
  internal::ChangeCounter::Writing writing(*changes_);
  Statement s(statements_, db_,
              "UPDATE jobs SET abandoned = 1, abandoned_ms = ?, deleting = 1, error = ?, "
              "error_text = 'the writing program ended before the document was complete', "
              "bytes_total = max(bytes_total, ?) WHERE id = ? AND abandoned = 0");
  s.Bind(1, now_ms).Bind(2, static_cast<std::int64_t>(ERROR_PROCESS_ABORTED)).Bind(3, bytes_spooled);
  s.Bind(4, static_cast<std::int64_t>(id));
  return s.Done() && sqlite3_changes(db_) > 0;
}

// Gives the job a new attempt number if an earlier attempt had opened the port or printed
// something. port_start and port_marked stay, so where that attempt began can still be read. A job
// without such traces is left alone, and the result is still true.
bool SpoolDatabase::TakeOver(DWORD id) {
  std::lock_guard guard(g_lock);
  if (!Open()) return false;
  internal::ChangeCounter::Writing writing(*changes_);
  Statement s(statements_, db_,
              "UPDATE jobs SET restarts = restarts + 1, bytes_printed = 0, port_opened = 0, wait_text = '' "
              "WHERE id = ? AND (port_opened = 1 OR bytes_printed > 0)");
  s.Bind(1, static_cast<std::int64_t>(id));
  return s.Done();
}

// Ends the attempt that holds the port open but keeps the error and the printed count, which
// TakeOver would set to 0 in the latter case.
bool SpoolDatabase::ReleaseHeldByError(DWORD id) {
  std::lock_guard guard(g_lock);
  if (!Open()) return false;
  internal::ChangeCounter::Writing writing(*changes_);
  Statement s(statements_, db_,
              "UPDATE jobs SET restarts = restarts + 1, port_opened = 0, wait_text = '' WHERE id = ? AND port_opened = 1");
  s.Bind(1, static_cast<std::int64_t>(id));
  return s.Done();
}

// False when the job is gone or has been restarted since the caller read its number, so the caller
// knows that this attempt is out of date.
bool SpoolDatabase::BeginAttempt(DWORD id, DWORD restarts, std::int64_t port_start, bool port_marked) {
  std::lock_guard guard(g_lock);
  if (!Open()) return false;
  internal::ChangeCounter::Writing writing(*changes_);
  Statement s(statements_, db_,
              "UPDATE jobs SET port_opened = 1, port_start = ?, port_marked = ?, wait_text = '' "
              "WHERE id = ? AND restarts = ?");
  s.Bind(1, port_start).Bind(2, port_marked ? 1 : 0).Bind(3, static_cast<std::int64_t>(id));
  s.Bind(4, static_cast<std::int64_t>(restarts));
  return s.Done() && sqlite3_changes(db_) > 0;
}

// The text stays until it is set again or until BeginAttempt, Restart, Retry, TakeOver or
// ReleaseHeldByError clears it.
bool SpoolDatabase::SetWaitText(DWORD id, const std::string& text) {
  std::lock_guard guard(g_lock);
  if (!Open()) return false;
  internal::ChangeCounter::Writing writing(*changes_);
  Statement s(statements_, db_, "UPDATE jobs SET wait_text = ? WHERE id = ?");
  s.Bind(1, text).Bind(2, static_cast<std::int64_t>(id));
  return s.Done() && sqlite3_changes(db_) > 0;
}

// Stores the attempt's number and not a flag, so a restart undoes the acknowledgement without
// another write: acknowledged at 2, a job restarted to 3 no longer matches in EndAcknowledged. The
// default of -1 matches no attempt, as they count from 0.
bool SpoolDatabase::SetEndAcknowledged(DWORD id, DWORD restarts) {
  std::lock_guard guard(g_lock);
  if (!Open()) return false;
  internal::ChangeCounter::Writing writing(*changes_);
  Statement s(statements_, db_, "UPDATE jobs SET end_acknowledged = ?2 WHERE id = ?1 AND restarts = ?2");
  s.Bind(1, static_cast<std::int64_t>(id)).Bind(2, static_cast<std::int64_t>(restarts));
  return s.Done() && sqlite3_changes(db_) > 0;
}

// An acknowledged attempt that has since been given an error does not count. A failed read answers
// false as well.
bool SpoolDatabase::EndAcknowledged(DWORD id) {
  std::lock_guard guard(g_lock);
  if (!Open()) return false;
  Statement s(statements_, db_, "SELECT 1 FROM jobs WHERE id = ? AND end_acknowledged = restarts AND error = 0");
  s.Bind(1, static_cast<std::int64_t>(id));
  return s.Row();
}

// Sets the total as given, up or down, whereas SetProgress only raises it. True does not prove
// that the job exists.
bool SpoolDatabase::SetSpooled(DWORD id, std::int64_t bytes_total, bool complete) {
  std::lock_guard guard(g_lock);
  if (!Open()) return false;
  internal::ChangeCounter::Writing writing(*changes_);
  Statement s(statements_, db_, "UPDATE jobs SET bytes_total = ?, complete = ? WHERE id = ?");
  s.Bind(1, bytes_total).Bind(2, complete ? 1 : 0).Bind(3, static_cast<std::int64_t>(id));
  return s.Done();
}

bool SpoolDatabase::SetPrinted(DWORD id, DWORD restarts, std::int64_t bytes_printed) {
  std::lock_guard guard(g_lock);
  if (!Open()) return false;
  internal::ChangeCounter::Writing writing(*changes_);
  // A despooler that has not yet seen a restart must not overwrite the reset count.
  Statement s(statements_, db_, "UPDATE jobs SET bytes_printed = ? WHERE id = ? AND restarts = ?");
  s.Bind(1, bytes_printed).Bind(2, static_cast<std::int64_t>(id)).Bind(3, static_cast<std::int64_t>(restarts));
  // A count from an outdated attempt changes no row and still returns true: for the caller it is
  // not a failure.
  return s.Done();
}

// Records spooled and printed bytes in one statement. The total holds for any attempt, the printed
// count only for the present one: with restarts at 2, a caller that passes 1, 500 and 300 can
// raise the total to 500 but leaves bytes_printed as it is.
bool SpoolDatabase::SetProgress(DWORD id, DWORD restarts, std::int64_t bytes_total, std::int64_t bytes_printed) {
  std::lock_guard guard(g_lock);
  if (!Open()) return false;
  internal::ChangeCounter::Writing writing(*changes_);
  Statement s(statements_, db_,
              "UPDATE jobs SET bytes_total = max(bytes_total, ?1), "
              "bytes_printed = CASE WHEN restarts = ?2 THEN ?3 ELSE bytes_printed END WHERE id = ?4");
  s.Bind(1, bytes_total).Bind(2, static_cast<std::int64_t>(restarts)).Bind(3, bytes_printed);
  s.Bind(4, static_cast<std::int64_t>(id));
  return s.Done();
}

// end_offset is compared with bytes_printed to count the printed pages, so both must count from
// the start of the document. Giving the same page again replaces its end.
bool SpoolDatabase::AddPageEnd(DWORD id, DWORD page, std::int64_t end_offset) {
  std::lock_guard guard(g_lock);
  if (!Open()) return false;
  internal::ChangeCounter::Writing writing(*changes_);
  Statement s(statements_, db_, "INSERT OR REPLACE INTO page_ends(job, page, end_offset) VALUES(?,?,?)");
  s.Bind(1, static_cast<std::int64_t>(id)).Bind(2, static_cast<std::int64_t>(page)).Bind(3, end_offset);
  if (!s.Done()) return false;
  // The page number itself becomes the total, so pages must count from 1 and come in rising order:
  // page 2 given after page 3 would set the total back to 2.
  Statement t(db_, "UPDATE jobs SET pages_total = ? WHERE id = ?");
  t.Bind(1, static_cast<std::int64_t>(page)).Bind(2, static_cast<std::int64_t>(id));
  return t.Done();
}

}  // namespace platform::spool
