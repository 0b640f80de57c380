// Calls on file and folder names: delete, copy, move (now or at the machine's
// next restart), folders and attributes. They honour the share modes of open
// files in every process of the machine, as Windows does.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"

constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;
constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x00000001;
constexpr DWORD MOVEFILE_COPY_ALLOWED = 0x00000002;
constexpr DWORD MOVEFILE_DELAY_UNTIL_REBOOT = 0x00000004;
constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x00000008;

BOOL DeleteFileA(LPCSTR file_name);
BOOL CopyFileA(LPCSTR existing_file_name, LPCSTR new_file_name, BOOL fail_if_exists);
BOOL MoveFileA(LPCSTR existing_file_name, LPCSTR new_file_name);
BOOL MoveFileExA(LPCSTR existing_file_name, LPCSTR new_file_name, DWORD flags);
BOOL CreateDirectoryA(LPCSTR path_name, LPSECURITY_ATTRIBUTES security);
BOOL RemoveDirectoryA(LPCSTR path_name);
DWORD GetFileAttributesA(LPCSTR file_name);
BOOL SetFileAttributesA(LPCSTR file_name, DWORD attributes);

namespace platform {

// Carries out what was scheduled for the machine's next restart and forgets
// it: WININIT.INI's [Rename] entries, then the moves and deletions MoveFileEx
// was asked for, each in its order; the number done.
int RunPendingFileMoves();

// What tells one state of a file from another without reading it: the host
// file it maps to, its identity there (a file replaced by rename has another)
// and its size and modification time.
struct FileStamp {
  std::string host_path;
  std::uint64_t device = 0, inode = 0, size = 0;
  std::int64_t modified_ns = 0;
  bool operator==(const FileStamp&) const = default;
};
// The stamp of an existing regular file; nullopt with the last error otherwise
// (ERROR_FILE_NOT_FOUND for a missing one, ERROR_ACCESS_DENIED for a folder).
std::optional<FileStamp> GetFileStamp(std::string_view windows_path);
// The stamp of the host file an earlier stamp was taken of, without mapping
// the Windows path again (for files watched often); nullopt when it is gone.
std::optional<FileStamp> RestampFile(const FileStamp& earlier);

}  // namespace platform
