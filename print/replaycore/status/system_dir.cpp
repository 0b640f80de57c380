#include "status/system_dir.h"

#include <cstring>

#include "platform/directories.h"

namespace replaycore {

DWORD GetSystemDirWithSlash(char* buffer, DWORD size) {
  if (!buffer || size == 0) return 0;
  UINT written = GetSystemDirectoryA(buffer, size);
  // A buffer too small gets nothing placed in it.
  if (written == 0 || written >= size) return 0;
  return AppendFolderSlash(buffer, size);
}

DWORD AppendFolderSlash(char* buffer, DWORD size) {
  DWORD length = static_cast<DWORD>(std::strlen(buffer));
  if (length == 0) return 0;
  if (size < length + 1) return length;
  // The machine's code page is single-byte, so the last character is the last byte.
  if (buffer[length - 1] == '\\') return length;
  if (size >= length + 2) {
    buffer[length] = '\\';
    buffer[length + 1] = '\0';
    return length + 1;
  }
  return length;
}

}  // namespace replaycore
