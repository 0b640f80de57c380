// The registry's storage: one SQLite connection per process and machine root,
// guarded by a mutex, with a read cache. Keys are rows with a parent id, values
// rows of their key; names compare with ASCII case folding (NOCASE) and lists
// come back in that order. Private to the registry service.
//
// The cache is dropped whenever another process writes; a write of this
// process drops only the entries it changed, and brings the lists it changed
// up to date where that is cheap (deletions, write times). Writers bump a change
// counter in a small shared file beside the database ("registry.db-changes"):
// to an odd number once they hold the write lock, to the next even number when
// the transaction has ended (when no other writer started meanwhile; the
// counter only grows). A reader compares the counter with the one its
// cache was filled under (one memory load, no system call) and does not cache
// at all while the counter is odd, so a writer killed mid-way can only make
// readers slower until the next write, never stale. Without the shared file
// the cache falls back to SQLite's data_version check.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/errors.h"

struct sqlite3;
struct sqlite3_stmt;

namespace platform::internal {
class ChangeCounter;
}

namespace platform::registry_store {

using KeyId = std::int64_t;

// Ids of the root keys, fixed when the database is made.
constexpr KeyId kLocalMachineId = 1;
constexpr KeyId kUsersId = 2;
constexpr KeyId kDynDataId = 3;

struct StoredValue {
  std::string name;  // as first written
  DWORD type = 0;
  std::string data;  // the bytes
};

struct SubkeyEntry {
  KeyId id = 0;
  std::string name;
  std::string class_name;
  std::uint64_t written = 0;  // last write time, 100 ns units since 1601
};

// Everything about one key at one moment, for enumeration and key info.
struct KeyListing {
  std::string class_name;
  std::uint64_t written = 0;
  std::string security;              // the descriptor kept with the key (stored form), or empty
  std::vector<SubkeyEntry> subkeys;  // in name order
  std::vector<StoredValue> values;   // in name order
};

class Store {
 public:
  explicit Store(std::filesystem::path path);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Reads. ERROR_KEY_DELETED when `key` no longer exists.
  // Follows a path of names down from `from`; ERROR_FILE_NOT_FOUND when a name is absent.
  DWORD Walk(KeyId from, const std::vector<std::string_view>& path, KeyId& key);
  DWORD ReadValue(KeyId key, std::string_view name, std::shared_ptr<const StoredValue>& value);
  DWORD List(KeyId key, std::shared_ptr<const KeyListing>& listing);

  // Writes, each one transaction.
  // Walks `path` below `parent`, creating what is missing; `created` tells
  // whether the last component was made now. Each key made keeps `security`
  // (a stored descriptor) unless it is empty.
  DWORD CreatePath(KeyId parent, const std::vector<std::string_view>& path, std::string_view class_name,
                   std::span<const BYTE> security, KeyId& key, bool& created);
  DWORD WriteValue(KeyId key, std::string_view name, DWORD type, std::span<const BYTE> data);
  DWORD DeleteValue(KeyId key, std::string_view name);
  // Deletes `key` with its values; refused (ERROR_ACCESS_DENIED) for a root or
  // a key that has sub-keys.
  DWORD DeleteKey(KeyId key);
  // Deletes `key` with all its sub-keys and values; refused for a root.
  DWORD DeleteTree(KeyId key);
  // Makes committed writes durable on disk.
  DWORD Flush();

  DWORD CheckIntegrity();
  // The shared change counter while no write is under way; nothing while one
  // is, or without the counter. What was read at one value stays true while
  // the counter still holds it.
  std::optional<std::uint64_t> SettledChanges();
  // Drops the connection; the next call opens the file again.
  void Close();

 private:
  struct Statements;
  struct CacheKey {
    KeyId key;
    std::string folded_name;
    bool operator==(const CacheKey&) const = default;
  };
  struct CacheKeyHash {
    std::size_t operator()(const CacheKey& k) const;
  };

