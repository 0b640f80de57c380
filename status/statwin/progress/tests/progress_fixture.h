// Machine roots for the job-progress tests: a client with printer "laser",
// and a print server (a second root named "srv" in the client's host table)
// running progserver, with a held EMF job whose progress a test writer
// publishes through the progress channel.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/host_table.h"
#include "platform/last_error.h"
#include "platform/machine_root.h"
#include "platform/spooler/spooler.h"
#include "platform/system_info.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"

namespace progress_test {

inline bool WaitUntil(const std::function<bool()>& condition, int timeout_ms = 10000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

inline std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline int CountOf(const std::string& text, const std::string& part) {
  int n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Makes the current root a machine with printer "laser" on LPT1: (mapped to a file).
inline void MakePrinterMachine(const char* computer, platform::WindowsVersion version) {
  platform::testing::InstallBuiltModules();
  ASSERT_TRUE(platform::SetMachineComputerName(computer));
  ASSERT_TRUE(platform::SetMachineWindowsVersion(version));
  ASSERT_EQ(platform::SetSpoolerPort("LPT1:", (platform::MachineRoot() / "lpt1.out").string()), ERROR_SUCCESS);
  PRINTER_INFO_2A info{};
  info.pPrinterName = const_cast<LPSTR>("laser");
  info.pPortName = const_cast<LPSTR>("LPT1:");
  info.pDriverName = const_cast<LPSTR>("Laser Driver");
  info.Attributes = PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_SHARED;
  info.pShareName = const_cast<LPSTR>("laser");
  HANDLE printer = AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
  ASSERT_NE(printer, nullptr) << GetLastError();
  ClosePrinter(printer);
}

// A document held in the spooler of the current root (any data type but RAW is held); its job id.
inline DWORD SpoolJob(const char* datatype, const char* document = "report") {
  HANDLE printer = nullptr;
  if (!OpenPrinterA("laser", &printer, nullptr)) return 0;
  DOC_INFO_1A info{const_cast<LPSTR>(document), nullptr, const_cast<LPSTR>(datatype)};
  DWORD job = StartDocPrinterA(printer, 1, reinterpret_cast<LPBYTE>(&info));
  DWORD written = 0;
  char bytes[16] = "page";
  if (job) WritePrinter(printer, bytes, sizeof bytes, &written);
  if (job && std::strcmp(datatype, "RAW") == 0) {
    // A RAW job would print and go: it stays while its port is paused.
    SetPrinterA(printer, 0, nullptr, PRINTER_CONTROL_PAUSE);
  }
  if (job) EndDocPrinter(printer);
  ClosePrinter(printer);
  return job;
}

inline bool CancelJob(DWORD job) {
  HANDLE printer = nullptr;
  if (!OpenPrinterA("laser", &printer, nullptr)) return false;
  BOOL ok = SetJobA(printer, job, 0, nullptr, JOB_CONTROL_CANCEL);
  ClosePrinter(printer);
  return ok;
}

// The test writer: publishes a job's items on the channel of (printer, port)
// as the job-queue program does, applies the commands it reads back, logs
// them to <root>/writer.log, and ends on a cancel or when <root>/writer.stop appears.
//   args: printer port spool-job-id document-name state [remaining]
class Writer {
 public:
  Writer(const std::string& printer, const std::string& port, DWORD job, const std::string& document,
         DWORD state = 1, bool remaining = false)
      : root_(platform::MachineRoot()) {
    std::vector<std::string> args = {printer, port, std::to_string(job), document, std::to_string(state)};
    if (remaining) args.push_back("remaining");
    std::filesystem::remove(root_ / "writer.ready");
    child_ = std::make_unique<platform::testing::ChildProcess>("progress_writer", args);
    EXPECT_TRUE(WaitUntil([&] { return std::filesystem::exists(root_ / "writer.ready"); })) << "the writer did not start";
  }
  ~Writer() { Stop(); }
  void Stop() {
    if (!child_) return;
    std::ofstream(root_ / "writer.stop") << "stop\n";
    int code = 0;
    if (!child_->WaitFor(5000, code)) child_->Kill();
    child_.reset();
    std::filesystem::remove(root_ / "writer.stop");
  }
  bool Ended() {
    int code = 0;
    return !child_ || child_->WaitFor(0, code);
  }
  std::string Log() const { return ReadText(root_ / "writer.log"); }

 private:
  std::filesystem::path root_;
  std::unique_ptr<platform::testing::ChildProcess> child_;
};

}  // namespace progress_test
