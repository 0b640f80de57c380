/*
 * Runs one search at a time: FindFirst closes the previous one and fixes the directory, and
 * FindNext moves path_ along its matches.
 */
#include "system_file_finder.h"

#include "platform/directories.h"
#include "platform/find_files.h"

namespace textcat {
namespace {
// Eight characters, a dot and three more.
constexpr std::size_t kMaxShortName = 12;
}

SystemFileFinder::~SystemFileFinder() { close(); }

void SystemFileFinder::close() {
  if (search_ != INVALID_HANDLE_VALUE) FindClose(search_);
  search_ = INVALID_HANDLE_VALUE;
}

bool SystemFileFinder::FindFirst(const std::string& name_or_pattern) {
  close();
  if (name_or_pattern.empty() || name_or_pattern.size() > kMaxShortName) return false;
  char directory[MAX_PATH];
  UINT length = GetSystemDirectoryA(directory, sizeof directory);
  // At most 246 characters, a backslash, a 12-character name and the NUL make 260, which is
  // MAX_PATH.
  if (length == 0 || length >= 247) return false;
  directory_.assign(directory, length);
  if (directory_.back() != '\\') directory_ += '\\';
  search_ = FindFirstFileA((directory_ + name_or_pattern).c_str(), &found_);
  if (search_ == INVALID_HANDLE_VALUE) return false;
  path_ = directory_ + found_.cFileName;
  return true;
}

bool SystemFileFinder::FindNext() {
  if (search_ == INVALID_HANDLE_VALUE || !FindNextFileA(search_, &found_)) return false;
  // Reached only after a match, so path_ keeps the last one when the search ends.
  path_ = directory_ + found_.cFileName;
  return true;
}

}  // namespace textcat
