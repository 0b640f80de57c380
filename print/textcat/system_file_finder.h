// Finds files in the system directory by name or pattern (8.3 names of at
// most 12 characters), giving each match's full Windows path.
#pragma once

#include <string>

#include "platform/records.h"

namespace textcat {

class SystemFileFinder {
 public:
  SystemFileFinder() = default;
  ~SystemFileFinder();
  SystemFileFinder(const SystemFileFinder&) = delete;
  SystemFileFinder& operator=(const SystemFileFinder&) = delete;

  // Starts a new search; false when nothing matches or the name does not fit.
  bool FindFirst(const std::string& name_or_pattern);
  bool FindNext();
  // Full path of the current match.
  const std::string& path() const { return path_; }

 private:
  void close();

  std::string directory_;
  std::string path_;
  HANDLE search_ = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAA found_{};
};

}  // namespace textcat
