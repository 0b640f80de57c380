#include "platform/registry_store.h"

#include "platform/internal/change_counter.h"
#include "platform/machine_root.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <limits>
#include <system_error>

namespace platform::registry_store {
namespace {

// Marks the file as ours, so that another SQLite database put in its place is
// refused instead of being written into.
constexpr int kApplicationId = 0x494B5247;  // "IKRG"
constexpr int kSchemaVersion = 2;
constexpr int kBusyTimeoutMs = 10000;
// SQLite's default: a commit that leaves the log this long checkpoints it.
constexpr int kAutoCheckpointPages = 1000;
// A log grown past this (by large values) is cut back to it when it starts
// over after a checkpoint; a log of ordinary writes stays below it.
constexpr int kLogSizeLimitBytes = 4 * 1024 * 1024;
// The cache is dropped as a whole when it grows past this many entries.
constexpr std::size_t kCacheLimit = 16384;
constexpr std::size_t kListingCacheLimit = 256;

constexpr const char* kSchema =
    "CREATE TABLE registry_keys("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  parent INTEGER NOT NULL,"
    "  name TEXT NOT NULL COLLATE NOCASE,"
    "  class TEXT NOT NULL DEFAULT '',"
    "  written INTEGER NOT NULL DEFAULT 0,"
    "  security BLOB,"
    "  UNIQUE(parent, name));"
    "CREATE TABLE registry_values("
    "  key INTEGER NOT NULL,"
    "  name TEXT NOT NULL COLLATE NOCASE,"
    "  type INTEGER NOT NULL,"
    "  data BLOB NOT NULL,"
    "  PRIMARY KEY(key, name)) WITHOUT ROWID;"
    "INSERT INTO registry_keys(id, parent, name) VALUES"
    "  (1, 0, 'HKEY_LOCAL_MACHINE'), (2, 0, 'HKEY_USERS'), (3, 0, 'HKEY_DYN_DATA');"
    "PRAGMA application_id = 1229673031;"
    "PRAGMA user_version = 2;";
// Version 1 kept no security descriptors with keys.
constexpr const char* kUpgradeFromVersion1 =
    "ALTER TABLE registry_keys ADD COLUMN security BLOB;"
    "PRAGMA user_version = 2;";
static_assert(kApplicationId == 1229673031);

enum Statement {
  kDataVersion,
  kBeginRead,
  kBeginWrite,
  kCommit,
  kRollback,
  kFindChild,
  kKeyRow,
  kReadValue,
  kListChildren,
  kListValues,
  kInsertKey,
  kTouchKey,
  kWriteValue,
  kDeleteValue,
  kHasChildren,
  kDeleteValuesOf,
  kDeleteKey,
  kDeleteTreeValues,
  kDeleteTreeKeys,
  kStatementCount
};

constexpr const char* kStatementText[kStatementCount] = {
    "PRAGMA data_version",
    "BEGIN",
    "BEGIN IMMEDIATE",
    "COMMIT",
    "ROLLBACK",
    "SELECT id FROM registry_keys WHERE parent = ?1 AND name = ?2",
    "SELECT parent, class, written, security FROM registry_keys WHERE id = ?1",
    "SELECT name, type, data FROM registry_values WHERE key = ?1 AND name = ?2",
    "SELECT id, name, class, written FROM registry_keys WHERE parent = ?1 ORDER BY name",
    "SELECT name, type, data FROM registry_values WHERE key = ?1 ORDER BY name",
    "INSERT INTO registry_keys(parent, name, class, written, security) VALUES(?1, ?2, ?3, ?4, ?5)",
    "UPDATE registry_keys SET written = ?2 WHERE id = ?1",
    ("INSERT INTO registry_values(key, name, type, data) VALUES(?1, ?2, ?3, ?4)"
     " ON CONFLICT(key, name) DO UPDATE SET type = excluded.type, data = excluded.data"),
    "DELETE FROM registry_values WHERE key = ?1 AND name = ?2",
    "SELECT 1 FROM registry_keys WHERE parent = ?1 LIMIT 1",
    "DELETE FROM registry_values WHERE key = ?1",
    "DELETE FROM registry_keys WHERE id = ?1",
    ("WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM registry_keys k JOIN tree ON k.parent = tree.id)"
     " DELETE FROM registry_values WHERE key IN tree"),
    ("WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM registry_keys k JOIN tree ON k.parent = tree.id)"
     " DELETE FROM registry_keys WHERE id IN tree"),
};

std::uint64_t now_as_file_time() {
  auto since_1970 = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return static_cast<std::uint64_t>(since_1970.count() / 100) + 116444736000000000ull;
}

std::string column_string(sqlite3_stmt* s, int column) {
  const unsigned char* text = sqlite3_column_text(s, column);
  int size = sqlite3_column_bytes(s, column);
  if (!text || size <= 0) return {};
  return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
}

std::string column_bytes(sqlite3_stmt* s, int column) {
  const void* blob = sqlite3_column_blob(s, column);
  int size = sqlite3_column_bytes(s, column);
  if (!blob || size <= 0) return {};
  return std::string(static_cast<const char*>(blob), static_cast<std::size_t>(size));
}

// Binds without a copy: every statement is stepped while the text lives, and
// Using drops its bindings when the step is done.
void bind_text(sqlite3_stmt* s, int index, std::string_view text) {
  sqlite3_bind_text(s, index, text.data() ? text.data() : "", static_cast<int>(text.size()), SQLITE_STATIC);
}

// Resets a statement when the step that used it is done.
class Using {
 public:
  explicit Using(sqlite3_stmt* s) : s_(s) {}
  ~Using() {
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
  }
  Using(const Using&) = delete;
  Using& operator=(const Using&) = delete;
  sqlite3_stmt* get() const { return s_; }
  int step() const { return sqlite3_step(s_); }

