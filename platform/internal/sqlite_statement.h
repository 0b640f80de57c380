// A prepared SQLite statement that finalises itself: bind, then step with
// Row() while rows come or Done() for a statement without rows.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

namespace platform::spool {

class Statement {
 public:
  Statement(sqlite3* db, const std::string& sql) {
    if (db) sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &statement_, nullptr);
  }
  ~Statement() { sqlite3_finalize(statement_); }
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
  bool Row() { return statement_ && sqlite3_step(statement_) == SQLITE_ROW; }
  bool Done() {
    if (!statement_) return false;
    int rc = sqlite3_step(statement_);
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
  sqlite3_stmt* statement_ = nullptr;
};

}  // namespace platform::spool
