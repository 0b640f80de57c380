#include "platform/profile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/internal/profile_cache.h"
#include "platform/last_error.h"
#include "platform/machine_root.h"
#include "platform/path_mapping.h"
#include "platform/profile_document.h"
#include "platform/system_info.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

constexpr const char* kWinIni = "WIN.INI";

// Where a profile file's Windows path leads, shared by the reads that use it.
struct MappedFile {
  fs::path host;
  bool is_win_ini = false;
  std::string memo_key;  // the machine root's generation and the Windows path
};

struct ProfileFile {
  std::shared_ptr<const MappedFile> mapped;
  bool remembered = false;  // the mapping came from the memo
  const fs::path& host() const { return mapped->host; }
};

// Mapping a Windows path looks at each of its folders; a read maps a profile
// file's path once and then uses the remembered host path while a file is
// there. The read's own look at the file proves it; a path that names no file
// is mapped afresh, so a file made since under another case is found. Writes
// always map afresh.
class MappingMemo {
 public:
  std::optional<ProfileFile> Find(const std::string& key) {
    std::lock_guard guard(lock_);
    auto found = files_.find(key);
    if (found == files_.end()) return std::nullopt;
    return ProfileFile{found->second, true};
  }
  void Store(const std::shared_ptr<const MappedFile>& file) {
    std::lock_guard guard(lock_);
    if (files_.size() >= kMaxFiles) files_.clear();
    files_[file->memo_key] = file;
  }

 private:
  static constexpr std::size_t kMaxFiles = 64;
  std::mutex lock_;
  std::unordered_map<std::string, std::shared_ptr<const MappedFile>> files_;
};

// Never destroyed: profiles may be read from static destructors.
MappingMemo& memo() {
  static MappingMemo* instance = new MappingMemo;
  return *instance;
}

std::optional<ProfileFile> map_afresh(const std::string& full, std::string memo_key) {
  auto host = HostPathFromWindowsPath(full, true);
  if (!host) return std::nullopt;
  const bool is_win_ini = FileNamesEqual(host->filename().string(), kWinIni) && host->parent_path() == WindowsFolder();
  auto mapped = std::make_shared<const MappedFile>(MappedFile{*host, is_win_ini, std::move(memo_key)});
  memo().Store(mapped);
  return ProfileFile{std::move(mapped), false};
}

enum class Use { kRead, kWrite };

std::optional<ProfileFile> resolve(LPCSTR file_name, Use use = Use::kRead) {
  std::string name = file_name ? file_name : kWinIni;
  if (name.find_first_of("\\/:") == std::string::npos) name = std::string(kWindowsDirectory) + "\\" + name;
  auto full = FullWindowsPath(name);
  if (!full) return std::nullopt;
  // The root's generation stands for the root: it changes whenever the root does.
  std::string key = std::to_string(MachineRootGeneration()) + '\n' + *full;
  if (use == Use::kRead)
    if (auto remembered = memo().Find(key)) return remembered;
  return map_afresh(*full, std::move(key));
}

// The file's document as it stands now (kept parsed between reads).
std::shared_ptr<const ProfileDocument> load(const fs::path& host) { return internal::LoadProfileDocument(host); }

std::shared_ptr<const ProfileDocument> load(ProfileFile& file) {
  bool found = false;
  auto document = internal::LoadProfileDocument(file.host(), &found);
  if (found || !file.remembered) return document;
  // The remembered host path names no file any more: map the path afresh.
  const std::string& memo_key = file.mapped->memo_key;
  std::size_t cut = memo_key.rfind('\n');
  auto fresh = map_afresh(memo_key.substr(cut + 1), memo_key);
  if (!fresh) return document;
  file = std::move(*fresh);
  return internal::LoadProfileDocument(file.host());
}

