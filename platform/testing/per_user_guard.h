// Keeps test programs out of the user's own folders: HOME and XDG_DATA_HOME
// point at an empty temporary folder for the whole run (children included),
// and INKHOST_ROOT is cleared, so a test that forgets its temporary machine
// root lands there instead of in the per-user default and is named. TMPDIR
// points at a second temporary folder, removed with whatever is in it when
// the program ends: what a killed child or a failed test left in its
// temporary files stays out of the system's temporary folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace platform::testing {

class PerUserFolderGuard {
 public:
  // Points the variables at a new empty folder. At exit, after every
  // handler that the tests' threads registered since, the folder is looked
  // at a last time: anything in it fails the program (exit status 1).
  PerUserFolderGuard();
  PerUserFolderGuard(const PerUserFolderGuard&) = delete;
  PerUserFolderGuard& operator=(const PerUserFolderGuard&) = delete;

  const std::filesystem::path& folder() const { return folder_; }
  const std::filesystem::path& temporary_folder() const { return temporary_folder_; }
  // What lies in the folder now, as paths relative to it; empties it, so the
  // next look names only what came after.
  std::vector<std::string> TakeContents();
  // Records that `who` left contents behind; printed to standard error.
  void Report(const std::string& who, const std::vector<std::string>& contents);
  bool clean() const { return clean_; }

 private:
  std::filesystem::path folder_;
  std::filesystem::path temporary_folder_;
  bool clean_ = true;
};

// The guard of this test program, made on first use and kept to the end of
// the process; installs its check after every GoogleTest case.
PerUserFolderGuard& GuardPerUserFolders();

}  // namespace platform::testing
