/*
 * Carries out Windows file calls on host files: a Windows path is turned into a host path, a POSIX
 * call does the work, and errno becomes the last error. Deletes and renames pass through
 * with_delete_access, so they respect the share modes of files that are open. After a change of
 * name or a removal, the security kept for the path is moved or forgotten too. Moves put off until
 * a restart are appended to a list in the state folder, which RunPendingFileMoves later plays back
 * through the same public calls.
 */
#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/internal/file_sharing.h"
#include "platform/access_tokens.h"
#include "platform/last_error.h"
#include "platform/security/file_security.h"
#include "platform/security/security_support.h"
#include "platform/machine_root.h"
#include "platform/path_mapping.h"
#include "platform/profile.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

const char kPendingMovesFile[] = "pending-file-moves.txt";

// Runs an action on a name while no other open of the file refuses deletion:
// ERROR_SHARING_VIOLATION (or `busy_error`) when one does.
template <class Action>
DWORD with_delete_access(const fs::path& host, DWORD busy_error, Action action) {
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer. Only a regular file that
  // opens here takes part in the share test; for anything else the action runs directly.
  int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    return action();
  }
  DWORD result;
  {
    // The guard spans both the test and the action, so an open that takes the same guard cannot
    // come between them. The inner block ends before the close because the guard's destructor
    // still needs fd.
    internal::ShareGuard guard(fd);
    internal::ShareClaim claim;
    claim.remove = true;
    result = internal::TestShare(fd, claim) == ERROR_SUCCESS ? action() : busy_error;
  }
  ::close(fd);
  return result;
}

// The owner's write bit alone stands for the read-only attribute: mode 0444 is read-only, 0644 is
// not. A folder is never read-only here.
bool is_read_only(const struct stat& st) { return S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR); }

char drive_of(const std::string& full_path) { return full_path.empty() ? 'C' : full_path[0]; }

std::string last_component(const std::string& full_path) {
  auto slash = full_path.find_last_of('\\');
  return slash == std::string::npos ? full_path : full_path.substr(slash + 1);
}

// Appends one "source, tab, destination" line; a null destination leaves the part after the tab
// empty, which means delete. Paths are made full now because the process that plays the list back
// may have another current folder.
BOOL schedule_move(LPCSTR source, LPCSTR destination) {
  auto full_source = FullWindowsPath(source);
  if (!full_source) return FALSE;
  std::string full_destination;
  if (destination) {
    auto full = FullWindowsPath(destination);
    if (!full) return FALSE;
    full_destination = *full;
  }
  std::error_code ec;
  // ec is not looked at: if the folder is missing, the stream fails to open and the test of out
  // below reports it.
  MakeMachineFolder(StateFolder(), ec);
  std::ofstream out(StateFolder() / kPendingMovesFile, std::ios::app | std::ios::binary);
  out << *full_source << '\t' << full_destination << '\n';
  // Flushed before the test, since a write error may only show when the buffer goes out.
  out.flush();
  if (!out) return Fail(ERROR_WRITE_FAULT);
  return TRUE;
}

BOOL copy_then_delete(LPCSTR source, LPCSTR destination, bool replace) {
  if (!CopyFileA(source, destination, replace ? FALSE : TRUE)) return FALSE;
  if (!DeleteFileA(source)) {
    // Saved first, as deleting the copy can change the last error, and the caller should learn why
    // the source stayed.
    DWORD error = GetLastError();
    DeleteFileA(destination);
    return Fail(error);
  }
  return TRUE;
}

}  // namespace

namespace {

// Windows 9x carries out WININIT.INI's [Rename] section when it starts: each
// "target=source" moves source onto target and "NUL=source" deletes source;
// the file is then kept as WININIT.BAK.
int run_wininit_renames() {
  const std::string wininit = std::string(kWindowsDirectory) + "\\WININIT.INI";
  if (GetFileAttributesA(wininit.c_str()) == INVALID_FILE_ATTRIBUTES) return 0;
  std::vector<char> section(4096);
  DWORD length;
  // A result of the buffer size less 2 means the section was cut short, so 4094 for the first 4096
  // bytes doubles the buffer and reads again.
  while ((length = GetPrivateProfileSectionA("Rename", section.data(), static_cast<DWORD>(section.size()),
                                             wininit.c_str())) == section.size() - 2)
    section.resize(section.size() * 2);
  int done = 0;
  for (std::size_t pos = 0; pos < length;) {
    // The section is a run of null-terminated strings, so each step skips the entry and its null.
    // "C:\B.TXT=C:\A.TXT" splits at the first equals sign into target C:\B.TXT and source
    // C:\A.TXT.
    std::string entry(section.data() + pos);
    pos += entry.size() + 1;
    auto equals = entry.find('=');
    if (equals == std::string::npos) continue;
    std::string target = entry.substr(0, equals);
    std::string source = entry.substr(equals + 1);
    BOOL ok = FileNamesEqual(target, "NUL")
                  ? DeleteFileA(source.c_str())
                  : MoveFileExA(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED);
    if (ok) ++done;
  }
  const std::string backup = std::string(kWindowsDirectory) + "\\WININIT.BAK";
  // Done even when some entries failed; with the file renamed, the next start does not carry them
  // out again.
  MoveFileExA(wininit.c_str(), backup.c_str(), MOVEFILE_REPLACE_EXISTING);
  return done;
}

}  // namespace

