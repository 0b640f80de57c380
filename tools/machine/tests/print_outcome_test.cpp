// What `machine print` says of a job that left the queue: printed only when
// the spooler kept that it printed, whatever moment another program cancelled
// it at while it was being spooled or sent to a network printer.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/spooler/spooler.h"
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
// bytes as its pages), nothing when the job is not queued.
std::optional<DWORD> BytesSent(const std::string& printer_name, DWORD job) {
  HANDLE printer = nullptr;
  if (!OpenPrinterA(printer_name.c_str(), &printer, nullptr)) return std::nullopt;
  std::vector<BYTE> buffer(4096);
  DWORD needed = 0;
  std::optional<DWORD> sent;
  if (GetJobA(printer, job, 1, buffer.data(), static_cast<DWORD>(buffer.size()), &needed)) {
    JOB_INFO_1A info;
    std::memcpy(&info, buffer.data(), sizeof info);
    sent = info.PagesPrinted;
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

}  // namespace