// Holds the machine's profile lock: read-modify-write cycles of all processes take turns.
class ProfileWriteLock {
 public:
  ProfileWriteLock() {
    std::error_code ec;
    MakeMachineFolder(StateFolder(), ec);
    fd_ = ::open((StateFolder() / "profile.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      int result;
      while ((result = ::flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {
      }
      held_ = result == 0;
    }
  }
  // Whether writers of all processes are serialised by this lock.
  bool Held() const { return held_; }
  ~ProfileWriteLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  ProfileWriteLock(const ProfileWriteLock&) = delete;
  ProfileWriteLock& operator=(const ProfileWriteLock&) = delete;

 private:
  int fd_ = -1;
  bool held_ = false;
};

// Creates the file that a new copy of `host` is written to. Under the lock
// the name is fixed per file, so a write killed midway leaves nothing that
// the next write of that file does not remove; without it a unique name.
fs::path fixed_temporary(const fs::path& host) {
  return host.parent_path() / (".inkhost-profile-" + host.filename().string() + ".tmp");
}

int create_temporary(const fs::path& host, bool serialised, std::string& temp) {
  if (!serialised) {
    temp = (host.parent_path() / ".inkhost-profile-XXXXXX").string();
    return ::mkstemp(temp.data());
  }
  temp = fixed_temporary(host).string();
  ::unlink(temp.c_str());  // a killed write's leftover, or whatever else took the name: never written through
  return ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

bool write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Applies an edit to a profile file and replaces it atomically; FALSE with the last error on failure.
BOOL edit(const fs::path& host, const std::function<void(ProfileDocument&)>& change) {
  ProfileWriteLock lock;
  struct stat st;
  bool exists = ::stat(host.c_str(), &st) == 0;
  if (exists && (!S_ISREG(st.st_mode) || !(st.st_mode & S_IWUSR))) return Fail(ERROR_ACCESS_DENIED);
  auto before = internal::ReadWholeFile(host);
  if (exists && !before) return Fail(ERROR_ACCESS_DENIED);
  auto document = ProfileDocument::Parse(before ? *before : std::string());
  change(document);
  std::string after = document.Serialize();
  // An edit that changes nothing writes nothing; one that leaves a missing file
  // empty (a deletion) makes no file, where a folder would have taken it.
  struct stat folder;
  const bool unchanged = before ? after == *before
                                : after.empty() && ::stat(host.parent_path().c_str(), &folder) == 0 &&
                                      S_ISDIR(folder.st_mode);
  if (unchanged) {
    if (lock.Held()) ::unlink(fixed_temporary(host).c_str());  // a killed write's leftover
    return TRUE;
  }
  // A new copy renamed over the file: readers see the old or the new whole
  // file, and the file's identity changes, which readers' caches notice.
  std::string temp;
  int fd = create_temporary(host, lock.Held(), temp);
  if (fd < 0) return errno == ENOENT ? Fail(ERROR_PATH_NOT_FOUND) : FailWithErrno(errno);
  ::fchmod(fd, exists ? (st.st_mode & 07777) : 0666 & ~0022);
  bool ok = write_all(fd, after);
  int error = errno;
  ::close(fd);
  if (ok && ::rename(temp.c_str(), host.c_str()) == 0) {
    internal::RememberProfileDocument(host, std::move(after), std::move(document));
    return TRUE;
  }
  error = ok ? errno : error;
  ::unlink(temp.c_str());
  internal::ForgetProfileDocument(host);
  return error == ENOSPC ? Fail(ERROR_DISK_FULL) : FailWithErrno(error);
}

DWORD copy_value(std::string_view text, LPSTR out, DWORD size) {
  if (text.size() >= size) {
    std::memcpy(out, text.data(), size - 1);
    out[size - 1] = '\0';
    SetLastError(ERROR_MORE_DATA);
    return size - 1;
  }
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
  return static_cast<DWORD>(text.size());
}

// Strings each ended by a NUL and the list by one more; a list that does not fit is cut
// and ended by two NULs, and the result is size - 2.
DWORD copy_list(const std::vector<std::string>& items, LPSTR out, DWORD size) {
  std::string joined;
  for (const auto& item : items) {
    joined += item;
    joined += '\0';
  }
  if (joined.size() + 1 <= size) {
    std::memcpy(out, joined.data(), joined.size());
    out[joined.size()] = '\0';
    if (joined.empty() && size > 1) out[1] = '\0';
    return static_cast<DWORD>(joined.size());
  }
  if (size < 2) {
    out[0] = '\0';
    return 0;
  }
  std::memcpy(out, joined.data(), size - 2);
  out[size - 2] = '\0';
  out[size - 1] = '\0';
  SetLastError(ERROR_MORE_DATA);
  return size - 2;
}

// Windows drops the trailing blanks of a default value.
std::string_view trimmed_default(LPCSTR default_value) {
  std::string_view text = default_value ? default_value : "";
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// The value of a key, quotes removed, with WIN.INI's "intl" keys falling back to the machine's locale.
std::optional<std::string> lookup(const ProfileFile& file, const ProfileDocument& document, std::string_view section,
                                  std::string_view key) {
  if (auto value = document.Value(section, key)) return std::string(StripProfileQuotes(*value));
  if (file.mapped->is_win_ini && FileNamesEqual(section, "intl")) return LocaleProfileValue(key);
  return std::nullopt;
}

}  // namespace

std::string_view StripProfileQuotes(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

UINT ParseProfileInt(std::string_view value) {
  std::size_t i = 0;
  while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
  bool negative = false;
  if (i < value.size() && (value[i] == '-' || value[i] == '+')) negative = value[i++] == '-';
  unsigned base = 10;
  if (i + 1 < value.size() && value[i] == '0') {
    char kind = static_cast<char>(value[i + 1] | 0x20);
    if (kind == 'x') base = 16;
    if (kind == 'o') base = 8;
    if (kind == 'b') base = 2;
    if (base != 10) i += 2;
  }
  UINT result = 0;
  for (; i < value.size(); ++i) {
    char c = value[i];
    unsigned digit = c >= '0' && c <= '9' ? static_cast<unsigned>(c - '0')
                     : (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? static_cast<unsigned>((c | 0x20) - 'a' + 10)
                                                             : 99;
    if (digit >= base) break;
    result = result * base + digit;
  }
  return negative ? 0u - result : result;
}

std::optional<std::string> ReadProfileValue(const fs::path& host_file, std::string_view section, std::string_view key) {
  auto value = load(host_file)->Value(section, key);
  if (!value) return std::nullopt;
  return std::string(StripProfileQuotes(*value));
}

bool WriteProfileValue(const fs::path& host_file, std::string_view section, std::string_view key, const std::string* value) {
  return edit(host_file, [&](ProfileDocument& document) {
    if (value) document.SetValue(section, key, *value);
    else document.DeleteKey(section, key);
  });
}

}  // namespace platform

DWORD GetPrivateProfileStringA(LPCSTR app_name, LPCSTR key_name, LPCSTR default_value, LPSTR returned, DWORD size,
                               LPCSTR file_name) {
  if (!returned || size == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto file = platform::resolve(file_name);
  if (!file) return platform::copy_value(platform::trimmed_default(default_value), returned, size);
  auto document = platform::load(*file);
  SetLastError(ERROR_SUCCESS);
  if (!app_name) return platform::copy_list(document->SectionNames(), returned, size);
  if (!key_name) {
    auto keys = document->KeyNames(app_name);
    if (!keys) SetLastError(ERROR_FILE_NOT_FOUND);
    return platform::copy_list(keys ? *keys : std::vector<std::string>{}, returned, size);
  }
  if (auto value = platform::lookup(*file, *document, app_name, key_name)) return platform::copy_value(*value, returned, size);
  DWORD result = platform::copy_value(platform::trimmed_default(default_value), returned, size);
  if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_FILE_NOT_FOUND);
  return result;
}

UINT GetPrivateProfileIntA(LPCSTR app_name, LPCSTR key_name, INT default_value, LPCSTR file_name) {
  if (!app_name || !key_name) return static_cast<UINT>(default_value);
  auto file = platform::resolve(file_name);
  if (!file) return static_cast<UINT>(default_value);
  auto document = platform::load(*file);
  auto value = platform::lookup(*file, *document, app_name, key_name);
  if (!value || value->empty()) return static_cast<UINT>(default_value);
  return platform::ParseProfileInt(*value);
}

DWORD GetPrivateProfileSectionA(LPCSTR app_name, LPSTR returned, DWORD size, LPCSTR file_name) {
  if (!returned || size == 0 || !app_name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto file = platform::resolve(file_name);
  auto entries = file ? platform::load(*file)->SectionEntries(app_name) : std::nullopt;
  SetLastError(entries ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
  return platform::copy_list(entries ? *entries : std::vector<std::string>{}, returned, size);
}

DWORD GetPrivateProfileSectionNamesA(LPSTR returned, DWORD size, LPCSTR file_name) {
  if (!returned || size == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto file = platform::resolve(file_name);
  SetLastError(ERROR_SUCCESS);
  return platform::copy_list(file ? platform::load(*file)->SectionNames() : std::vector<std::string>{}, returned, size);
}

BOOL WritePrivateProfileStringA(LPCSTR app_name, LPCSTR key_name, LPCSTR value, LPCSTR file_name) {
  if (!app_name && !key_name && !value) {
    SetLastError(ERROR_SUCCESS);
    return FALSE;  // every write reaches the file at once: there is nothing to flush
  }
  if (!app_name) return platform::Fail(ERROR_INVALID_PARAMETER);
  auto file = platform::resolve(file_name, platform::Use::kWrite);
  if (!file) return FALSE;
  return platform::edit(file->host(), [&](platform::ProfileDocument& document) {
    if (!key_name) document.DeleteSection(app_name);
    else if (!value) document.DeleteKey(app_name, key_name);
    else document.SetValue(app_name, key_name, value);
  });
}

BOOL WritePrivateProfileSectionA(LPCSTR app_name, LPCSTR entries, LPCSTR file_name) {
  if (!app_name) return platform::Fail(ERROR_INVALID_PARAMETER);
  auto file = platform::resolve(file_name, platform::Use::kWrite);
  if (!file) return FALSE;
  std::vector<std::string> lines;
  for (const char* entry = entries; entry && *entry; entry += std::strlen(entry) + 1) lines.emplace_back(entry);
  return platform::edit(file->host(), [&](platform::ProfileDocument& document) {
    if (!entries) document.DeleteSection(app_name);
    else document.ReplaceSection(app_name, lines);
  });
}

DWORD GetProfileStringA(LPCSTR app_name, LPCSTR key_name, LPCSTR default_value, LPSTR returned, DWORD size) {
  return GetPrivateProfileStringA(app_name, key_name, default_value, returned, size, platform::kWinIni);
}

UINT GetProfileIntA(LPCSTR app_name, LPCSTR key_name, INT default_value) {
  return GetPrivateProfileIntA(app_name, key_name, default_value, platform::kWinIni);
}

BOOL WriteProfileStringA(LPCSTR app_name, LPCSTR key_name, LPCSTR value) {
  return WritePrivateProfileStringA(app_name, key_name, value, platform::kWinIni);
}
