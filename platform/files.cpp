/*
 * Implements Win32-style file handles over POSIX descriptors. CreateFileA first offers the name to
 * the registered openers, then maps it to a host path and passes it to CreateFileOnHostPath, which
 * opens a descriptor, checks its type, settles sharing and wraps it in a FileObject behind a
 * handle. Later calls look the handle up again: ReadFile and WriteFile take any stream object,
 * while seeking, sizing, times and range locks need a FileObject. Failures are reported through
 * the last error, and the 16-bit style calls at the end are thin wrappers that convert handles and
 * results.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <limits>
#include <mutex>
#include <vector>

#include "platform/internal/file_sharing.h"
#include "platform/internal/file_times.h"
#include "platform/last_error.h"
#include "platform/security/file_security.h"
#include "platform/path_mapping.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using internal::ShareClaim;

// One range taken by FileObject::Lock, in bytes from the start of the file. A zero length is kept
// too, so that its Unlock finds a match, though no host lock stands behind it.
struct LockedRange {
  std::uint64_t offset;
  std::uint64_t length;
};

// An open descriptor with the access its handle was granted. A regular file is opened for reading
// and writing where the host allows it, whatever was asked, so can_read_ and can_write_ decide
// what Read and Write may do, not the host.
class FileObject : public StreamObject {
 public:
  FileObject(int fd, bool can_read, bool can_write, bool regular)
      : fd_(fd), can_read_(can_read), can_write_(can_write), regular_(regular) {}
  ~FileObject() override { close_descriptor(); }

  const char* kind_name() const override { return "file"; }
  // Closes at the last handle rather than at destruction: a call in another thread may still hold
  // a shared_ptr, and the file's locks would otherwise last until that call ended.
  void on_last_handle_closed() override { close_descriptor(); }
  DWORD FileType() const override { return regular_ ? FILE_TYPE_DISK : FILE_TYPE_CHAR; }

  int fd() const { return fd_.load(); }
  bool can_read() const { return can_read_; }
  bool can_write() const { return can_write_; }

  // Loops because one host read may return less than asked. The end of a file is a success with a
  // short count: asking for 100 bytes with 30 left gives 30, and the next call gives 0.
  BOOL Read(void* buffer, DWORD size, DWORD* done, OVERLAPPED* overlapped) override {
    *done = 0;
    if (!can_read_) return Fail(ERROR_ACCESS_DENIED);
    std::int64_t offset = start_offset(overlapped);
    if (offset < 0) return FailWithErrno(errno);
    // Tested over the whole request before any byte moves, so a range that is partly locked
    // refuses the read outright instead of shortening it.
    if (regular_ && internal::RangeLockedByOthers(fd(), offset, size)) return Fail(ERROR_LOCK_VIOLATION);
    auto* out = static_cast<char*>(buffer);
    while (*done < size) {
      ssize_t n = overlapped ? ::pread(fd(), out + *done, size - *done, offset + *done)
                             : ::read(fd(), out + *done, size - *done);
      // A signal came before anything was transferred, so the same piece is asked for again.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return FailWithErrno(errno);
      if (n == 0) break;
      *done += static_cast<DWORD>(n);
      if (!regular_) break;  // a device gives what it has
    }
    return TRUE;
  }

  // Returns TRUE only once every byte is written. After an error, done still holds what earlier
  // rounds wrote, and WriteFile passes that count on.
  BOOL Write(const void* buffer, DWORD size, DWORD* done, OVERLAPPED* overlapped) override {
    *done = 0;
    if (!can_write_) return Fail(ERROR_ACCESS_DENIED);
    if (size == 0) return TRUE;
    std::int64_t offset = start_offset(overlapped);
    if (offset < 0) return FailWithErrno(errno);
    if (regular_ && internal::RangeLockedByOthers(fd(), offset, size)) return Fail(ERROR_LOCK_VIOLATION);
    auto* in = static_cast<const char*>(buffer);
    while (*done < size) {
      ssize_t n = overlapped ? ::pwrite(fd(), in + *done, size - *done, offset + *done)
                             : ::write(fd(), in + *done, size - *done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno == ENOSPC ? Fail(ERROR_DISK_FULL) : FailWithErrno(errno);
      *done += static_cast<DWORD>(n);
    }
    return TRUE;
  }

  BOOL Flush() override {
    if (!can_write_) return Fail(ERROR_ACCESS_DENIED);
    // fsync gives EINVAL for descriptors that cannot be synchronised, such as pipes; there is
    // nothing to flush there, so it counts as success.
    if (::fsync(fd()) != 0 && errno != EINVAL) return FailWithErrno(errno);
    return TRUE;
  }

  // Checks two places. The host lets an open description replace its own locks without complaint,
  // so locks_ catches overlaps within this handle, and fcntl catches those of other handles. With
  // bytes 0 to 99 held, a request for 50 to 59 fails here, and one starting at 100 goes on to the
  // host.
  BOOL Lock(std::uint64_t offset, std::uint64_t length) {
    if (!valid_range(offset, length)) return Fail(ERROR_INVALID_PARAMETER);
    std::lock_guard guard(locks_mutex_);
    for (const auto& held : locks_)
      if (overlaps(held, offset, length)) return Fail(ERROR_LOCK_VIOLATION);
    // To fcntl a length of 0 means "up to the end of the file", so an empty range must not reach
    // it.
    if (length) {
      struct flock lock = {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      lock.l_start = static_cast<off_t>(offset);
      lock.l_len = static_cast<off_t>(length);
      // Open-file-description locks belong to this open, not to the process, so two handles in one
      // process conflict as well. F_OFD_SETLK fails at once instead of waiting.
      if (::fcntl(fd(), F_OFD_SETLK, &lock) != 0) {
        if (errno != EBADF) return Fail(ERROR_LOCK_VIOLATION);
        // A description opened for reading only can hold shared locks only.
        lock.l_type = F_RDLCK;
        if (::fcntl(fd(), F_OFD_SETLK, &lock) != 0) return Fail(ERROR_LOCK_VIOLATION);
      }
    }
    locks_.push_back({offset, length});
    return TRUE;
  }

  // Only a range with exactly the offset and length given to Lock is released; part of one, or two
  // neighbours in one call, gives ERROR_NOT_LOCKED.
  BOOL Unlock(std::uint64_t offset, std::uint64_t length) {
    std::lock_guard guard(locks_mutex_);
    for (auto it = locks_.begin(); it != locks_.end(); ++it) {
      if (it->offset != offset || it->length != length) continue;
      if (length) {
        struct flock lock = {};
        lock.l_type = F_UNLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = static_cast<off_t>(offset);
        lock.l_len = static_cast<off_t>(length);
        ::fcntl(fd(), F_OFD_SETLK, &lock);
      }
      locks_.erase(it);
      return TRUE;
    }
    return Fail(ERROR_NOT_LOCKED);
  }

 private:
  // Keeps every lock below the area where the share markers begin. Comparing length with limit -
  // offset, instead of adding the two, avoids wrapping on huge values.
  static bool valid_range(std::uint64_t offset, std::uint64_t length) {
    auto limit = static_cast<std::uint64_t>(internal::kShareMarkerBase);
    return offset <= limit && length <= limit - offset;
  }
  // Ranges are half open, so neighbours do not collide: 0 with length 100 against offset 100 tests
  // 100 < 100, which is false. The sums cannot wrap, because both ranges have passed valid_range.
  static bool overlaps(const LockedRange& held, std::uint64_t offset, std::uint64_t length) {
    if (!held.length || !length) return false;
    return offset < held.offset + held.length && held.offset < offset + length;
  }
  // Gives the position a transfer starts at, or a negative value with errno set when lseek fails.
  // OffsetHigh 1 with Offset 0 means byte 4294967296. Pipes and devices cannot seek, so they
  // report 0.
  std::int64_t start_offset(const OVERLAPPED* overlapped) const {
    if (overlapped) return static_cast<std::int64_t>((static_cast<std::uint64_t>(overlapped->OffsetHigh) << 32) | overlapped->Offset);
    if (!regular_) return 0;
    return ::lseek(fd(), 0, SEEK_CUR);
  }
  void close_descriptor() {
    // The exchange lets exactly one caller see the real descriptor, so the handle's closing and
    // the destructor cannot both close it, which could hit a number the host has reused.
    int fd = fd_.exchange(-1);
    if (fd < 0) return;
    // Must come before close, while the descriptor still names the open description that owns the
    // locks.
    if (regular_) internal::ReleaseLocks(fd);
    ::close(fd);
  }

  std::atomic<int> fd_;
  bool can_read_;
  bool can_write_;
  bool regular_;
  // Held across the overlap check, the host lock and the list update, so that two threads on one
  // handle cannot both pass the check.
  std::mutex locks_mutex_;
  std::vector<LockedRange> locks_;
};

std::shared_ptr<FileObject> find_file(HANDLE handle) { return FindHandleAs<FileObject>(handle); }

// Splits the access and share bits into the claim that sharing is judged by. Execute access counts
// as reading and append access as writing. GENERIC_READ with FILE_SHARE_READ sets read and
// share_read and leaves the other four false.
ShareClaim claim_for(DWORD access, DWORD share) {
  ShareClaim claim;
  claim.read = access & (GENERIC_READ | GENERIC_ALL | GENERIC_EXECUTE | FILE_READ_DATA);
  claim.write = access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA);
  claim.remove = access & (DELETE | GENERIC_ALL);
  claim.share_read = share & FILE_SHARE_READ;
  claim.share_write = share & FILE_SHARE_WRITE;
  claim.share_remove = share & FILE_SHARE_DELETE;
  return claim;
}

HANDLE fail_handle(DWORD error) {
  SetLastError(error);
  return INVALID_HANDLE_VALUE;
}

// Guards the list returned by openers(); take it before touching the list.
std::mutex g_openers_lock;
// The list is created on first use and never freed, so openers can be registered during static
// initialisation and the list outlives static destructors.
std::vector<SpecialFileOpener>& openers() {
  static auto* list = new std::vector<SpecialFileOpener>();
  return *list;
}

// O_CLOEXEC keeps descriptors, and the locks that live with them, out of programs this process
// starts. O_NOCTTY keeps an opened terminal from becoming the controlling one.
constexpr int kOpenFlags = O_CLOEXEC | O_NOCTTY;
// A name that exists may be a pipe or a device: opening it never waits (a
// pipe that nothing reads fails at once); the handle then blocks as usual.
constexpr int kExistingOpenFlags = kOpenFlags | O_NONBLOCK;

// Only a regular file is read as one: a pipe, a socket or a device never
// ends, or answers only when another program writes to it.
bool ReadableAsFile(mode_t mode) { return S_ISREG(mode); }

}  // namespace

// Works in three stages: get a descriptor for a new or existing file, check what was really
// opened, then claim sharing and truncate. Nothing owns the descriptor until the FileObject is
// made, so each failure before that closes it.
HANDLE CreateFileOnHostPath(const fs::path& host, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) return fail_handle(ERROR_INVALID_PARAMETER);
  ShareClaim claim = claim_for(access, share);
  if (disposition == TRUNCATE_EXISTING && !claim.write) return fail_handle(ERROR_INVALID_PARAMETER);
  bool may_create = disposition == CREATE_NEW || disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS;
  // The mode governs later opens only: the descriptor that creates a 0444 file can still write to
  // it.
  mode_t create_mode = (flags & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;

  int fd = -1;
  bool existed = false;
  // Creating and opening are separate steps, and another program can add or remove the name
  // between them. A round that loses this race starts again, at most eight times.
  for (int attempt = 0; fd < 0 && attempt < 8; ++attempt) {
    if (may_create) {
      // With O_EXCL, success means that this call made the file. An existing name gives EEXIST
      // and, except for CREATE_NEW, goes on to the open below.
      fd = ::open(host.c_str(), O_RDWR | O_CREAT | O_EXCL | kOpenFlags, create_mode);
      if (fd >= 0) break;
      // When creating, ENOENT means that a folder on the way is missing, hence the path error and
      // not the file error.
      if (errno != EEXIST) return fail_handle(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno));
      if (disposition == CREATE_NEW) return fail_handle(ERROR_FILE_EXISTS);
    }
    existed = true;
    struct stat st;
    if (::stat(host.c_str(), &st) != 0) {
      if (errno == ENOENT && may_create) continue;  // removed meanwhile: create it
      return fail_handle(errno == ENOENT ? ERROR_FILE_NOT_FOUND : ErrorFromErrno(errno));
    }
    if (S_ISDIR(st.st_mode)) return fail_handle(ERROR_ACCESS_DENIED);
    if (claim.read && !ReadableAsFile(st.st_mode)) return fail_handle(ERROR_BAD_FILE_TYPE);
    bool needs_write = claim.write || disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
    // Tested here because the host's own permission check does not stop a process running as root.
    if (needs_write && S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)) return fail_handle(ERROR_ACCESS_DENIED);
    int mode = claim.read || !claim.write ? O_RDWR : O_WRONLY;
    if (S_ISREG(st.st_mode)) mode = O_RDWR;  // share markers need a readable description
    fd = ::open(host.c_str(), mode | kExistingOpenFlags);
    // A running program's file (ETXTBSY) still opens for reading, as an image does.
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == ETXTBSY) && !needs_write)
      fd = ::open(host.c_str(), O_RDONLY | kExistingOpenFlags);
    if (fd < 0 && errno == EACCES && needs_write && !claim.read)
      fd = ::open(host.c_str(), O_WRONLY | kExistingOpenFlags);
    if (fd < 0) {
      if (errno == ENOENT && may_create) continue;
      // Opening a pipe for writing without blocking gives ENXIO when nobody has it open for
      // reading.
      if (errno == ENXIO && S_ISFIFO(st.st_mode)) return fail_handle(ERROR_PIPE_NOT_CONNECTED);
      return fail_handle(errno == ENOENT ? ERROR_FILE_NOT_FOUND : ErrorFromErrno(errno));
    }
  }
  // Reached only by the creating dispositions, after eight lost rounds, or for a link whose target
  // is missing: O_EXCL sees the link while stat does not see a file.
  if (fd < 0) return fail_handle(ERROR_ACCESS_DENIED);

  struct stat st;
  if (::fstat(fd, &st) != 0) {
    // Saved first, because close may overwrite errno.
    int error = errno;
    ::close(fd);
    return fail_handle(ErrorFromErrno(error));
  }
  // The name may have been replaced since it was looked at.
  if (claim.read && !ReadableAsFile(st.st_mode)) {
    ::close(fd);
    return fail_handle(ERROR_BAD_FILE_TYPE);
  }
  // O_NONBLOCK was only meant for the open itself; clearing it makes later reads and writes wait
  // as usual.
  int status_flags = ::fcntl(fd, F_GETFL);
  if (status_flags < 0 || ::fcntl(fd, F_SETFL, status_flags & ~O_NONBLOCK) != 0) {
    int error = errno;
    ::close(fd);
    return fail_handle(ErrorFromErrno(error));
  }
  bool regular = S_ISREG(st.st_mode);
  if (regular && !claim.empty()) {
    // The guard spans both the test and the claim; otherwise two openers could each pass the test
    // before either claim is in place.
    internal::ShareGuard guard(fd);
    DWORD error = internal::TestShare(fd, claim);
    if (error == ERROR_SUCCESS) error = internal::TakeShare(fd, claim);
    // Truncation waits until the share claim is held. O_TRUNC at the open would already have
    // emptied a file whose sharing is then refused.
    bool truncate = (disposition == CREATE_ALWAYS && existed) || disposition == TRUNCATE_EXISTING;
    if (error == ERROR_SUCCESS && truncate && ::ftruncate(fd, 0) != 0) error = ErrorFromErrno(errno);
    if (error != ERROR_SUCCESS) {
      ::close(fd);
      return fail_handle(error);
    }
  }
  auto object = std::make_shared<FileObject>(fd, claim.read, claim.write, regular);
  HANDLE handle = RegisterHandle(object);
  bool reports_existing = existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS);
  // CreateFileA relies on this value as well: ERROR_SUCCESS after a creating disposition makes it
  // record the file's security.
  SetLastError(reports_existing ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

void RegisterSpecialFileOpener(SpecialFileOpener opener) {
  std::lock_guard guard(g_openers_lock);
  openers().push_back(opener);
}

}  // namespace platform

using platform::Fail;

HANDLE CreateFileA(LPCSTR file_name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                   DWORD flags, HANDLE) {
  if (!file_name) return platform::fail_handle(ERROR_PATH_NOT_FOUND);
  std::vector<platform::SpecialFileOpener> special;
  {
    // The list is copied so that openers run without the lock; one that registers another opener
    // or calls CreateFileA would otherwise deadlock.
    std::lock_guard guard(platform::g_openers_lock);
    special = platform::openers();
  }
  // Asked in order of registration. The first to return true ends the search, even when its result
  // is INVALID_HANDLE_VALUE.
  for (auto opener : special) {
    HANDLE result = INVALID_HANDLE_VALUE;
    if (opener(file_name, access, share, disposition, flags, result)) return result;
  }
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) return platform::fail_handle(ERROR_INVALID_PARAMETER);
  bool for_creation = disposition == CREATE_NEW || disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS;
  DWORD security_error = ERROR_SUCCESS;
  // Checked before the host is touched, so a refused descriptor leaves no new file behind.
  if (for_creation && !platform::security::ValidateCreationSecurity(security, security_error))
    return platform::fail_handle(security_error);
  auto host = platform::HostPathFromWindowsPath(file_name, for_creation);
  if (!host) return INVALID_HANDLE_VALUE;
  HANDLE handle = platform::CreateFileOnHostPath(*host, access, share, disposition, flags);
  // A new file keeps the descriptor it was created with (and none of an earlier file of its name).
  if (handle != INVALID_HANDLE_VALUE && for_creation && GetLastError() == ERROR_SUCCESS) {
    // The caller must still see the ERROR_SUCCESS set by the open, whatever recording the security
    // does to the last error.
    platform::PreserveLastError keep;
    platform::security::KeepCreationSecurity(file_name, security);
  }
  return handle;
}

// The count is zeroed before any check, so early failures report 0 bytes. It may be null only with
// an OVERLAPPED, and the buffer only when no bytes are asked for.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytes_to_read, LPDWORD bytes_read, LPOVERLAPPED overlapped) {
  if (bytes_read) *bytes_read = 0;
  auto stream = platform::FindHandleAs<platform::StreamObject>(file);
  if (!stream) return Fail(ERROR_INVALID_HANDLE);
  if (!bytes_read && !overlapped) return Fail(ERROR_INVALID_PARAMETER);
  if (!buffer && bytes_to_read) return Fail(ERROR_NOACCESS);
  DWORD done = 0;
  BOOL ok = stream->Read(buffer, bytes_to_read, &done, overlapped);
  if (bytes_read) *bytes_read = done;
  return ok;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytes_to_write, LPDWORD bytes_written, LPOVERLAPPED overlapped) {
  if (bytes_written) *bytes_written = 0;
  auto stream = platform::FindHandleAs<platform::StreamObject>(file);
  if (!stream) return Fail(ERROR_INVALID_HANDLE);
  if (!bytes_written && !overlapped) return Fail(ERROR_INVALID_PARAMETER);
  if (!buffer && bytes_to_write) return Fail(ERROR_NOACCESS);
  DWORD done = 0;
  BOOL ok = stream->Write(buffer, bytes_to_write, &done, overlapped);
  if (bytes_written) *bytes_written = done;
  return ok;
}

// Works out an absolute target from the start, the current position or the end, and moves only
// after every check has passed, so a refused call leaves the pointer where it was.
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distance_high, DWORD move_method) {
  auto object = platform::find_file(file);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_SET_FILE_POINTER;
  }
  // With a high word the two halves form one signed 64-bit distance, and the low half must not be
  // sign-extended: high -1 with low 0xFFFFFFFC is -4. Without one, distance is itself signed.
  std::int64_t move = distance_high ? static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<DWORD>(*distance_high)) << 32) |
                                                                static_cast<DWORD>(distance))
                                    : distance;
  std::int64_t base = 0;
  if (move_method == FILE_CURRENT) {
    base = ::lseek(object->fd(), 0, SEEK_CUR);
  } else if (move_method == FILE_END) {
    struct stat st;
    base = ::fstat(object->fd(), &st) == 0 ? st.st_size : -1;
  } else if (move_method != FILE_BEGIN) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  if (base < 0) {
    platform::FailWithErrno(errno);
    return INVALID_SET_FILE_POINTER;
  }
  // base is not negative here, so only a positive move can overflow.
  bool overflow = (move > 0 && base > std::numeric_limits<std::int64_t>::max() - move);
  std::int64_t target = overflow ? -1 : base + move;
  if (target < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return INVALID_SET_FILE_POINTER;
  }
  // Without a high word the caller could not be told a position above 32 bits, so the move is
  // refused.
  if (!distance_high && target > 0xFFFFFFFFll) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  if (::lseek(object->fd(), target, SEEK_SET) < 0) {
    platform::FailWithErrno(errno);
    return INVALID_SET_FILE_POINTER;
  }
  if (distance_high) *distance_high = static_cast<LONG>(static_cast<std::uint64_t>(target) >> 32);
  auto low = static_cast<DWORD>(target);
  // The low word may equal INVALID_SET_FILE_POINTER; a clear last error tells success.
  if (low == INVALID_SET_FILE_POINTER) SetLastError(ERROR_SUCCESS);
  return low;
}

// Cuts or extends the file at the file pointer, which stays in place; bytes gained by extending
// read as zeros.
BOOL SetEndOfFile(HANDLE file) {
  auto object = platform::find_file(file);
  if (!object) return Fail(ERROR_INVALID_HANDLE);
  if (!object->can_write()) return Fail(ERROR_ACCESS_DENIED);
  off_t position = ::lseek(object->fd(), 0, SEEK_CUR);
  if (position < 0 || ::ftruncate(object->fd(), position) != 0) return platform::FailWithErrno(errno);
  return TRUE;
}

// Returns the low half of the size and stores the high half if wanted. Pipes and devices count as
// 0 bytes.
DWORD GetFileSize(HANDLE file, LPDWORD size_high) {
  auto object = platform::find_file(file);
  struct stat st;
  if (!object || ::fstat(object->fd(), &st) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_FILE_SIZE;
  }
  auto size = static_cast<std::uint64_t>(S_ISREG(st.st_mode) ? st.st_size : 0);
  if (size_high) *size_high = static_cast<DWORD>(size >> 32);
  // A file of 4294967295 bytes has the same low half as the failure value; the cleared last error
  // tells them apart.
  if (static_cast<DWORD>(size) == INVALID_FILE_SIZE) SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(size);
}

BOOL GetFileTime(HANDLE file, LPFILETIME creation, LPFILETIME last_access, LPFILETIME last_write) {
  auto object = platform::find_file(file);
  if (!object) return Fail(ERROR_INVALID_HANDLE);
  struct stat st;
  if (::fstat(object->fd(), &st) != 0) return platform::FailWithErrno(errno);
  if (creation) *creation = platform::internal::FileTimeFromTimespec(platform::internal::CreationTime(st));
  if (last_access) *last_access = platform::internal::FileTimeFromTimespec(st.st_atim);
  if (last_write) *last_write = platform::internal::FileTimeFromTimespec(st.st_mtim);
  return TRUE;
}

BOOL FlushFileBuffers(HANDLE file) {
  auto stream = platform::FindHandleAs<platform::StreamObject>(file);
  if (!stream) return Fail(ERROR_INVALID_HANDLE);
  return stream->Flush();
}

DWORD GetFileType(HANDLE file) {
  auto stream = platform::FindHandleAs<platform::StreamObject>(file);
  if (!stream) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FILE_TYPE_UNKNOWN;
  }
  SetLastError(ERROR_SUCCESS);
  return stream->FileType();
}

namespace {
// Widens the high half before shifting, since shifting a 32-bit value by 32 is undefined.
std::uint64_t join64(DWORD low, DWORD high) { return (static_cast<std::uint64_t>(high) << 32) | low; }
}  // namespace

BOOL LockFile(HANDLE file, DWORD offset_low, DWORD offset_high, DWORD bytes_low, DWORD bytes_high) {
  auto object = platform::find_file(file);
  if (!object) return Fail(ERROR_INVALID_HANDLE);
  return object->Lock(join64(offset_low, offset_high), join64(bytes_low, bytes_high));
}

BOOL UnlockFile(HANDLE file, DWORD offset_low, DWORD offset_high, DWORD bytes_low, DWORD bytes_high) {
  auto object = platform::find_file(file);
  if (!object) return Fail(ERROR_INVALID_HANDLE);
  return object->Unlock(join64(offset_low, offset_high), join64(bytes_low, bytes_high));
}

// ---- The 16-bit style calls ----

namespace {

// The cast sign-extends, so HFILE_ERROR (-1) becomes INVALID_HANDLE_VALUE.
HANDLE handle_of(HFILE file) { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(file)); }

HFILE hfile_of(HANDLE handle) {
  if (handle == INVALID_HANDLE_VALUE) return HFILE_ERROR;
  return static_cast<HFILE>(reinterpret_cast<std::intptr_t>(handle));
}

// Bits 4 to 6 hold the share mode and the low bits the access. Mode 0x22 is read and write with
// deny write: 0x22 & 0x70 is 0x20, so others may only read.
DWORD share_of(int mode) {
  switch (mode & 0x70) {
    case OF_SHARE_EXCLUSIVE: return 0;
    case OF_SHARE_DENY_WRITE: return FILE_SHARE_READ;
    case OF_SHARE_DENY_READ: return FILE_SHARE_WRITE;
    default: return FILE_SHARE_READ | FILE_SHARE_WRITE;  // compatibility mode and deny none
  }
}

}  // namespace

// The low two bits choose the access; a value of 3 matches neither test and opens for reading.
HFILE _lopen(LPCSTR path, int read_write) {
  DWORD access = GENERIC_READ;
  if ((read_write & 3) == OF_WRITE) access = GENERIC_WRITE;
  if ((read_write & 3) == OF_READWRITE) access = GENERIC_READ | GENERIC_WRITE;
  return hfile_of(CreateFileA(path, access, share_of(read_write), nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Other attribute bits are dropped, so they cannot reach CreateFileA as flags.
HFILE _lcreat(LPCSTR path, int attribute) {
  DWORD attributes = static_cast<DWORD>(attribute) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  return hfile_of(CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                              attributes ? attributes : FILE_ATTRIBUTE_NORMAL, nullptr));
}

UINT _lread(HFILE file, LPVOID buffer, UINT bytes) {
  DWORD done = 0;
  if (!ReadFile(handle_of(file), buffer, bytes, &done, nullptr)) return static_cast<UINT>(HFILE_ERROR);
  return done;
}

UINT _lwrite(HFILE file, LPCSTR buffer, UINT bytes) {
  // Writing nothing sets the end of the file at the file pointer.
  if (bytes == 0) return SetEndOfFile(handle_of(file)) ? 0 : static_cast<UINT>(HFILE_ERROR);
  DWORD done = 0;
  if (!WriteFile(handle_of(file), buffer, bytes, &done, nullptr)) return static_cast<UINT>(HFILE_ERROR);
  return done;
}

// The origins 0, 1 and 2 equal FILE_BEGIN, FILE_CURRENT and FILE_END, so they pass unchanged. The
// last error separates a failure from a position whose low word is 0xFFFFFFFF.
LONG _llseek(HFILE file, LONG offset, int origin) {
  DWORD result = SetFilePointer(handle_of(file), offset, nullptr, static_cast<DWORD>(origin));
  if (result == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS) return HFILE_ERROR;
  return static_cast<LONG>(result);
}

// The lookup accepts file objects only, so another kind of handle is refused instead of closed.
HFILE _lclose(HFILE file) {
  if (!platform::find_file(handle_of(file))) {
    SetLastError(ERROR_INVALID_HANDLE);
    return HFILE_ERROR;
  }
  return CloseHandle(handle_of(file)) ? 0 : HFILE_ERROR;
}