  static int WaitWhileBusy(void* store, int attempt);
  // Runs `operation` (with lock_ held) again while it fails with ERROR_BUSY,
  // for as long as the busy handler waits.
  template <class Operation>
  DWORD RetryWhileBusy(Operation&& operation);
  DWORD WalkOnce(KeyId from, const std::vector<std::string_view>& path, KeyId& key);
  DWORD ReadValueOnce(KeyId key, std::string_view name, std::shared_ptr<const StoredValue>& value);
  DWORD ListOnce(KeyId key, std::shared_ptr<const KeyListing>& listing);
  DWORD EnsureOpen();          // with lock_ held
  DWORD OpenConnection();      // with lock_ held
  void CloseConnection();      // with lock_ held
  DWORD Refresh();             // opens if needed and drops a stale cache
  DWORD Failure(int sqlite_result);  // maps a result; drops the connection on damage
  static bool PreparedOnFirstUse(int statement);
  DWORD Prepared(int statement, sqlite3_stmt*& prepared);  // with lock_ held and the connection open
  DWORD KeyState(KeyId key);   // ERROR_SUCCESS or ERROR_KEY_DELETED
  DWORD FindChildLocked(KeyId parent, std::string_view name, KeyId& child);
  void ClearCache();
  // Drop or change what one of this process's own writes changed, the key it
  // touched at `when` included: its write time in its parent's list.
  void ForgetValue(KeyId key, std::string_view name, std::uint64_t when);
  void ForgetDeletedValue(KeyId key, std::string_view name, std::uint64_t when);
  void ForgetKey(KeyId key, KeyId parent, std::uint64_t when);
  // Replaces the cached list of `key`, if any, by a changed copy.
  void ChangeCachedList(KeyId key, const std::function<void(KeyListing&)>& change);
  // Sets the write time the cached lists give for their sub-key `key`.
  void TouchInCachedLists(KeyId key, std::uint64_t when);
  void OpenChangeCounter();
  // Whether the log file is still empty, so that the next commit makes its
  // header (known for sure only with a write transaction begun).
  bool LogIsNewAndEmpty();
  // Turns syncs and the automatic checkpoint off for the commit that makes a
  // new log's header, or back on; false when SQLite refused.
  bool SetSyncs(bool on);
  void RestoreSyncs();  // back on, or the connection is dropped
  // Begins a write transaction; `into_new_log` tells whether it runs with
  // syncs off, to be restored once it has ended.
  DWORD BeginWriting(bool& into_new_log);
  // Runs `body` as one write transaction; `forget` drops what it changed from
  // the cache when the rest of the cache stays true.
  template <class Body, class Forget>
  DWORD Write(Body&& body, Forget&& forget);
  template <class Body, class Forget>
  DWORD WriteOnce(Body& body, Forget& forget);

  std::filesystem::path path_;
  std::mutex lock_;
  sqlite3* db_ = nullptr;
  std::unique_ptr<Statements> statements_;
  std::int64_t data_version_ = -1;
  std::unique_ptr<internal::ChangeCounter> change_counter_;  // the shared file's; null: use data_version
  std::uint64_t seen_changes_ = 1;           // counter value the cache belongs to (odd: none yet)
  bool caching_ = false;                     // whether reads may fill the cache now
  bool damaged_ = false;
  bool log_may_be_empty_ = true;             // no frame seen in the log since the connection opened
  std::chrono::steady_clock::time_point busy_since_;  // a call met a damaged file: reopen on the next call

  std::unordered_map<CacheKey, std::shared_ptr<const StoredValue>, CacheKeyHash> values_;  // null: absent
  std::unordered_map<CacheKey, KeyId, CacheKeyHash> children_;                             // 0: absent
  std::unordered_map<KeyId, bool> alive_;
  std::unordered_map<KeyId, std::shared_ptr<const KeyListing>> listings_;
};

// ASCII lower-case copy of a name, the form the cache compares.
std::string FoldName(std::string_view name);

}  // namespace platform::registry_store
