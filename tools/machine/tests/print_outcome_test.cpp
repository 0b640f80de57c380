// What `machine print` says of a job that left the queue: printed only when
// the spooler kept that it printed, whatever moment another program cancelled
// it at while it was being spooled or sent to a network printer. And what it
// says of its job when a stop signal ends it.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/last_error.h"
#include "platform/spooler/spooler.h"
#include "platform/testing/background_program.h"
#include "platform/testing/child_process.h"
#include "platform/testing/feeding_pipe.h"
#include "platform/testing/holding_printer.h"
#include "tools/machine/tests/machine_tool_run.h"

namespace {

using machine_tool::testing::RunMachineTool;
using machine_tool::testing::ToolRun;

bool WaitUntil(const std::function<bool()>& condition, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Bytes of the job that reached the port (a document of bare writes counts
// bytes as its pages), and its state; nothing when the job is not queued.
std::optional<DWORD> BytesSent(const std::string& printer_name, DWORD job, DWORD* status = nullptr) {
  HANDLE printer = nullptr;
  if (!OpenPrinterA(printer_name.c_str(), &printer, nullptr)) return std::nullopt;
  std::vector<BYTE> buffer(4096);
  DWORD needed = 0;
  std::optional<DWORD> sent;
  if (GetJobA(printer, job, 1, buffer.data(), static_cast<DWORD>(buffer.size()), &needed)) {
    JOB_INFO_1A info;
    std::memcpy(&info, buffer.data(), sizeof info);
    sent = info.PagesPrinted;
    if (status) *status = info.Status;
  }
  ClosePrinter(printer);
  return sent;
}

TEST(PrintOutcome, AJobCancelledWhileItIsSentIsReportedUnprintedWhateverTheMoment) {
  constexpr std::size_t kLarge = 8 << 20;   // far more than the sockets hold
  constexpr std::size_t kSmall = 256 << 10;  // its last 32 KiB fit in the sender's socket
  struct Case {
    const char* what;
    std::size_t document;
    std::size_t read_limit;  // what the printer reads before it holds the connection
    bool every_byte_sent;    // cancelled only once the last byte went out
    bool still_spooling;     // the document comes through a pipe, its rest only after the cancel
  } cases[] = {
      {"before the first byte: the printer read nothing", kLarge, 0, false, false},
      {"mid-send: the printer read one of eight megabytes", kLarge, 1 << 20, false, false},
      {"after the last byte went out, before the printer confirmed the end", kSmall, kSmall - (32 << 10), true, false},
      {"while the document is still being spooled: its rest is written after the cancel", kSmall, 0, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::testing::ScopedMachineRoot root;
    platform::testing::HoldingPrinter printer(c.read_limit);
    ASSERT_NE(printer.port(), 0);
    const std::string target = "tcp:127.0.0.1:" + std::to_string(printer.port());
    ASSERT_EQ(RunMachineTool({"map-port", "NET1:", target}).exit_code, 0);
    ASSERT_EQ(RunMachineTool({"add-printer", "Network", "NET1:"}).exit_code, 0);
    const auto document = root.path() / "document.prn";
    std::optional<platform::testing::FeedingPipe> pipe;
    if (c.still_spooling) pipe.emplace(document);
    else std::ofstream(document, std::ios::binary) << std::string(c.document, 'x');

    ToolRun print{-1, ""};
    std::thread printing([&] { print = RunMachineTool({"print", "Network", document.string()}); });
    const DWORD job = 1;  // the first job of a fresh machine root
    const bool fed = !pipe || (pipe->WaitForReader(30000) && pipe->Feed(c.document, 30000));
    const bool reached = fed && WaitUntil(
                                    [&] {
                                      if (printer.Accepted() == 0 || printer.BytesRead() < c.read_limit) return false;
                                      return !c.every_byte_sent || BytesSent("Network", job) == c.document;
                                    },
                                    30000);
    auto cancel = RunMachineTool({"cancel-job", "Network", std::to_string(job)});
    if (pipe) {
      // The writer looks for a cancel at most every 50 ms: the rest comes well after that.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      pipe->Feed(4 << 10, 10000);  // fails when print gave up already
      pipe->Close();
    }
    printing.join();
    ASSERT_TRUE(fed) << "print never read the pipe; it said: " << print.output;
    ASSERT_TRUE(reached) << "the job never reached the moment; print said: " << print.output;
    EXPECT_EQ(cancel.exit_code, 0) << cancel.output;
    EXPECT_EQ(print.exit_code, 1) << print.output;
    EXPECT_NE(print.output.find("job 1 on 'Network' did not print: it was cancelled"), std::string::npos)
        << print.output;
    EXPECT_EQ(print.output.find("bytes printed"), std::string::npos) << print.output;

    printer.Release();
    ASSERT_TRUE(WaitUntil([&] { return !printer.Connections().empty() && printer.Connections()[0].ended; }, 10000));
    const auto connections = printer.Connections();
    EXPECT_EQ(connections.size(), 1u) << "a cancelled job is not sent again";
    EXPECT_FALSE(connections[0].clean) << "the printer saw the connection reset, not a whole job";
    EXPECT_LT(connections[0].bytes, c.document);
  }
}

// `machine print` stopped (SIGTERM here; Ctrl-C's SIGINT and a closed
// terminal's SIGHUP alike) says at the stop what it leaves of its job, by the
// stage the job is in, and ends as the signal asks; the job becomes what a
// stop always made of it: printed later once it was spooled whole.
TEST(PrintOutcome, AStoppedPrintSaysWhatTheStopLeavesOfItsJobAtEachStage) {
  enum class Stage { kWritten, kSpooled, kDirect };
  struct Case {
    const char* what;
    Stage stage;
    const char* says;
  } cases[] = {
      {"while the document is written, its first 5000 bytes at the port", Stage::kWritten,
       "machine: stopped by SIGTERM while job 1 on 'Queue' was still being written: it will not print (its port took "
       "5000 bytes of it)"},
      {"once it is spooled whole, its printer paused", Stage::kSpooled,
       "machine: job 1 on 'Queue' was still queued when SIGTERM stopped the wait; it stays queued (see `machine jobs "
       "Queue`, `machine cancel-job Queue 1`) and will print in its turn"},
      {"on a direct printer, behind a document that holds its port", Stage::kDirect,
       "machine: stopped by SIGTERM: job 2 on 'Queue' goes straight to the port (its printer prints directly): 0 bytes "
       "passed to the port; the rest will not print"},
  };
  const std::string document = "the whole document";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::testing::ScopedMachineRoot root;
    std::vector<std::string> add = {"add-printer", "Queue", "FILE:"};
    if (c.stage == Stage::kDirect) add.push_back("--direct");
    ASSERT_EQ(RunMachineTool(add).exit_code, 0);
    if (c.stage == Stage::kSpooled) {
      ASSERT_EQ(RunMachineTool({"pause-printer", "Queue"}).exit_code, 0);
    }
    const auto input = root.path() / "document.prn";
    std::optional<platform::testing::FeedingPipe> pipe;
    if (c.stage == Stage::kWritten) pipe.emplace(input);
    else std::ofstream(input, std::ios::binary) << document;
    HANDLE ahead = nullptr;
    if (c.stage == Stage::kDirect) {
      ASSERT_TRUE(OpenPrinterA("Queue", &ahead, nullptr)) << GetLastError();
      DOC_INFO_1A info{const_cast<LPSTR>("ahead"), const_cast<LPSTR>("C:\\ahead.prn"), const_cast<LPSTR>("RAW")};
      DWORD written = 0;
      ASSERT_EQ(StartDocPrinterA(ahead, 1, reinterpret_cast<LPBYTE>(&info)), 1u) << GetLastError();
      ASSERT_TRUE(WritePrinter(ahead, "ahead", 5, &written)) << GetLastError();
    }
    const DWORD job = c.stage == Stage::kDirect ? 2 : 1;
    platform::testing::BackgroundProgram print(
        std::filesystem::read_symlink("/proc/self/exe").parent_path() / "machine",
        {"print", "Queue", input.string(), "C:\\out.prn"}, root.path() / "print.log");
    const bool fed = !pipe || (pipe->WaitForReader(30000) && pipe->Feed(5000, 30000));
    DWORD status = 0;
    const bool reached = fed && WaitUntil(
        [&] {
          switch (c.stage) {
            case Stage::kWritten: return BytesSent("Queue", job) == 5000u;
            case Stage::kSpooled: return BytesSent("Queue", job, &status) && !(status & JOB_STATUS_SPOOLING);
            case Stage::kDirect: return BytesSent("Queue", job).has_value();
          }
          return false;
        },
        30000);
    ASSERT_TRUE(reached) << print.Output();
    EXPECT_EQ(print.Stop(), 128 + SIGTERM) << print.Output();
    EXPECT_NE(print.Output().find(c.says), std::string::npos) << print.Output();
    if (pipe) pipe->Close();
    if (ahead) {
      AbortPrinter(ahead);
      ClosePrinter(ahead);
    }
    // A job spooled whole prints once its printer is resumed. (One stopped
    // unfinished is dropped once its writer's grace has passed.)
    if (c.stage == Stage::kSpooled) {
      ASSERT_EQ(RunMachineTool({"resume-printer", "Queue"}).exit_code, 0);
      EXPECT_TRUE(WaitUntil([&] { return !BytesSent("Queue", job).has_value(); }, 30000));
      std::ifstream out(root.path() / "drive_c" / "out.prn", std::ios::binary);
      EXPECT_EQ(std::string((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>()), document);
    }
  }
}

}  // namespace