 private:
  sqlite3_stmt* s_;
};

DWORD error_from_sqlite(int result) {
  switch (result & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE: return ERROR_SUCCESS;
    case SQLITE_NOTADB: return ERROR_BADDB;
    case SQLITE_CORRUPT:
    case SQLITE_FORMAT:
    case SQLITE_SCHEMA:
    case SQLITE_MISMATCH: return ERROR_REGISTRY_CORRUPT;
    case SQLITE_CANTOPEN: return ERROR_CANTOPEN;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH: return ERROR_ACCESS_DENIED;
    case SQLITE_NOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case SQLITE_FULL: return ERROR_DISK_FULL;
    case SQLITE_TOOBIG: return ERROR_INVALID_PARAMETER;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return ERROR_BUSY;
    default: return ERROR_REGISTRY_IO_FAILED;
  }
}

// SQLite counts every allocation under a process-wide mutex, for statistics
// nothing here reads. SQLite takes the setting only before its first use in
// the process, so it is made as this library loads, before any thread runs.
[[maybe_unused]] const bool memory_statistics_off = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;

bool is_damage(int result) {
  switch (result & 0xFF) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_FORMAT:
    case SQLITE_SCHEMA:
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN: return true;
    default: return false;
  }
}

}  // namespace

std::string FoldName(std::string_view name) {
  std::string folded(name);
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  return folded;
}

std::size_t Store::CacheKeyHash::operator()(const CacheKey& k) const {
  return std::hash<std::string>()(k.folded_name) ^ (static_cast<std::size_t>(k.key) * 0x9E3779B97F4A7C15ull);
}

struct Store::Statements {
  sqlite3_stmt* s[kStatementCount] = {};
  ~Statements() {
    for (auto* statement : s) sqlite3_finalize(statement);
  }
};

Store::Store(std::filesystem::path path) : path_(std::move(path)) {}

Store::~Store() {
  std::lock_guard guard(lock_);
  CloseConnection();
}

void Store::Close() {
  std::lock_guard guard(lock_);
  CloseConnection();
}

std::optional<std::uint64_t> Store::SettledChanges() {
  std::lock_guard guard(lock_);
  if (RetryWhileBusy([&] { return EnsureOpen(); }) != ERROR_SUCCESS || !change_counter_) return std::nullopt;
  const std::uint64_t changes = change_counter_->Current();
  if (!internal::ChangeCounter::Settled(changes)) return std::nullopt;
  return changes;
}

void Store::OpenChangeCounter() {
  auto counter_path = path_;
  counter_path += "-changes";
  auto counter = std::make_unique<internal::ChangeCounter>(counter_path);
  if (counter->valid()) change_counter_ = std::move(counter);
}

void Store::CloseConnection() {
  change_counter_.reset();
  statements_.reset();
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
  damaged_ = false;
  data_version_ = -1;
  ClearCache();
}

// SQLite's own busy wait sleeps in whole milliseconds, far longer than a
// write of another process holds the lock; short sleeps that grow keep two
// busy writers from idling.
int Store::WaitWhileBusy(void* store, int attempt) {
  auto* self = static_cast<Store*>(store);
  auto now = std::chrono::steady_clock::now();
  if (attempt == 0) self->busy_since_ = now;
  if (now - self->busy_since_ > std::chrono::milliseconds(kBusyTimeoutMs)) return 0;
  auto pause = std::chrono::microseconds(attempt < 20 ? 20 * (attempt + 1) : 1000);
  struct timespec delay {0, static_cast<long>(std::chrono::nanoseconds(pause).count())};
  nanosleep(&delay, nullptr);
  return 1;
}