// Returns how many moves and deletes succeeded, from WININIT.INI and the list together. Failed
// entries are not put back.
int RunPendingFileMoves() {
  int done = run_wininit_renames();
  fs::path list = StateFolder() / kPendingMovesFile;
  fs::path taken = StateFolder() / (std::string(kPendingMovesFile) + ".running");
  // The list is renamed before it is read, so a move scheduled meanwhile starts a new list instead
  // of being lost with the unlink below. With no list to rename, only the first count is returned.
  if (::rename(list.c_str(), taken.c_str()) != 0) return done;
  std::ifstream in(taken, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    auto tab = line.find('\t');
    if (tab == std::string::npos) continue;
    std::string source = line.substr(0, tab);
    std::string destination = line.substr(tab + 1);
    BOOL ok = destination.empty() ? DeleteFileA(source.c_str())
                                  : MoveFileExA(source.c_str(), destination.c_str(),
                                                MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED);
    if (ok) ++done;
  }
  in.close();
  ::unlink(taken.c_str());
  return done;
}

}  // namespace platform

using platform::Fail;

BOOL DeleteFileA(LPCSTR file_name) {
  if (!file_name) return Fail(ERROR_PATH_NOT_FOUND);
  auto host = platform::HostPathFromWindowsPath(file_name, false);
  if (!host) return FALSE;
  struct stat st;
  // lstat looks at the name itself, as unlink removes a link and not what it points to.
  if (::lstat(host->c_str(), &st) != 0) return platform::FailWithErrno(errno);
  if (S_ISDIR(st.st_mode) || platform::is_read_only(st)) return Fail(ERROR_ACCESS_DENIED);
  // errno is turned into an error code inside the action, before the unlock and close in
  // with_delete_access can overwrite it.
  DWORD error = platform::with_delete_access(*host, ERROR_SHARING_VIOLATION, [&]() -> DWORD {
    return ::unlink(host->c_str()) == 0 ? ERROR_SUCCESS : platform::ErrorFromErrno(errno);
  });
  if (error != ERROR_SUCCESS) return Fail(error);
  platform::security::ForgetFileSecurity(file_name);
  return TRUE;
}

