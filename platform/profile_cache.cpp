#include "platform/internal/profile_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace platform::internal {
namespace {

namespace fs = std::filesystem;

// Files larger than this are read each time rather than kept.
constexpr std::size_t kMaxCachedBytes = 1 << 20;
// A profile holds sections of short lines, a few kilobytes; a file larger
// than this is not read at all and counts as one that cannot be read.
constexpr std::size_t kLargestReadBytes = 16 << 20;
constexpr std::size_t kMaxEntries = 64;

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = -1;
  timespec modified{};
  timespec changed{};

  static FileIdentity Of(const struct stat& st) { return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim}; }
  friend bool operator==(const FileIdentity& a, const FileIdentity& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec &&
           a.changed.tv_sec == b.changed.tv_sec && a.changed.tv_nsec == b.changed.tv_nsec;
  }
};

bool earlier(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// The clock the kernel stamps files with: a change made from `now` on gets a
// change time of `now` or later.
timespec file_clock_now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return now;
}

// True when the file had stopped changing before `read_start`, so that any
// later change moves its change time. A file system that keeps whole seconds
// (a change time without nanoseconds) gets two seconds of margin.
bool settled_before(const FileIdentity& identity, timespec read_start) {
  timespec changed = identity.changed;
  if (changed.tv_nsec == 0) changed.tv_sec += 2;
  return earlier(changed, read_start);
}

struct Entry {
  FileIdentity identity;
  bool settled = false;  // the identity alone proves the bytes unchanged
  std::shared_ptr<const std::string> bytes;
  std::shared_ptr<const ProfileDocument> document;
  std::uint64_t last_use = 0;
};

struct KeptLoad {
  std::shared_ptr<const ProfileDocument> document;
  std::shared_ptr<const std::string> bytes;  // null when the file cannot be read
};

struct Cache {
  std::mutex lock;
  std::unordered_map<std::string, Entry> entries;
  std::uint64_t uses = 0;

  // Makes room for one more entry by dropping the one used longest ago.
  void MakeRoom() {
    if (entries.size() < kMaxEntries) return;
    auto oldest = entries.begin();
    for (auto it = entries.begin(); it != entries.end(); ++it)
      if (it->second.last_use < oldest->second.last_use) oldest = it;
    entries.erase(oldest);
  }

  void Store(const std::string& key, Entry entry) {
    entry.last_use = ++uses;
    auto found = entries.find(key);
    if (found != entries.end()) {
      found->second = std::move(entry);
      return;
    }
    MakeRoom();
    entries.emplace(key, std::move(entry));
  }
};

// Never destroyed: profile reads may come from static destructors.
Cache& cache() {
  static Cache* instance = new Cache;
  return *instance;
}

const std::shared_ptr<const ProfileDocument>& empty_document() {
  static const auto* empty = new std::shared_ptr<const ProfileDocument>(
      std::make_shared<const ProfileDocument>(ProfileDocument::Parse({})));
  return *empty;
}

// Reads a whole regular file of at most kLargestReadBytes; `before` and
// `after` are its identity when it was opened and when it had been read.
bool read_file(const fs::path& host, std::string& bytes, struct stat& before, struct stat& after) {
  int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  if (::fstat(fd, &before) != 0 || !S_ISREG(before.st_mode) ||
      static_cast<std::uint64_t>(before.st_size) > kLargestReadBytes) {
    ::close(fd);
    return false;
  }
  bytes.clear();
  if (before.st_size > 0) bytes.reserve(static_cast<std::size_t>(before.st_size));
  char chunk[16384];
  bool within = true;
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // It grew past the bound while it was read.
    if (static_cast<std::size_t>(n) > kLargestReadBytes - bytes.size()) {
      within = false;
      break;
    }
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  bool ok = within && ::fstat(fd, &after) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

std::optional<std::string> ReadWholeFile(const fs::path& host) {
  std::string bytes;
  struct stat before, after;
  if (!read_file(host, bytes, before, after)) return std::nullopt;
  return bytes;
}

namespace {

KeptLoad LoadKeptEntry(const fs::path& host, bool* found_file) {
  Cache& c = cache();
  const std::string& key = host.native();
  timespec read_start = file_clock_now();
  struct stat st;
  bool exists = ::stat(host.c_str(), &st) == 0;
  if (found_file) *found_file = exists;
  if (!exists || !S_ISREG(st.st_mode)) {
    std::lock_guard guard(c.lock);
    c.entries.erase(key);
    return {empty_document(), nullptr};
  }
  {
    std::lock_guard guard(c.lock);
    auto found = c.entries.find(key);
    if (found != c.entries.end() && found->second.settled && found->second.identity == FileIdentity::Of(st)) {
      found->second.last_use = ++c.uses;
      return {found->second.document, found->second.bytes};
    }
  }

  std::string bytes;
  struct stat before, after;
  if (!read_file(host, bytes, before, after)) return {empty_document(), nullptr};
  FileIdentity identity = FileIdentity::Of(after);
  // A file that changed while it was read is used this once and not kept.
  bool steady = FileIdentity::Of(before) == identity;
  bool settled = steady && settled_before(identity, read_start);
  {
    std::lock_guard guard(c.lock);
    auto found = c.entries.find(key);
    if (found != c.entries.end() && *found->second.bytes == bytes) {
      Entry& entry = found->second;
      if (steady) {
        entry.identity = identity;
        entry.settled = settled;
      }
      entry.last_use = ++c.uses;
      return {entry.document, entry.bytes};
    }
  }
  auto document = std::make_shared<const ProfileDocument>(ProfileDocument::Parse(bytes));
  auto kept = std::make_shared<const std::string>(std::move(bytes));
  if (steady && kept->size() <= kMaxCachedBytes) {
    std::lock_guard guard(c.lock);
    c.Store(key, Entry{identity, settled, kept, document, 0});
  }
  return {document, kept};
}

}  // namespace

std::shared_ptr<const ProfileDocument> LoadProfileDocument(const fs::path& host, bool* found_file) {
  return LoadKeptEntry(host, found_file).document;
}

std::shared_ptr<const std::string> LoadKeptFile(const fs::path& host) { return LoadKeptEntry(host, nullptr).bytes; }

void RememberProfileDocument(const fs::path& host, std::string bytes, ProfileDocument document) {
  Cache& c = cache();
  struct stat st;
  std::lock_guard guard(c.lock);
  if (bytes.size() > kMaxCachedBytes || ::stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    c.entries.erase(host.native());
    return;
  }
  // Just written, so not yet settled: the next read compares the bytes once.
  c.Store(host.native(), Entry{FileIdentity::Of(st), false, std::make_shared<const std::string>(std::move(bytes)),
                               std::make_shared<const ProfileDocument>(std::move(document)), 0});
}

void ForgetProfileDocument(const fs::path& host) {
  Cache& c = cache();
  std::lock_guard guard(c.lock);
  c.entries.erase(host.native());
}

}  // namespace platform::internal