// SQLite returns busy at once, without the busy handler, where waiting
// could deadlock two connections: a read transaction that must become a
// write, as switching a new file to the log does while another process sets
// it up too, or a snapshot that another writer made stale. Nothing is held
// then: the call runs again from the start after a pause, within the same
// bound as the busy handler.
template <class Operation>
DWORD Store::RetryWhileBusy(Operation&& operation) {
  const auto began = std::chrono::steady_clock::now();
  for (int attempt = 0;; ++attempt) {
    const DWORD result = operation();
    if (result != ERROR_BUSY || std::chrono::steady_clock::now() - began > std::chrono::milliseconds(kBusyTimeoutMs))
      return result;
    const auto pause = std::chrono::microseconds(attempt < 20 ? 50 * (attempt + 1) : 1000);
    struct timespec delay {0, static_cast<long>(std::chrono::nanoseconds(pause).count())};
    nanosleep(&delay, nullptr);
  }
}

DWORD Store::EnsureOpen() {
  if (damaged_) CloseConnection();
  if (db_) return ERROR_SUCCESS;
  DWORD result = OpenConnection();
  if (result != ERROR_SUCCESS) CloseConnection();
  return result;
}

DWORD Store::OpenConnection() {
  std::error_code ec;
  MakeMachineFolder(path_.parent_path(), ec);
  int rc = sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) return error_from_sqlite(rc);
  sqlite3_busy_handler(db_, &Store::WaitWhileBusy, this);
  // The last connection to close checkpoints the log and then leaves the log
  // and shared-memory files in place, the log cut to nothing (which the size
  // limit asks for), instead of deleting both: every process otherwise makes
  // them anew when it opens the registry. An empty log is what a new one is
  // to SQLite and to LogIsNewAndEmpty.
  int keep_log = 1;
  sqlite3_file_control(db_, "main", SQLITE_FCNTL_PERSIST_WAL, &keep_log);
  // The page size applies to a new file only. Keys and values are small, and
  // every commit writes each page it changed to the log and sums it there, so
  // small pages make a commit and its checkpoint cheaper.
  const std::string settings = "PRAGMA page_size = 1024; PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;"
                               " PRAGMA journal_size_limit = " + std::to_string(kLogSizeLimitBytes) + ";"
                               " PRAGMA cell_size_check = ON; PRAGMA trusted_schema = OFF;";
  rc = sqlite3_exec(db_, settings.c_str(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return error_from_sqlite(rc);

  auto read_integer = [&](const char* sql, std::int64_t& value) {
    sqlite3_stmt* s = nullptr;
    int r = sqlite3_prepare_v2(db_, sql, -1, &s, nullptr);
    if (r == SQLITE_OK) {
      r = sqlite3_step(s);
      if (r == SQLITE_ROW) {
        value = sqlite3_column_int64(s, 0);
        r = SQLITE_OK;
      }
    }
    sqlite3_finalize(s);
    return r;
  };
  std::int64_t application_id = 0;
  if ((rc = read_integer("PRAGMA application_id", application_id)) != SQLITE_OK) return error_from_sqlite(rc);
  if (application_id == 0) {
    // A new file: make the schema once, even when several processes start together.
    if ((rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr)) != SQLITE_OK)
      return error_from_sqlite(rc);
    std::int64_t tables = 0;
    rc = read_integer("PRAGMA application_id", application_id);
    if (rc == SQLITE_OK) rc = read_integer("SELECT count(*) FROM sqlite_master", tables);
    if (rc == SQLITE_OK && application_id == 0) {
      if (tables != 0) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return ERROR_BADDB;  // somebody else's database
      }
      rc = sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr);
      application_id = kApplicationId;
    }
    if (rc == SQLITE_OK) rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      return error_from_sqlite(rc);
    }
  }
  std::int64_t version = 0;
  if ((rc = read_integer("PRAGMA user_version", version)) != SQLITE_OK) return error_from_sqlite(rc);
  if (application_id == kApplicationId && version == 1) {
    // A machine root made before keys kept descriptors: add the column once,
    // even when several processes open it together.
    if ((rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr)) != SQLITE_OK)
      return error_from_sqlite(rc);
    rc = read_integer("PRAGMA user_version", version);
    if (rc == SQLITE_OK && version == 1) {
      rc = sqlite3_exec(db_, kUpgradeFromVersion1, nullptr, nullptr, nullptr);
      version = kSchemaVersion;
    }
    if (rc == SQLITE_OK) rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      return error_from_sqlite(rc);
    }
  }
  if (application_id != kApplicationId || version != kSchemaVersion) return ERROR_BADDB;

  statements_ = std::make_unique<Statements>();
  for (int i = 0; i < kStatementCount; ++i) {
    if (PreparedOnFirstUse(i)) continue;
    rc = sqlite3_prepare_v3(db_, kStatementText[i], -1, SQLITE_PREPARE_PERSISTENT, &statements_->s[i], nullptr);
    if (rc != SQLITE_OK) return rc == SQLITE_ERROR ? ERROR_BADDB : error_from_sqlite(rc);  // tables not ours
  }
  std::int64_t roots = 0;
  rc = read_integer("SELECT count(*) FROM registry_keys WHERE id IN (1, 2, 3) AND parent = 0", roots);
  if (rc != SQLITE_OK) return error_from_sqlite(rc);
  if (roots != 3) return ERROR_BADDB;
  data_version_ = -1;
  seen_changes_ = 1;
  log_may_be_empty_ = true;
  OpenChangeCounter();
  return ERROR_SUCCESS;
}

