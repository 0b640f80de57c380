// Deleting a job's files, the shared draw-object file's reference count and
// the deferred-deletion lists that the next start retries.
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>

#include "journal/file_handle.h"
#include "journal/journal.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/find_files.h"
#include "platform/last_error.h"
#include "platform/path_mapping.h"

namespace jobkeep {

namespace {

constexpr int kLockAttempts = 10;
constexpr DWORD kLockRetryMs = 100;

WORD Word(const unsigned char* bytes, int at) { return static_cast<WORD>(bytes[at] | bytes[at + 1] << 8); }

bool ReadHeader(HANDLE file, unsigned char (&header)[kSharedObjectHeaderSize]) {
  DWORD got = 0;
  if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return false;
  return ReadFile(file, header, kSharedObjectHeaderSize, &got, nullptr) && got == kSharedObjectHeaderSize &&
         Word(header, 2) == kSharedObjectHeaderSize;
}

bool HasParentStep(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

// The folder part of a full Windows path ("C:\A" for "C:\A\b"), or nullopt.
std::optional<std::string> FolderOf(std::string_view path) {
  auto full = platform::FullWindowsPath(path);
  if (!full) return std::nullopt;
  const std::size_t slash = full->rfind('\\');
  if (slash == std::string::npos) return std::nullopt;
  return full->substr(0, slash);
}

// A file that is missing or empty, or a pipe or a device in its place: no
// job's draw objects or count are in it. Only its size is read, never its
// header, which another program may hold locked while it counts down.
bool HoldsNothing(const char* path) {
  if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) return true;
  FileHandle file(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return GetLastError() == ERROR_BAD_FILE_TYPE;
  return GetFileSize(file.get(), nullptr) == 0;
}

}  // namespace

int RemoveFile(const char* path) {
  if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) return 1;
  return DeleteFileA(path) ? 1 : 0;
}

// A deletion may touch only files inside the folder that holds the journal or
// list naming them: a journal or list is outside input and must not steer a
// deletion anywhere else on the machine.
bool IsInsideFolderOf(std::string_view full_path, std::string_view folder_of) {
  if (full_path.empty() || HasParentStep(full_path)) return false;
  const auto folder = FolderOf(folder_of);
  const auto target = platform::FullWindowsPath(full_path);
  return folder && target && target->size() > folder->size() + 1 && (*target)[folder->size()] == '\\' &&
         platform::FileNamesEqual(target->substr(0, folder->size()), *folder);
}

bool CJournal::DeletionAllowed(const std::string& full_path, std::string_view folder_of) {
  const bool allowed = IsInsideFolderOf(full_path, folder_of);
  if (!allowed) {
    refused_.push_back(full_path);
    std::fprintf(stderr, "jobkeep: refused to delete \"%s\": outside the folder of \"%s\"\n", full_path.c_str(),
                 std::string(folder_of).c_str());
  }
  return allowed;
}

void CJournal::RemoveOrList(const char* full_path) {
  if (!RemoveFile(full_path)) AddDeferredDeletion(full_path, nullptr);
}

int CJournal::DeleteJobFiles() {
  // A journal deleted under its job still names the job's files from its last read.
  const bool from_last_read = parsed_size_ == 0 && !last_read_entries_.empty();
  if (parsed_size_ == 0 && !from_last_read) {
    status_ = kJournalInvalid;
    return 0;
  }
  // Copied: the lookups below overwrite the path buffer and may not change the entries.
  const std::vector<Entry> entries = from_last_read ? last_read_entries_ : entries_;
  for (const Entry& entry : entries) {
    if (entry.id != kKeyDrawObject && entry.id != kKeyPrintSheetProperties && entry.id != kKeyDrawCommand) continue;
    const std::string name = Value(entry);
    const std::string full = MakePath(name.c_str());
    const bool names_other_place = name.find(':') != std::string::npos || name.starts_with('\\') || name.starts_with('/');
    if (names_other_place || !DeletionAllowed(full, path_)) {
      if (names_other_place) {
        refused_.push_back(full);
        std::fprintf(stderr, "jobkeep: refused to delete \"%s\": the journal names another place\n", name.c_str());
      }
      continue;
    }
    if (entry.id == kKeyDrawObject) {
      if (ReleaseDrawObject(full.c_str(), true) || HoldsNothing(full.c_str())) {
        // Released by its last job, or missing or empty, so that no job can
        // count on it: it goes now, and nothing is listed for a file that
        // is not there.
        RemoveOrList(full.c_str());
      } else {
        AddDeferredDeletion(full.c_str(), nullptr);
      }
    } else {
      RemoveOrList(full.c_str());
    }
  }
  const std::string journal = path_;
  RemoveOrList(journal.c_str());
  status_ = kJournalOk;
  return 1;
}

int CJournal::ReleaseDrawObject(const char* path, bool decrement) {
  status_ = kJournalOk;
  if (decrement) {
    FileHandle file(CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
      status_ = kJournalMissing;
      return 0;
    }
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
      if (attempt > 0) Sleep(kLockRetryMs);
      if (!LockFile(file.get(), 0, 0, kSharedObjectHeaderSize, 0)) continue;
      unsigned char header[kSharedObjectHeaderSize];
      bool done = false;
      if (ReadHeader(file.get(), header)) {
        // A count already at 0 stays 0: wrapping would keep the file forever.
        const WORD count = Word(header, 10);
        if (count > 0) {
          header[10] = static_cast<unsigned char>((count - 1) & 0xFF);
          header[11] = static_cast<unsigned char>((count - 1) >> 8);
        }
        DWORD written = 0;
        done = SetFilePointer(file.get(), 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
               WriteFile(file.get(), header, kSharedObjectHeaderSize, &written, nullptr) &&
               written == kSharedObjectHeaderSize;
      } else {
        done = true;  // not a draw-object header: nothing to count down
      }
      UnlockFile(file.get(), 0, 0, kSharedObjectHeaderSize, 0);
      if (done) break;
    }
  }
  FileHandle file(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  unsigned char header[kSharedObjectHeaderSize];
  if (!file.valid() || !ReadHeader(file.get(), header)) {
    status_ = kJournalMissing;
    return 0;
  }
  return Word(header, 10) == 0 && Word(header, 8) != 0 ? 1 : 0;
}

int CJournal::IsDrawObjectFile(const char* path) {
  FileHandle file(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  unsigned char header[kSharedObjectHeaderSize];
  return file.valid() && ReadHeader(file.get(), header) && header[0] == 'O' && header[1] == 'E' ? 1 : 0;
}

int CJournal::AddDeferredDeletion(const char* path, const char* list) {
  std::string list_path;
  if (list != nullptr) {
    list_path = list;
  } else {
    if (path_.size() < 3) {
      status_ = kJournalMissing;
      return 0;
    }
    list_path = path_.substr(0, path_.size() - 3) + "SJA";
  }
  FileHandle file(CreateFileA(list_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    status_ = kJournalMissing;
    return 0;
  }
  std::string text;
  if (GetFileSize(file.get(), nullptr) == 0) text = std::string(kJournalHeaderLine) + "\n";
  text += path;
  text += '\n';
  DWORD written = 0;
  if (SetFilePointer(file.get(), 0, nullptr, FILE_END) == INVALID_SET_FILE_POINTER ||
      !WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
      written != text.size()) {
    status_ = kJournalMissing;
    return 0;
  }
  return 1;
}

int CJournal::ReplayDeferredDeletions() {
  std::string mask = GetSearchMask();
  if (mask.size() < 3) return 1;
  mask.replace(mask.size() - 3, 3, "SJA");
  std::vector<std::string> lists;
  WIN32_FIND_DATAA data{};
  HANDLE search = FindFirstFileA(mask.c_str(), &data);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      lists.push_back(spool_path_ + "\\" + data.cFileName);
    } while (FindNextFileA(search, &data));
    FindClose(search);
  }
  for (const std::string& list : lists) ReplayDeletionList(list.c_str());
  return 1;
}

int CJournal::ReplayDeletionList(const char* list_path) {
  status_ = kJournalOk;
  std::string text;
  try {
    FileHandle file(CreateFileA(list_path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
      status_ = kJournalMissing;
      return 0;
    }
    const DWORD size = GetFileSize(file.get(), nullptr);
    if (size == INVALID_FILE_SIZE || size > kJournalSizeLimit) {
      status_ = kJournalMissing;
      return 0;
    }
    text.resize(size);
    DWORD got = 0;
    if (size > 0 && (!ReadFile(file.get(), text.data(), size, &got, nullptr) || got != size)) {
      status_ = kJournalMissing;
      return 0;
    }
  } catch (const std::bad_alloc&) {
    status_ = kJournalNoMemory;
    return 0;
  }
  if (!CheckHeaderText(text.data(), text.size())) {
    status_ = kJournalMissing;
    return 0;
  }
  if (!DeleteFileA(list_path)) {
    status_ = kJournalMissing;
    return 0;
  }
  std::size_t start = kJournalHeaderMinimum + 1;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      status_ = kJournalMissing;
      return 0;
    }
    const std::string path = text.substr(start, end - start);
    start = end + 1;
    if (path.empty() || !DeletionAllowed(path, list_path)) continue;
    bool stays;
    if (IsDrawObjectFile(path.c_str())) {
      stays = !(ReleaseDrawObject(path.c_str(), false) && RemoveFile(path.c_str()));
    } else {
      stays = !RemoveFile(path.c_str());
    }
    if (stays && !AddDeferredDeletion(path.c_str(), list_path)) return 0;
  }
  status_ = kJournalOk;
  return 1;
}

}  // namespace jobkeep
