// Reads the install log, the profile file that lists every file the
// installer placed, into the list that removal by log deletes.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/win_types.h"

namespace linkinstall {

struct LoggedFile {
  std::string path;
  BOOL shared = FALSE;  // listed as "S": deleted when its shared-use count drops to zero
};

class InstallLogReader {
 public:
  explicit InstallLogReader(std::string log_path);

  // TRUE when "Files" and "Setup" were both read whole.
  BOOL Read();
  // Keys valued "F" or "S" are files (relative: beside the log, otherwise in
  // the folder the section names); "D" names a section read at once, so that
  // its files follow. A section is read once: a "D" entry naming a section
  // read before adds nothing.
  BOOL ReadSection(const std::string& section, BOOL relative);

  const std::string& log_path() const { return log_path_; }
  // The log's folder, ending with "\".
  const std::string& log_directory() const { return log_directory_; }
  const std::vector<LoggedFile>& files() const { return files_; }

 private:
  std::string log_path_;
  std::string log_directory_;
  std::vector<LoggedFile> files_;
  std::set<std::string> sections_read_;  // upper-cased, as profile sections match
};

}  // namespace linkinstall
