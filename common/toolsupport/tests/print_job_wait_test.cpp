// Waiting for a print job that queues behind another job of its printer:
// while the job ahead moves, the one behind waits its turn however long that
// takes; only a queue where nothing moved for the time limit gives it up. The
// same holds for a direct printer's document that waits for its port within
// a write, which a watch of the job ends on a stall or a stop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/toolsupport/opened_printer.h"
#include "common/toolsupport/print_job_wait.h"
#include "common/toolsupport/stop_signals.h"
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

// A document this process writes to a direct printer waits within its write
// for the port's turn, behind a document the test holds open on the printer.
// The watch of the job gives it up only once nothing moved for its time
// limit, and at once on a stop; the write then fails as cancelled.
TEST(PrintJobWait, AWatchEndsADirectWriteThatWaitsOnlyOnAStallOrAStop) {
  constexpr int kStallSeconds = 1;
  struct Case {
    const char* what;
    int writes_ahead;  // quarter-second writes of the document ahead before it ends
    bool stop;         // a stop signal is noted while the write waits
    std::optional<toolsupport::JobOutcome> cancelled;
  } cases[] = {
      {"the document ahead stands still", 0, false, toolsupport::JobOutcome::kStillQueued},
      {"the document ahead is written slowly, longer than the time limit", 7, false, std::nullopt},
      {"a stop signal comes while the write waits", 0, true, toolsupport::JobOutcome::kStopped},
  };
  platform::testing::ScopedMachineRoot root;
  auto add = platform::testing::RunProgram(Tool("machine"), {"add-printer", "Direct", "FILE:", "--direct"});
  ASSERT_EQ(add.exit_code, 0) << add.output;
  int row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string behind_file = "C:\\behind" + std::to_string(++row) + ".prn";
    const toolsupport::OpenedPrinter ahead("Direct"), behind("Direct");
    ASSERT_TRUE(ahead.get() && behind.get()) << GetLastError();
    DOC_INFO_1A ahead_info{const_cast<LPSTR>("ahead"), const_cast<LPSTR>("C:\\ahead.prn"), const_cast<LPSTR>("RAW")};
    ASSERT_NE(StartDocPrinterA(ahead.get(), 1, reinterpret_cast<LPBYTE>(&ahead_info)), 0u) << GetLastError();
    DWORD written = 0;
    ASSERT_TRUE(WritePrinter(ahead.get(), "ahead", 5, &written)) << GetLastError();
    std::optional<toolsupport::StopSignalScope> stop;
    if (c.stop) stop.emplace();
    toolsupport::OwnJobWatch watch("Direct", kStallSeconds, stop ? &*stop : nullptr);
    DOC_INFO_1A info{const_cast<LPSTR>("behind"), const_cast<LPSTR>(behind_file.c_str()), const_cast<LPSTR>("RAW")};
    const DWORD job = StartDocPrinterA(behind.get(), 1, reinterpret_cast<LPBYTE>(&info));
    ASSERT_NE(job, 0u) << GetLastError();
    std::atomic<bool> write_returned{false};
    std::thread ahead_writer([&] {
      for (int i = 0; i < c.writes_ahead; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        DWORD count = 0;
        WritePrinter(ahead.get(), "more", 4, &count);
      }
      if (c.stop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::raise(SIGTERM);  // noted by the scope
      }
      if (c.writes_ahead > 0) EndDocPrinter(ahead.get());
      // The test's own bound: a write that nothing ends is cancelled here.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!write_returned && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (!write_returned) SetJobA(ahead.get(), job, 0, nullptr, JOB_CONTROL_CANCEL);
    });
    const auto began = std::chrono::steady_clock::now();
    const BOOL wrote = WritePrinter(behind.get(), "the page behind", 15, &written);
    const DWORD error = GetLastError();
    const auto waited = std::chrono::steady_clock::now() - began;
    write_returned = true;
    ahead_writer.join();
    const auto cancelled = watch.Finish();
    EXPECT_EQ(wrote != FALSE, !c.cancelled) << error;
    if (c.cancelled) {
      EXPECT_EQ(error, static_cast<DWORD>(ERROR_PRINT_CANCELLED));
      ASSERT_TRUE(cancelled.has_value());
      EXPECT_EQ(cancelled->outcome, *c.cancelled) << cancelled->detail;
      if (!c.stop) {
        EXPECT_NE(cancelled->detail.find("of this printer is ahead"), std::string::npos) << cancelled->detail;
        EXPECT_GE(waited, std::chrono::seconds(kStallSeconds));
      }
      EXPECT_LT(waited, std::chrono::seconds(10)) << "the watch never gave it up";
      AbortPrinter(behind.get());
      AbortPrinter(ahead.get());
    } else {
      EXPECT_FALSE(cancelled.has_value()) << cancelled->detail;
      EXPECT_TRUE(EndDocPrinter(behind.get())) << GetLastError();
      EXPECT_EQ(ReadFile(root.path() / "drive_c" / ("behind" + std::to_string(row) + ".prn")), "the page behind");
    }
    EXPECT_TRUE(platform::WaitForAllDespooling(30000));
  }
}

}  // namespace print_job_wait_test
