// A prepared SQLite statement that finalises itself: bind, then step with
// Row() while rows come or Done() for a statement without rows. Statements
// taken from a cache go back to it reset instead.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform::spool {

// What the last statement of this thread that failed gave: SQLite's result
// and the system's error number behind it. The owner of the connection clears
// it as a call begins, so that it tells afterwards why the call failed.
struct StatementFailure {
  int result = SQLITE_OK;
  int system_error = 0;
};
inline thread_local StatementFailure last_statement_failure;

// Notes a failed result of the connection's last call.
inline void NoteStatementResult(sqlite3* db, int result) {
  if (result == SQLITE_OK || result == SQLITE_ROW || result == SQLITE_DONE) return;
  last_statement_failure = {result, db ? sqlite3_system_errno(db) : 0};
}

// Prepared statements of one connection, kept between uses: preparing is
// most of the cost of the small queries that are asked again and again. The
// owner guards it with the connection's lock and clears it before closing
// the connection.
class StatementCache {
 public:
  StatementCache() = default;
  ~StatementCache() { Clear(); }
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;

  // An idle statement for the text, or a newly prepared one (nullptr on failure).
  sqlite3_stmt* Take(sqlite3* db, const std::string& sql) {
    if (db != db_) {
      Clear();
      db_ = db;
    }
    if (auto found = idle_.find(sql); found != idle_.end()) {
      sqlite3_stmt* statement = found->second;
      idle_.erase(found);
      return statement;
    }
    sqlite3_stmt* statement = nullptr;
    if (db) sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr);
    return statement;
  }
  // Ends the statement's run (releasing its read snapshot) and keeps it.
  void Give(const std::string& sql, sqlite3_stmt* statement) {
    if (!statement) return;
    if (sqlite3_db_handle(statement) != db_) {  // of a connection closed meanwhile
      sqlite3_finalize(statement);
      return;
    }
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    if (!idle_.emplace(sql, statement).second) sqlite3_finalize(statement);
  }
  void Clear() {
    for (auto& [sql, statement] : idle_) sqlite3_finalize(statement);
    idle_.clear();
    db_ = nullptr;
  }

 private:
  sqlite3* db_ = nullptr;  // the connection of the idle statements
  std::unordered_map<std::string, sqlite3_stmt*> idle_;
};

class Statement {
 public:
  Statement(sqlite3* db, const std::string& sql) {
    if (db) NoteStatementResult(db, sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &statement_, nullptr));
  }
  Statement(StatementCache& cache, sqlite3* db, const std::string& sql)
      : cache_(&cache), sql_(sql), statement_(cache.Take(db, sql)) {
    if (!statement_ && db) NoteStatementResult(db, sqlite3_errcode(db));
  }
  ~Statement() {
    if (cache_) cache_->Give(sql_, statement_);
    else sqlite3_finalize(statement_);
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int index, const std::string& text) {
    if (statement_) sqlite3_bind_text(statement_, index, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& Bind(int index, std::int64_t value) {
    if (statement_) sqlite3_bind_int64(statement_, index, value);
    return *this;
  }
  Statement& Bind(int index, int value) { return Bind(index, static_cast<std::int64_t>(value)); }
  Statement& BindBlob(int index, const void* data, std::size_t size) {
    if (statement_) sqlite3_bind_blob(statement_, index, data ? data : "", static_cast<int>(size), SQLITE_TRANSIENT);
    return *this;
  }
  bool Row() {
    if (!statement_) return false;
    last_ = sqlite3_step(statement_);
    NoteStatementResult(sqlite3_db_handle(statement_), last_);
    return last_ == SQLITE_ROW;
  }
  // Whether the rows came to their end, not to a failure.
  bool Finished() const { return last_ == SQLITE_DONE; }
  bool Done() {
    if (!statement_) return false;
    int rc = sqlite3_step(statement_);
    NoteStatementResult(sqlite3_db_handle(statement_), rc);
    return rc == SQLITE_DONE || rc == SQLITE_ROW;
  }
  std::int64_t Int(int column) { return sqlite3_column_int64(statement_, column); }
  std::string Text(int column) {
    auto* text = sqlite3_column_text(statement_, column);
    return text ? std::string(reinterpret_cast<const char*>(text), sqlite3_column_bytes(statement_, column)) : std::string();
  }
  std::vector<unsigned char> Blob(int column) {
    auto* data = static_cast<const unsigned char*>(sqlite3_column_blob(statement_, column));
    return data ? std::vector<unsigned char>(data, data + sqlite3_column_bytes(statement_, column))
                : std::vector<unsigned char>();
  }

 private:
  StatementCache* cache_ = nullptr;
  std::string sql_;
  sqlite3_stmt* statement_ = nullptr;
  int last_ = SQLITE_OK;  // what the last Row() step gave
};

}  // namespace platform::spool
