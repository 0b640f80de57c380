// Waiting for a print job that queues behind another job of its printer:
// while the job ahead moves, the one behind waits its turn however long that
// takes; only a queue where nothing moved for the time limit gives it up.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/toolsupport/opened_printer.h"
#include "common/toolsupport/print_job_wait.h"
#include "platform/last_error.h"
#include "platform/spooler/spooler.h"
#include "platform/testing/background_program.h"
#include "platform/testing/child_process.h"
#include "platform/testing/feeding_pipe.h"

// A namespace of its own: the test sources are compiled in batches.
namespace print_job_wait_test {

namespace fs = std::filesystem;

fs::path Tool(const std::string& name) { return fs::read_symlink("/proc/self/exe").parent_path() / name; }

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// Bytes that reached the port of the printer's first job, 0 when its queue is empty.
DWORD FirstJobPrinted(const std::string& printer_name) {
  const toolsupport::OpenedPrinter printer(printer_name);
  std::vector<BYTE> buffer(64 << 10);
  DWORD needed = 0, count = 0;
  if (!printer.get() ||
      !EnumJobsA(printer.get(), 0, 1, 1, buffer.data(), static_cast<DWORD>(buffer.size()), &needed, &count) || count == 0)
    return 0;
  JOB_INFO_1A info;
  std::memcpy(&info, buffer.data(), sizeof info);
  return info.PagesPrinted;
}

// Spools a small document to the printer from this process; its job, 0 when
// it could not be spooled.
DWORD SpoolDocument(const std::string& printer_name, const std::string& output_file, const std::string& bytes) {
  const toolsupport::OpenedPrinter printer(printer_name);
  if (!printer.get()) return 0;
  DOC_INFO_1A info{const_cast<LPSTR>("behind"), const_cast<LPSTR>(output_file.c_str()), const_cast<LPSTR>("RAW")};
  const DWORD job = StartDocPrinterA(printer.get(), 1, reinterpret_cast<LPBYTE>(&info));
  DWORD written = 0;
  if (!job || !WritePrinter(printer.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written) ||
      !EndDocPrinter(printer.get()))
    return 0;
  return job;
}

// A job queued behind a job that `machine print` spools from a pipe: the one
// ahead prints what the pipe gives as it comes, a kilobyte every quarter
// second for three seconds (its bytes move, not the waiting job's) before its
// document ends, or nothing more after its first kilobyte.
TEST(PrintJobWait, AJobBehindAnotherIsGivenUpOnlyWhenNothingAheadMoves) {
  constexpr int kStallSeconds = 1;
  struct Case {
    const char* what;
    int feeds_after_start;  // kilobytes fed to the job ahead while the one behind waits
    toolsupport::JobOutcome outcome;
  } cases[] = {
      {"the job ahead prints slowly, longer than the time limit", 12, toolsupport::JobOutcome::kPrinted},
      {"the job ahead stands still", 0, toolsupport::JobOutcome::kStillQueued},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::testing::ScopedMachineRoot root;
    auto add = platform::testing::RunProgram(Tool("machine"), {"add-printer", "Queue", "FILE:"});
    ASSERT_EQ(add.exit_code, 0) << add.output;
    platform::testing::FeedingPipe pipe(root.path() / "slow.fifo");
    platform::testing::BackgroundProgram ahead(Tool("machine"), {"print", "Queue", pipe.path().string(), "C:\\ahead.prn"},
                                               root.path() / "ahead.log");
    ASSERT_TRUE(pipe.WaitForReader(30000)) << ahead.Output();
    ASSERT_TRUE(pipe.Feed(1024, 10000));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (FirstJobPrinted("Queue") < 1024 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(FirstJobPrinted("Queue"), 1024u) << ahead.Output();
    const DWORD job = SpoolDocument("Queue", "C:\\behind.prn", "the page behind");
    ASSERT_NE(job, 0u) << GetLastError();
    std::thread feeder([&] {
      for (int i = 0; i < c.feeds_after_start; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        if (!pipe.Feed(1024, 10000)) break;
      }
      if (c.feeds_after_start > 0) pipe.Close();
    });
    toolsupport::JobWaitOptions options;
    options.stall_seconds = kStallSeconds;
    options.jobs_ahead_count = true;
    const auto report = toolsupport::WaitForPrintJob("Queue", job, options);
    feeder.join();
    EXPECT_EQ(report.outcome, c.outcome) << toolsupport::DescribeUnprintedJob("Queue", job, report, options);
    if (c.outcome == toolsupport::JobOutcome::kStillQueued) {
      const toolsupport::OpenedPrinter printer("Queue");
      EXPECT_TRUE(SetJobA(printer.get(), job, 0, nullptr, JOB_CONTROL_CANCEL));
    }
    pipe.Close();
    int exit_code = -1;
    EXPECT_TRUE(ahead.WaitForExit(30000, exit_code));
    EXPECT_EQ(exit_code, 0) << ahead.Output();
    EXPECT_TRUE(platform::WaitForAllDespooling(30000));
    EXPECT_EQ(ReadFile(root.path() / "drive_c" / "ahead.prn").size(), 1024u * (1 + c.feeds_after_start));
    if (c.outcome == toolsupport::JobOutcome::kPrinted) {
      EXPECT_EQ(ReadFile(root.path() / "drive_c" / "behind.prn"), "the page behind");
    }
  }
}

}  // namespace print_job_wait_test