// Statements that most connections never run: the fallback check without the
// shared counter and the subtree deletes of 95 and 98, whose recursive queries
// cost more to prepare than the others together.
bool Store::PreparedOnFirstUse(int statement) {
  return statement == kDataVersion || statement == kDeleteTreeValues || statement == kDeleteTreeKeys;
}

DWORD Store::Prepared(int statement, sqlite3_stmt*& prepared) {
  sqlite3_stmt*& kept = statements_->s[statement];
  if (!kept) {
    int rc = sqlite3_prepare_v3(db_, kStatementText[statement], -1, SQLITE_PREPARE_PERSISTENT, &kept, nullptr);
    if (rc != SQLITE_OK) return rc == SQLITE_ERROR ? ERROR_BADDB : Failure(rc);
  }
  prepared = kept;
  return ERROR_SUCCESS;
}

DWORD Store::Failure(int sqlite_result) {
  if (is_damage(sqlite_result)) damaged_ = true;
  return error_from_sqlite(sqlite_result);
}

void Store::ClearCache() {
  values_.clear();
  children_.clear();
  alive_.clear();
  listings_.clear();
}

DWORD Store::Refresh() {
  if (DWORD result = EnsureOpen(); result != ERROR_SUCCESS) return result;
  if (change_counter_) {
    std::uint64_t changes = change_counter_->Current();
    caching_ = internal::ChangeCounter::Settled(changes);
    if (changes != seen_changes_ || values_.size() + children_.size() > kCacheLimit ||
        listings_.size() > kListingCacheLimit) {
      ClearCache();
      seen_changes_ = changes;
    }
    return ERROR_SUCCESS;
  }
  caching_ = true;
  sqlite3_stmt* data_version = nullptr;
  if (DWORD result = Prepared(kDataVersion, data_version); result != ERROR_SUCCESS) return result;
  Using s(data_version);
  int rc = s.step();
  if (rc != SQLITE_ROW) return Failure(rc);
  std::int64_t version = sqlite3_column_int64(s.get(), 0);
  if (version != data_version_ || values_.size() + children_.size() > kCacheLimit ||
      listings_.size() > kListingCacheLimit) {
    ClearCache();
    data_version_ = version;
  }
  return ERROR_SUCCESS;
}

