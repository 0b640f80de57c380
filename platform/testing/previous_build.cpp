/*
 * Sets port_marked to 0 in one job's row of a root's spool database, through SQLite directly.
 */
#include "platform/testing/previous_build.h"

#include <sqlite3.h>

namespace platform::testing {

bool RecordAttemptAsUnmarked(const std::filesystem::path& root, DWORD job) {
  sqlite3* db = nullptr;
  bool written = false;
  // Without SQLITE_OPEN_CREATE a missing database is an error, not a new empty file.
  if (sqlite3_open_v2((root / "state" / "spool.db").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "UPDATE jobs SET port_marked = 0 WHERE id = ?", -1, &statement, nullptr) == SQLITE_OK) {
      sqlite3_bind_int64(statement, 1, job);
      // An UPDATE that matches no row also ends with SQLITE_DONE, so the change count tells
      // whether the job was there.
      written = sqlite3_step(statement) == SQLITE_DONE && sqlite3_changes(db) == 1;
    }
    sqlite3_finalize(statement);
  }
  // A failed open can still leave a handle to release, so this runs on both paths.
  sqlite3_close(db);
  return written;
}

}  // namespace platform::testing