BOOL CopyFileA(LPCSTR existing_file_name, LPCSTR new_file_name, BOOL fail_if_exists) {
  if (!existing_file_name || !new_file_name) return Fail(ERROR_INVALID_PARAMETER);
  // The source is opened first, so a missing or refused source leaves an existing target
  // untouched.
  HANDLE source = CreateFileA(existing_file_name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (source == INVALID_HANDLE_VALUE) return FALSE;
  HANDLE target = CreateFileA(new_file_name, GENERIC_WRITE, 0, nullptr, fail_if_exists ? CREATE_NEW : CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (target == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    CloseHandle(source);
    return Fail(error);
  }
  std::vector<char> buffer(64 * 1024);
  BOOL ok = TRUE;
  for (;;) {
    DWORD got = 0, put = 0;
    if (!ReadFile(source, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) ok = FALSE;
    if (!ok || got == 0) break;
    if (!WriteFile(target, buffer.data(), got, &put, nullptr)) ok = FALSE;
    if (!ok) break;
  }
  // Read before the handles are closed, which could replace the error of the failed read or write.
  DWORD error = GetLastError();
  CloseHandle(target);
  CloseHandle(source);
  if (!ok) {
    // A partly written target is not left behind.
    DeleteFileA(new_file_name);
    return Fail(error);
  }
  // The copy keeps the source's last-write time and read-only attribute, and
  // a copied program stays a program that can be started.
  auto from = platform::HostPathFromWindowsPath(existing_file_name, false);
  auto to = platform::HostPathFromWindowsPath(new_file_name, false);
  struct stat st;
  // Runs after the target is closed, since later writes would change its time again. Failures here
  // do not fail the copy.
  if (from && to && ::stat(from->c_str(), &st) == 0) {
    timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, to->c_str(), times, 0);
    struct stat copied;
    // A read-only source passes on its mode without write bits. Otherwise only execute bits are
    // added: source 0755 and copy 0644 give 0755.
    if (platform::is_read_only(st)) {
      ::chmod(to->c_str(), st.st_mode & 07555);
    } else if ((st.st_mode & 0111) != 0 && ::stat(to->c_str(), &copied) == 0) {
      ::chmod(to->c_str(), (copied.st_mode & 07777) | (st.st_mode & 0111));
    }
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

// Without MOVEFILE_REPLACE_EXISTING, an existing target makes this fail with ERROR_ALREADY_EXISTS.
BOOL MoveFileA(LPCSTR existing_file_name, LPCSTR new_file_name) {
  return MoveFileExA(existing_file_name, new_file_name, MOVEFILE_COPY_ALLOWED);
}

// Moves by rename within a drive and by copy and delete between drives. Checks on the target come
// first, so a refusal leaves both names as they were.
BOOL MoveFileExA(LPCSTR existing_file_name, LPCSTR new_file_name, DWORD flags) {
  if (!existing_file_name) return Fail(ERROR_INVALID_PARAMETER);
  if (flags & MOVEFILE_DELAY_UNTIL_REBOOT) {
    // Scheduling a move at the next restart is for administrators (on Windows NT, which has accounts).
    if (!platform::security::SecurityCallsMissing() && !platform::ProcessToken().IsAdministrator())
      return Fail(ERROR_ACCESS_DENIED);
    return platform::schedule_move(existing_file_name, new_file_name);
  }
  // A null target means delete, and only the delayed form above accepts it.
  if (!new_file_name) return Fail(ERROR_INVALID_PARAMETER);
  auto full_source = platform::FullWindowsPath(existing_file_name);
  auto full_target = platform::FullWindowsPath(new_file_name);
  if (!full_source || !full_target) return FALSE;
  auto source = platform::HostPathFromWindowsPath(*full_source, false);
  if (!source) return FALSE;
  auto target = platform::HostPathFromWindowsPath(*full_target, true);
  if (!target) return FALSE;
  struct stat source_stat;
  if (::lstat(source->c_str(), &source_stat) != 0) return platform::FailWithErrno(errno);
  bool directory = S_ISDIR(source_stat.st_mode);

  // For readme.txt to README.TXT both names can map to one host path; the existence check would
  // then refuse the move, so it is skipped and the new spelling is put on the source's folder.
  if (*target == *source) {
    // The same entry under another spelling: only the case of the name changes.
    target = source->parent_path() / platform::last_component(*full_target);
  } else {
    struct stat target_stat;
    if (::lstat(target->c_str(), &target_stat) == 0) {
      if (!(flags & MOVEFILE_REPLACE_EXISTING) || directory) return Fail(ERROR_ALREADY_EXISTS);
      if (S_ISDIR(target_stat.st_mode) || platform::is_read_only(target_stat)) return Fail(ERROR_ACCESS_DENIED);
      // The empty action makes this a pure test: does another open of the target refuse deletion?
      // Here the answer is ERROR_ACCESS_DENIED, while a busy source gives ERROR_SHARING_VIOLATION.
      DWORD busy = platform::with_delete_access(*target, ERROR_ACCESS_DENIED, [] { return ERROR_SUCCESS; });
      if (busy != ERROR_SUCCESS) return Fail(busy);
    }
  }
  // The drive letters decide, not the host file systems. A folder is never copied across drives,
  // whatever the flags.
  if (platform::drive_of(*full_source) != platform::drive_of(*full_target)) {
    if (directory || !(flags & MOVEFILE_COPY_ALLOWED)) return Fail(ERROR_NOT_SAME_DEVICE);
    // Comes before the copy because copy_then_delete ends in DeleteFileA, which forgets the
    // security of the source path.
    platform::security::MoveFileSecurity(*full_source, *full_target);
    BOOL moved = platform::copy_then_delete(full_source->c_str(), full_target->c_str(), flags & MOVEFILE_REPLACE_EXISTING);
    if (!moved) {
      // Keeps the last error of the failed copy for the caller across the next call.
      platform::PreserveLastError keep;
      platform::security::MoveFileSecurity(*full_target, *full_source);
    }
    return moved;
  }
  DWORD error = platform::with_delete_access(*source, ERROR_SHARING_VIOLATION, [&]() -> DWORD {
    return ::rename(source->c_str(), target->c_str()) == 0 ? ERROR_SUCCESS : platform::ErrorFromErrno(errno);
  });
  if (error == ERROR_SUCCESS) {
    platform::security::MoveFileSecurity(*full_source, *full_target);
    return TRUE;
  }
  // A filled folder in the way is reported like any other existing target.
  return Fail(error == ERROR_DIR_NOT_EMPTY ? ERROR_ALREADY_EXISTS : error);
}

BOOL CreateDirectoryA(LPCSTR path_name, LPSECURITY_ATTRIBUTES security) {
  if (!path_name) return Fail(ERROR_PATH_NOT_FOUND);
  DWORD security_error = ERROR_SUCCESS;
  // Checked before mkdir, so bad security attributes leave no folder behind.
  if (!platform::security::ValidateCreationSecurity(security, security_error)) return Fail(security_error);
  auto host = platform::HostPathFromWindowsPath(path_name, true);
  if (!host) return FALSE;
  if (::mkdir(host->c_str(), 0777) != 0) return errno == EEXIST ? Fail(ERROR_ALREADY_EXISTS) : platform::FailWithErrno(errno);
  platform::security::KeepCreationSecurity(path_name, security);
  return TRUE;
}

BOOL RemoveDirectoryA(LPCSTR path_name) {
  if (!path_name) return Fail(ERROR_PATH_NOT_FOUND);
  // The length test below needs the full form: a root such as "C:\" has three characters, while a
  // short relative name may be a plain folder.
  auto full = platform::FullWindowsPath(path_name);
  if (!full) return FALSE;
  if (full->size() <= 3) return Fail(ERROR_ACCESS_DENIED);  // a drive's root
  auto host = platform::HostPathFromWindowsPath(*full, false);
  if (!host) return FALSE;
  struct stat st;
  if (::lstat(host->c_str(), &st) != 0) return platform::FailWithErrno(errno);
  if (!S_ISDIR(st.st_mode)) return Fail(ERROR_DIRECTORY);
  if (::rmdir(host->c_str()) != 0) return platform::FailWithErrno(errno);
  platform::security::ForgetFileSecurity(*full);
  return TRUE;
}

// A folder yields only the directory flag; anything else yields the archive flag, plus read-only
// where it applies. stat follows links, so a link shows its target's attributes.
DWORD GetFileAttributesA(LPCSTR file_name) {
  if (!file_name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_FILE_ATTRIBUTES;
  }
  auto host = platform::HostPathFromWindowsPath(file_name, false);
  struct stat st;
  if (!host) return INVALID_FILE_ATTRIBUTES;
  if (::stat(host->c_str(), &st) != 0) {
    platform::FailWithErrno(errno);
    return INVALID_FILE_ATTRIBUTES;
  }
  if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
  return FILE_ATTRIBUTE_ARCHIVE | (platform::is_read_only(st) ? FILE_ATTRIBUTE_READONLY : 0);
}

BOOL SetFileAttributesA(LPCSTR file_name, DWORD attributes) {
  if (!file_name) return Fail(ERROR_INVALID_PARAMETER);
  auto host = platform::HostPathFromWindowsPath(file_name, false);
  if (!host) return FALSE;
  struct stat st;
  if (::stat(host->c_str(), &st) != 0) return platform::FailWithErrno(errno);
  if (S_ISDIR(st.st_mode)) return TRUE;  // folders keep no attributes here
  mode_t mode = st.st_mode & 07777;
  // Setting read-only clears every write bit, but clearing it gives back only the owner's: 0664
  // becomes 0444, then 0644. Other attribute bits are ignored.
  mode = (attributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~mode_t{0222}) : (mode | S_IWUSR);
  if (::chmod(host->c_str(), mode) != 0) return platform::FailWithErrno(errno);
  return TRUE;
}

namespace {

// Reads all fields from one stat call, so they describe the same file at the same moment. Anything
// but a regular file gives nullopt with ERROR_ACCESS_DENIED.
std::optional<platform::FileStamp> StampOfHostFile(const std::string& host_path) {
  struct stat st;
  if (::stat(host_path.c_str(), &st) != 0) {
    platform::FailWithErrno(errno);
    return std::nullopt;
  }
  if (!S_ISREG(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return std::nullopt;
  }
  platform::FileStamp stamp;
  stamp.host_path = host_path;
  stamp.device = static_cast<std::uint64_t>(st.st_dev);
  stamp.inode = static_cast<std::uint64_t>(st.st_ino);
  stamp.size = static_cast<std::uint64_t>(st.st_size);
  // Widened before multiplying, so the product is computed in 64 bits: 2 seconds and 5 nanoseconds
  // give 2000000005.
  stamp.modified_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  return stamp;
}

}  // namespace

std::optional<platform::FileStamp> platform::GetFileStamp(std::string_view windows_path) {
  auto host = HostPathFromWindowsPath(windows_path, false);
  if (!host) return std::nullopt;
  return StampOfHostFile(host->string());
}

// Uses the host path kept in the earlier stamp, without mapping a Windows path again. If another
// file has taken that path, the new stamp describes that file, so the caller has to compare the
// two.
std::optional<platform::FileStamp> platform::RestampFile(const FileStamp& earlier) {
  if (earlier.host_path.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return std::nullopt;
  }
  return StampOfHostFile(earlier.host_path);
}