DWORD Store::KeyState(KeyId key) {
  if (auto it = alive_.find(key); it != alive_.end()) return it->second ? ERROR_SUCCESS : ERROR_KEY_DELETED;
  Using s(statements_->s[kKeyRow]);
  sqlite3_bind_int64(s.get(), 1, key);
  int rc = s.step();
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return Failure(rc);
  if (caching_) alive_[key] = rc == SQLITE_ROW;
  return rc == SQLITE_ROW ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

DWORD Store::FindChildLocked(KeyId parent, std::string_view name, KeyId& child) {
  CacheKey cache_key{parent, FoldName(name)};
  if (auto it = children_.find(cache_key); it != children_.end()) {
    child = it->second;
    return child ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  }
  Using s(statements_->s[kFindChild]);
  sqlite3_bind_int64(s.get(), 1, parent);
  bind_text(s.get(), 2, name);
  int rc = s.step();
  if (rc == SQLITE_ROW) {
    child = sqlite3_column_int64(s.get(), 0);
  } else if (rc == SQLITE_DONE) {
    if (DWORD state = KeyState(parent); state != ERROR_SUCCESS) return state;
    child = 0;
  } else {
    return Failure(rc);
  }
  if (caching_) children_.emplace(std::move(cache_key), child);
  return child ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

DWORD Store::Walk(KeyId from, const std::vector<std::string_view>& path, KeyId& key) {
  std::lock_guard guard(lock_);
  return RetryWhileBusy([&] { return WalkOnce(from, path, key); });
}

DWORD Store::WalkOnce(KeyId from, const std::vector<std::string_view>& path, KeyId& key) {
  if (DWORD result = Refresh(); result != ERROR_SUCCESS) return result;
  key = from;
  if (path.empty()) return KeyState(from);
  for (std::string_view name : path) {
    if (DWORD result = FindChildLocked(key, name, key); result != ERROR_SUCCESS) return result;
  }
  return ERROR_SUCCESS;
}

DWORD Store::ReadValue(KeyId key, std::string_view name, std::shared_ptr<const StoredValue>& value) {
  std::lock_guard guard(lock_);
  return RetryWhileBusy([&] { return ReadValueOnce(key, name, value); });
}

DWORD Store::ReadValueOnce(KeyId key, std::string_view name, std::shared_ptr<const StoredValue>& value) {
  if (DWORD result = Refresh(); result != ERROR_SUCCESS) return result;
  CacheKey cache_key{key, FoldName(name)};
  if (auto it = values_.find(cache_key); it != values_.end()) {
    value = it->second;
    return value ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  }
  Using s(statements_->s[kReadValue]);
  sqlite3_bind_int64(s.get(), 1, key);
  bind_text(s.get(), 2, name);
  int rc = s.step();
  if (rc == SQLITE_ROW) {
    auto stored = std::make_shared<StoredValue>();
    stored->name = column_string(s.get(), 0);
    stored->type = static_cast<DWORD>(sqlite3_column_int64(s.get(), 1));
    stored->data = column_bytes(s.get(), 2);
    value = std::move(stored);
  } else if (rc == SQLITE_DONE) {
    if (DWORD state = KeyState(key); state != ERROR_SUCCESS) return state;
    value = nullptr;
  } else {
    return Failure(rc);
  }
  if (caching_) values_.emplace(std::move(cache_key), value);
  return value ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

DWORD Store::List(KeyId key, std::shared_ptr<const KeyListing>& listing) {
  std::lock_guard guard(lock_);
  return RetryWhileBusy([&] { return ListOnce(key, listing); });
}

DWORD Store::ListOnce(KeyId key, std::shared_ptr<const KeyListing>& listing) {
  if (DWORD result = Refresh(); result != ERROR_SUCCESS) return result;
  if (auto it = listings_.find(key); it != listings_.end()) {
    listing = it->second;
    return ERROR_SUCCESS;
  }
  sqlite3_stmt** s = statements_->s;
  auto load = [&](KeyListing& out) -> DWORD {
    int rc;
    {
      Using row(s[kKeyRow]);
      sqlite3_bind_int64(row.get(), 1, key);
      rc = row.step();
      if (rc == SQLITE_DONE) return ERROR_KEY_DELETED;
      if (rc != SQLITE_ROW) return Failure(rc);
      out.class_name = column_string(row.get(), 1);
      out.written = static_cast<std::uint64_t>(sqlite3_column_int64(row.get(), 2));
      out.security = column_bytes(row.get(), 3);
    }
    {
      Using children(s[kListChildren]);
      sqlite3_bind_int64(children.get(), 1, key);
      while ((rc = children.step()) == SQLITE_ROW) {
        out.subkeys.push_back(SubkeyEntry{sqlite3_column_int64(children.get(), 0), column_string(children.get(), 1),
                                          column_string(children.get(), 2),
                                          static_cast<std::uint64_t>(sqlite3_column_int64(children.get(), 3))});
      }
      if (rc != SQLITE_DONE) return Failure(rc);
    }
    Using values(s[kListValues]);
    sqlite3_bind_int64(values.get(), 1, key);
    while ((rc = values.step()) == SQLITE_ROW) {
      out.values.push_back(StoredValue{column_string(values.get(), 0),
                                       static_cast<DWORD>(sqlite3_column_int64(values.get(), 1)),
                                       column_bytes(values.get(), 2)});
    }
    if (rc != SQLITE_DONE) return Failure(rc);
    return ERROR_SUCCESS;
  };
  // One read transaction, so that the three lists belong to the same moment.
  int rc;
  {
    Using begin(s[kBeginRead]);
    if ((rc = begin.step()) != SQLITE_DONE) return Failure(rc);
  }
  auto loaded = std::make_shared<KeyListing>();
  DWORD result = load(*loaded);
  {
    Using end(s[result == ERROR_SUCCESS ? kCommit : kRollback]);
    rc = end.step();
  }
  if (result != ERROR_SUCCESS) return result;
  if (rc != SQLITE_DONE) return Failure(rc);
  listing = loaded;
  if (caching_) listings_[key] = std::move(loaded);
  return ERROR_SUCCESS;
}

template <class Body, class Forget>
DWORD Store::Write(Body&& body, Forget&& forget) {
  std::lock_guard guard(lock_);
  return RetryWhileBusy([&] { return WriteOnce(body, forget); });
}

template <class Body, class Forget>
DWORD Store::WriteOnce(Body& body, Forget& forget) {
  if (DWORD result = EnsureOpen(); result != ERROR_SUCCESS) return result;
  sqlite3_stmt** s = statements_->s;
  bool into_new_log = false;
  if (DWORD result = BeginWriting(into_new_log); result != ERROR_SUCCESS) return result;
  const std::uint64_t began = change_counter_ ? change_counter_->BeginWrite() : 1;
  DWORD result = body(s);
  int rc;
  bool committed = false, undone = false;
  if (result == ERROR_SUCCESS) {
    Using commit(s[kCommit]);
    if ((rc = commit.step()) != SQLITE_DONE) result = Failure(rc);
    else committed = true;
  } else if (!sqlite3_get_autocommit(db_)) {
    // The body refused (a deleted key, an absent value) or failed: nothing it did stays.
    Using rollback(s[kRollback]);
    undone = rollback.step() == SQLITE_DONE && !damaged_;
  }
  if (result != ERROR_SUCCESS && !committed && !undone && !sqlite3_get_autocommit(db_)) {
    Using rollback(s[kRollback]);
    rollback.step();
  }
  if (into_new_log) {
    if (committed) log_may_be_empty_ = false;
    RestoreSyncs();
  }
  const std::uint64_t ended = change_counter_ ? change_counter_->EndWrite() : 1;
  // When this write was the only change since the cache was filled, the cache
  // stays true once the entries the write changed are dropped; after any
  // other process's write, a failed commit or without the shared counter, it
  // is dropped as a whole.
  if ((committed || undone) && change_counter_ && began == seen_changes_ &&
      internal::ChangeCounter::Settled(began) && ended == began + 2) {
    if (committed) forget();
    seen_changes_ = ended;
  } else {
    ClearCache();
  }
  return result;
}

// The first commit into a new log file writes the log's header, and SQLite
// syncs that header (and, once per file, its folder) before the frames that
// follow. The sync guards a log that restarts over the frames of an earlier
// generation: a new frame reaching the disk before the new header could let
// recovery replay old frames over newer pages. An empty file holds no old
// frames, and every checkpoint syncs the log and its folder before it copies
// anything into the database; so that one commit runs without syncs, and
// without the automatic checkpoint, which would copy frames not yet synced.
// A process killed meanwhile loses nothing either way. The log is empty only
// when new or when the last connection has closed, checkpointed it and cut it
// to nothing; while connections are open it is cut back at most to the size
// limit, never to nothing (no truncating checkpoint here), so once it holds
// frames it keeps some while this connection is open.
bool Store::LogIsNewAndEmpty() {
  if (!log_may_be_empty_) return false;
  auto log = path_;
  log += "-wal";
  struct stat info {};
  if (::lstat(log.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0) return true;
  log_may_be_empty_ = false;
  return false;
}

bool Store::SetSyncs(bool on) {
  // SQLite takes the sync level only outside a transaction.
  if (sqlite3_exec(db_, on ? "PRAGMA synchronous = NORMAL" : "PRAGMA synchronous = OFF", nullptr, nullptr,
                   nullptr) != SQLITE_OK)
    return false;
  return sqlite3_wal_autocheckpoint(db_, on ? kAutoCheckpointPages : 0) == SQLITE_OK;
}

void Store::RestoreSyncs() {
  if (SetSyncs(true)) return;
  // Never go on with syncs off: the next call opens afresh, and the closing
  // connection leaves its frames to a checkpoint that syncs.
  sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  damaged_ = true;
}

DWORD Store::BeginWriting(bool& into_new_log) {
  into_new_log = LogIsNewAndEmpty();
  if (into_new_log && !SetSyncs(false)) {
    RestoreSyncs();
    return ERROR_REGISTRY_IO_FAILED;
  }
  int rc;
  {
    Using begin(statements_->s[kBeginWrite]);
    rc = begin.step();
  }
  // Another process may have written first: then the log is no longer new.
  if (rc == SQLITE_DONE && into_new_log && !LogIsNewAndEmpty()) {
    {
      Using rollback(statements_->s[kRollback]);
      rollback.step();
    }
    into_new_log = false;
    RestoreSyncs();
    if (damaged_) return ERROR_REGISTRY_IO_FAILED;
    Using begin(statements_->s[kBeginWrite]);
    rc = begin.step();
  }
  if (rc == SQLITE_DONE) return ERROR_SUCCESS;
  if (into_new_log) RestoreSyncs();
  into_new_log = false;
  return Failure(rc);
}

void Store::ForgetValue(KeyId key, std::string_view name, std::uint64_t when) {
  values_.erase(CacheKey{key, FoldName(name)});
  listings_.erase(key);
  TouchInCachedLists(key, when);
}

void Store::ForgetDeletedValue(KeyId key, std::string_view name, std::uint64_t when) {
  const std::string folded = FoldName(name);
  values_.erase(CacheKey{key, folded});
  ChangeCachedList(key, [&](KeyListing& list) {
    std::erase_if(list.values, [&](const StoredValue& value) { return FoldName(value.name) == folded; });
    list.written = when;
  });
  TouchInCachedLists(key, when);
}

void Store::ForgetKey(KeyId key, KeyId parent, std::uint64_t when) {
  std::erase_if(children_, [key](const auto& entry) { return entry.first.key == key || entry.second == key; });
  std::erase_if(values_, [key](const auto& entry) { return entry.first.key == key; });
  alive_.erase(key);
  listings_.erase(key);
  ChangeCachedList(parent, [&](KeyListing& list) {
    std::erase_if(list.subkeys, [key](const SubkeyEntry& subkey) { return subkey.id == key; });
    list.written = when;
  });
  TouchInCachedLists(parent, when);
}

void Store::ChangeCachedList(KeyId key, const std::function<void(KeyListing&)>& change) {
  auto found = listings_.find(key);
  if (found == listings_.end()) return;
  auto changed = std::make_shared<KeyListing>(*found->second);  // lists handed out stay as they were
  change(*changed);
  found->second = std::move(changed);
}

void Store::TouchInCachedLists(KeyId key, std::uint64_t when) {
  for (auto& [parent, list] : listings_) {
    const auto& subkeys = list->subkeys;
    auto entry =
        std::find_if(subkeys.begin(), subkeys.end(), [key](const SubkeyEntry& subkey) { return subkey.id == key; });
    if (entry == subkeys.end()) continue;
    auto changed = std::make_shared<KeyListing>(*list);
    changed->subkeys[static_cast<std::size_t>(entry - subkeys.begin())].written = when;
    list = std::move(changed);
  }
}

namespace {

// Inside a write transaction: the key's row, or ERROR_KEY_DELETED.
DWORD key_row(sqlite3_stmt** s, KeyId key, KeyId* parent, int& rc) {
  Using row(s[kKeyRow]);
  sqlite3_bind_int64(row.get(), 1, key);
  rc = row.step();
  if (rc == SQLITE_DONE) return ERROR_KEY_DELETED;
  if (rc != SQLITE_ROW) return ERROR_GEN_FAILURE;
  if (parent) *parent = sqlite3_column_int64(row.get(), 0);
  return ERROR_SUCCESS;
}

int touch(sqlite3_stmt** s, KeyId key, std::uint64_t when) {
  Using update(s[kTouchKey]);
  sqlite3_bind_int64(update.get(), 1, key);
  sqlite3_bind_int64(update.get(), 2, static_cast<sqlite3_int64>(when));
  return update.step();
}

}  // namespace

DWORD Store::CreatePath(KeyId parent, const std::vector<std::string_view>& path, std::string_view class_name,
                        std::span<const BYTE> security, KeyId& key, bool& created) {
  std::vector<std::pair<KeyId, std::size_t>> made;  // the parent and path index of each key made
  std::uint64_t now = 0;
  return Write([&](sqlite3_stmt** s) -> DWORD {
    int rc = SQLITE_OK;
    if (DWORD state = key_row(s, parent, nullptr, rc); state != ERROR_SUCCESS)
      return state == ERROR_KEY_DELETED ? state : Failure(rc);
    now = now_as_file_time();
    KeyId current = parent;
    created = false;
    made.clear();
    for (std::size_t i = 0; i < path.size(); ++i) {
      {
        Using find(s[kFindChild]);
        sqlite3_bind_int64(find.get(), 1, current);
        bind_text(find.get(), 2, path[i]);
        rc = find.step();
        if (rc == SQLITE_ROW) {
          current = sqlite3_column_int64(find.get(), 0);
          created = false;
          continue;
        }
        if (rc != SQLITE_DONE) return Failure(rc);
      }
      {
        Using insert(s[kInsertKey]);
        sqlite3_bind_int64(insert.get(), 1, current);
        bind_text(insert.get(), 2, path[i]);
        bind_text(insert.get(), 3, i + 1 == path.size() ? class_name : std::string_view());
        sqlite3_bind_int64(insert.get(), 4, static_cast<sqlite3_int64>(now));
        if (!security.empty())
          sqlite3_bind_blob(insert.get(), 5, security.data(), static_cast<int>(security.size()), SQLITE_STATIC);
        if ((rc = insert.step()) != SQLITE_DONE) return Failure(rc);
      }
      if ((rc = touch(s, current, now)) != SQLITE_DONE) return Failure(rc);
      made.push_back({current, i});
      current = sqlite3_last_insert_rowid(db_);
      created = true;
    }
    key = current;
    return ERROR_SUCCESS;
  }, [&] {
    // A key made now was cached as absent below a parent whose list changed,
    // and whose write time its own parent lists.
    for (const auto& [made_in, index] : made) {
      children_.erase(CacheKey{made_in, FoldName(path[index])});
      listings_.erase(made_in);
      TouchInCachedLists(made_in, now);
    }
  });
}

DWORD Store::WriteValue(KeyId key, std::string_view name, DWORD type, std::span<const BYTE> data) {
  if (data.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return ERROR_INVALID_PARAMETER;
  std::uint64_t when = 0;  // set under the write lock
  return Write([&](sqlite3_stmt** s) -> DWORD {
    // Touching the key first tells whether it still exists.
    when = now_as_file_time();
    int rc = touch(s, key, when);
    if (rc != SQLITE_DONE) return Failure(rc);
    if (sqlite3_changes(db_) == 0) return ERROR_KEY_DELETED;
    {
      Using write(s[kWriteValue]);
      sqlite3_bind_int64(write.get(), 1, key);
      bind_text(write.get(), 2, name);
      sqlite3_bind_int64(write.get(), 3, type);
      if (data.empty()) sqlite3_bind_zeroblob(write.get(), 4, 0);
      else sqlite3_bind_blob(write.get(), 4, data.data(), static_cast<int>(data.size()), SQLITE_STATIC);
      if ((rc = write.step()) != SQLITE_DONE) return Failure(rc);
    }
    return ERROR_SUCCESS;
  }, [&] { ForgetValue(key, name, when); });
}

DWORD Store::DeleteValue(KeyId key, std::string_view name) {
  std::uint64_t when = 0;  // set under the write lock
  return Write([&](sqlite3_stmt** s) -> DWORD {
    // Touching the key first tells whether it still exists; when the value is
    // absent, the rollback takes the touch back.
    when = now_as_file_time();
    int rc = touch(s, key, when);
    if (rc != SQLITE_DONE) return Failure(rc);
    if (sqlite3_changes(db_) == 0) return ERROR_KEY_DELETED;
    {
      Using remove(s[kDeleteValue]);
      sqlite3_bind_int64(remove.get(), 1, key);
      bind_text(remove.get(), 2, name);
      if ((rc = remove.step()) != SQLITE_DONE) return Failure(rc);
    }
    if (sqlite3_changes(db_) == 0) return ERROR_FILE_NOT_FOUND;
    return ERROR_SUCCESS;
  }, [&] { ForgetDeletedValue(key, name, when); });
}

DWORD Store::DeleteKey(KeyId key) {
  KeyId parent = 0;
  std::uint64_t when = 0;  // set under the write lock
  return Write([&](sqlite3_stmt** s) -> DWORD {
    int rc = SQLITE_OK;
    if (DWORD state = key_row(s, key, &parent, rc); state != ERROR_SUCCESS)
      return state == ERROR_KEY_DELETED ? state : Failure(rc);
    if (parent == 0) return ERROR_ACCESS_DENIED;  // a root
    {
      Using has(s[kHasChildren]);
      sqlite3_bind_int64(has.get(), 1, key);
      rc = has.step();
      if (rc == SQLITE_ROW) return ERROR_ACCESS_DENIED;
      if (rc != SQLITE_DONE) return Failure(rc);
    }
    for (Statement statement : {kDeleteValuesOf, kDeleteKey}) {
      Using remove(s[statement]);
      sqlite3_bind_int64(remove.get(), 1, key);
      if ((rc = remove.step()) != SQLITE_DONE) return Failure(rc);
    }
    when = now_as_file_time();
    if ((rc = touch(s, parent, when)) != SQLITE_DONE) return Failure(rc);
    return ERROR_SUCCESS;
  }, [&] { ForgetKey(key, parent, when); });
}

DWORD Store::DeleteTree(KeyId key) {
  return Write([&](sqlite3_stmt** s) -> DWORD {
    int rc = SQLITE_OK;
    KeyId parent = 0;
    if (DWORD state = key_row(s, key, &parent, rc); state != ERROR_SUCCESS)
      return state == ERROR_KEY_DELETED ? state : Failure(rc);
    if (parent == 0) return ERROR_ACCESS_DENIED;  // a root
    for (Statement statement : {kDeleteTreeValues, kDeleteTreeKeys}) {
      sqlite3_stmt* prepared = nullptr;
      if (DWORD result = Prepared(statement, prepared); result != ERROR_SUCCESS) return result;
      Using remove(prepared);
      sqlite3_bind_int64(remove.get(), 1, key);
      if ((rc = remove.step()) != SQLITE_DONE) return Failure(rc);
    }
    if ((rc = touch(s, parent, now_as_file_time())) != SQLITE_DONE) return Failure(rc);
    return ERROR_SUCCESS;
  }, [&] { ClearCache(); });  // the keys below are not known one by one
}

DWORD Store::Flush() {
  std::lock_guard guard(lock_);
  if (DWORD result = RetryWhileBusy([&] { return EnsureOpen(); }); result != ERROR_SUCCESS) return result;
  int rc = sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  if (rc == SQLITE_OK || rc == SQLITE_BUSY) return ERROR_SUCCESS;  // busy: another process is checkpointing
  return Failure(rc);
}

DWORD Store::CheckIntegrity() {
  std::lock_guard guard(lock_);
  if (DWORD result = RetryWhileBusy([&] { return EnsureOpen(); }); result != ERROR_SUCCESS) return result;
  sqlite3_stmt* s = nullptr;
  int rc = sqlite3_prepare_v2(db_, "PRAGMA integrity_check", -1, &s, nullptr);
  DWORD result = ERROR_SUCCESS;
  if (rc == SQLITE_OK && (rc = sqlite3_step(s)) == SQLITE_ROW) {
    if (column_string(s, 0) != "ok") result = ERROR_REGISTRY_CORRUPT;
  } else {
    result = Failure(rc);
  }
  sqlite3_finalize(s);
  return result;
}

}  // namespace platform::registry_store
