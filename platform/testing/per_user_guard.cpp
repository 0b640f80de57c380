/*
 * Points HOME, XDG_DATA_HOME and TMPDIR at two new temporary folders and reports what tests write
 * into the first. GuardPerUserFolders builds the single guard, then hooks in a listener that looks
 * into the folder after a test ends and an exit handler that looks one last time. Both go through
 * TakeContents and Report, and Report clears the flag that the exit handler turns into exit status
 * 1. The first call has to come before the tests run, or earlier ones go unwatched.
 */
#include "platform/testing/per_user_guard.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <stdexcept>

#include "platform/machine_root.h"

namespace platform::testing {
namespace {

class PerUserFolderListener : public ::testing::EmptyTestEventListener {
 public:
  explicit PerUserFolderListener(PerUserFolderGuard& guard) : guard_(guard) {}
  void OnTestEnd(const ::testing::TestInfo& test) override {
    auto contents = guard_.TakeContents();
    if (!contents.empty()) guard_.Report(std::string(test.test_suite_name()) + "." + test.name(), contents);
  }

 private:
  PerUserFolderGuard& guard_;
};

}  // namespace

PerUserFolderGuard::PerUserFolderGuard() {
  const std::filesystem::path system_temporary = std::filesystem::temp_directory_path();
  std::string pattern = (system_temporary / "inkhost-home-XXXXXX").string();
  // mkdtemp replaces the six X characters in place, so pattern holds the real path afterwards.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary home folder");
  folder_ = pattern;
  pattern = (system_temporary / "ink-tmp-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
  temporary_folder_ = pattern;
  setenv("TMPDIR", temporary_folder_.c_str(), 1);
  setenv("HOME", folder_.c_str(), 1);
  setenv("XDG_DATA_HOME", folder_.c_str(), 1);
  unsetenv(kMachineRootVariable);
}

std::vector<std::string> PerUserFolderGuard::TakeContents() {
  std::vector<std::string> contents;
  std::error_code ec;
  // With the error_code overloads a failed listing ends the loop instead of throwing.
  for (auto it = std::filesystem::recursive_directory_iterator(folder_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    contents.push_back(it->path().lexically_relative(folder_).string());
  }
  // Only the entries go; folder_ itself has to stay because HOME still points at it.
  for (const auto& entry : std::filesystem::directory_iterator(folder_, ec)) std::filesystem::remove_all(entry, ec);
  return contents;
}

void PerUserFolderGuard::Report(const std::string& who, const std::vector<std::string>& contents) {
  clean_ = false;
  std::cerr << "[  FAILED  ] " << who << " wrote into the per-user folders (HOME, XDG_DATA_HOME) instead of a "
            << "temporary machine root:\n";
  for (const auto& path : contents) std::cerr << "             " << path << "\n";
}

PerUserFolderGuard& GuardPerUserFolders() {
  // Never destroyed: its last look runs from an exit handler.
  static auto* guard = new PerUserFolderGuard();
  // The static initialiser runs once, so later calls add no second listener or exit handler.
  // GoogleTest takes ownership of the appended listener.
  static bool watching = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new PerUserFolderListener(*guard));
    // Registered before any test runs, so it runs after the exit handlers of
    // the platform (a despooler finishing its job at exit, for one).
    std::atexit([] {
      auto late = guard->TakeContents();
      if (!late.empty()) guard->Report("the test program, at its exit,", late);
      bool clean = guard->clean();
      std::error_code ec;
      std::filesystem::remove_all(guard->folder(), ec);
      std::filesystem::remove_all(guard->temporary_folder(), ec);
      if (!clean) {
        // _exit skips the rest of the normal exit, stdio flushing included, so buffered output is
        // written out first. Ending here is what replaces the status the program was already
        // exiting with.
        std::fflush(nullptr);
        _exit(1);
      }
    });
    return true;
  }();
  (void)watching;
  return *guard;
}

}  // namespace platform::testing
