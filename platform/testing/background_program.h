// A program of the build run in the background for a test (a hub, a router, a
// stand-in peer), in a process group of its own, its output in a file. Stop
// asks it to end with SIGTERM and waits; destruction kills what is left.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace platform::testing {

class BackgroundProgram {
 public:
  BackgroundProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                    const std::filesystem::path& output_file);
  ~BackgroundProgram();
  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;

  pid_t pid() const { return pid_; }
  // SIGTERM, then up to timeout_ms for it to end (then SIGKILL); its exit code.
  int Stop(int timeout_ms = 5000);
  // Waits up to timeout_ms for it to end by itself; false while it still runs.
  bool WaitForExit(int timeout_ms, int& exit_code);
  // SIGKILL and reap.
  void Kill();
  // What it wrote so far.
  std::string Output() const;

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int exit_code_ = -1;
  std::filesystem::path output_file_;
};

// Waits (polling every 10 ms, by the clock) up to timeout_ms for a file to exist and
// not be empty. The default leaves room for a sanitized program's start on a
// loaded two-core machine; a file that comes ends the wait at once.
bool WaitForFile(const std::filesystem::path& file, int timeout_ms = 60000);

}  // namespace platform::testing
