/*
 * Answers two questions about files by opening them: which of two was written last, and whether a
 * file can be taken exclusively. Both answers are plain codes, and every handle is closed before
 * returning, so the state may change before the caller acts on it.
 */
#include "fileops/file_states.h"

#include <optional>

#include "internal/owned_handle.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/last_error.h"

namespace linkinstall {
namespace {

std::optional<FILETIME> LastWriteTime(const std::string& path) {
  // Sharing reads and writes lets the time be read while another program has the file open for
  // either.
  OwnedHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return std::nullopt;
  FILETIME written = {};
  if (!GetFileTime(file.get(), nullptr, nullptr, &written)) return std::nullopt;
  return written;
}

}  // namespace

int CompareFileTimes(const std::string& first, const std::string& second) {
  const auto first_time = LastWriteTime(first);
  const auto second_time = LastWriteTime(second);
  if (first_time && second_time) {
    const LONG order = CompareFileTime(&*first_time, &*second_time);
    // CompareFileTime gives 1, 0 or -1, which become 0, 1 and 2.
    return order > 0 ? 0 : order == 0 ? 1 : 2;
  }
  if (second_time) return 3;
  if (first_time) return 4;
  return 5;
}

int GetFileOpenState(const std::string& path) {
  // Share mode 0 makes the open fail with a sharing violation while anyone else holds the file
  // open.
  OwnedHandle file(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.valid()) return 0;
  const DWORD error = GetLastError();
  // Only a missing file gives 1; a missing folder reports another error and gives 3.
  if (error == ERROR_FILE_NOT_FOUND) return 1;
  if (error == ERROR_SHARING_VIOLATION) return 2;
  return 3;
}

}  // namespace linkinstall
