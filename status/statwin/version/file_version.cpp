/*
 * Tests for files and reads product versions from their version blocks. GetFileVersionString takes
 * the block's first translation, builds the query for that language's strings from it, and copies
 * the text out.
 */
#include "version/file_version.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/find_files.h"
#include "platform/path_mapping.h"
#include "platform/version_info.h"

namespace statwin {

int FileExists(LPCSTR path) {
  if (path == nullptr || *path == '\0') return 0;
  // The search matches folders and wildcard patterns too, so a result of 1 does not promise a
  // plain file.
  WIN32_FIND_DATAA found{};
  HANDLE search = FindFirstFileA(path, &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  FindClose(search);
  return 1;
}

int GetFileVersionString(LPCSTR path, std::string& out) {
  out.clear();
  if (path == nullptr || *path == '\0') return 0;
  // Version blocks are found as the loader finds modules, by full path: a
  // path relative to the current folder (".\vigilrecv.EXE") is made full.
  const auto full = platform::FullWindowsPath(path);
  const std::string file = full ? *full : std::string(path);
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeA(file.c_str(), &handle);
  if (size == 0) return 0;
  std::vector<std::uint8_t> block(size);
  if (!GetFileVersionInfoA(file.c_str(), handle, size, block.data())) return 0;
  void* translation = nullptr;
  UINT length = 0;
  // One translation is two 16-bit words, language then code page, hence at least 4 bytes.
  if (!VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &translation, &length) || length < 4) return 0;
  WORD language = 0, code_page = 0;
  std::memcpy(&language, translation, 2);
  std::memcpy(&code_page, static_cast<std::uint8_t*>(translation) + 2, 2);
  char query[64];
  // Language 0x0409 with code page 0x04B0 gives "\StringFileInfo\040904B0\ProductVersion".
  std::snprintf(query, sizeof query, "\\StringFileInfo\\%04X%04X\\ProductVersion", language, code_page);
  void* text = nullptr;
  if (!VerQueryValueA(block.data(), query, &text, &length) || text == nullptr) return 0;
  // Stops at the first NUL, or at `length` if there is none.
  out.assign(static_cast<const char*>(text), strnlen(static_cast<const char*>(text), length));
  return 1;
}

}  // namespace statwin
