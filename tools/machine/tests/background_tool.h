// The built machine tool run in the background, for tests that act while it
// waits (on a port, a pipe, a held device), and the pieces such tests share:
// bounded waits, files read and written whole, and a document fed through a
// pipe.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/background_program.h"

namespace machine_tool::testing {

inline constexpr int kBoundMs = 20000;  // anything that ends ends well within this

inline std::filesystem::path MachineTool() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "machine";
}

inline bool WaitUntil(const std::function<bool()>& condition, int timeout_ms = kBoundMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The machine tool in the background on this process's machine root. Unshared,
// it runs inside a user namespace of its own (`unshare -r`), where even root
// lacks the capability that opens a terminal in exclusive mode.
class BackgroundTool {
 public:
  explicit BackgroundTool(const std::vector<std::string>& args, bool unshared = false) {
    static int runs = 0;
    output_ = std::filesystem::temp_directory_path() /
              ("machine-tool-run-" + std::to_string(getpid()) + "-" + std::to_string(++runs) + ".txt");
    std::vector<std::string> words = args;
    std::filesystem::path program = MachineTool();
    if (unshared) {
      words.insert(words.begin(), {"-r", program.string()});
      program = "/usr/bin/unshare";
    }
    program_ = std::make_unique<platform::testing::BackgroundProgram>(program, words, output_);
  }
  ~BackgroundTool() {
    int code;
    if (!program_->WaitForExit(0, code)) program_->Kill();
    std::filesystem::remove(output_);
  }
  BackgroundTool(const BackgroundTool&) = delete;
  BackgroundTool& operator=(const BackgroundTool&) = delete;
  // The exit code once it ended within timeout_ms; nothing while it runs.
  std::optional<int> Ended(int timeout_ms = kBoundMs) {
    int code = -1;
    if (!program_->WaitForExit(timeout_ms, code)) return std::nullopt;
    return code;
  }
  std::string Output() const { return program_->Output(); }
  void Kill() { program_->Kill(); }

 private:
  std::filesystem::path output_;
  std::unique_ptr<platform::testing::BackgroundProgram> program_;
};

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A document fed to `machine print` through a pipe, so the test decides when its second half comes.
class HeldDocument {
 public:
  explicit HeldDocument(std::filesystem::path fifo) : fifo_(std::move(fifo)) {
    EXPECT_EQ(mkfifo(fifo_.c_str(), 0600), 0);
  }
  ~HeldDocument() { Close(); }
  HeldDocument(const HeldDocument&) = delete;
  HeldDocument& operator=(const HeldDocument&) = delete;
  // Opens the pipe once the tool reads it, then writes bytes.
  bool Feed(const std::string& bytes) {
    if (fd_ < 0 && !WaitUntil([&] { return (fd_ = open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; }))
      return false;
    fcntl(fd_, F_SETFL, 0);  // the tool reads all it is given
    return write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  const std::filesystem::path& path() const { return fifo_; }

 private:
  std::filesystem::path fifo_;
  int fd_ = -1;
};

}  // namespace machine_tool::testing
