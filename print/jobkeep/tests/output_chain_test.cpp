// The reader, the writers and port classification over the real spool
// transport and the platform spooler: a printer on LPT1: mapped to a file in
// the machine root.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "controller/port_classification.h"
#include "demo_machine.h"
#include "output/port_writer.h"
#include "output/printing_data_reader.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/network_connections.h"
#include "platform/path_mapping.h"
#include "platform/spooler/spooler.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"
#include "tests/scripted_spool.h"

namespace jobkeep {
namespace {

using testing::ControlRecord;
using testing::DataRecord;

class OutputChain : public ::testing::Test {
 protected:
  // root_ is a member and so is already in place when the modules, the demo machine and the C:\OUT
  // directory are set up in it.
  void SetUp() override {
    platform::testing::InstallBuiltModules();
    demomachine::DemoMachine machine;
    machine.port = "LPT1:";
    std::string error;
    ASSERT_TRUE(demomachine::Install(machine, error)) << error;
    ASSERT_TRUE(CreateDirectoryA("C:\\OUT", nullptr));
    ASSERT_EQ(platform::SetSpoolerPort("LPT1:", "C:\\OUT\\lpt1.prn"), 0u);
  }
  static std::string PortFile() {
    // EXPECT, because ASSERT cannot be used in a function that returns a value. An unresolved path
    // leaves the stream unopened and gives an empty string, so the caller's comparison fails
    // instead of crashing.
    EXPECT_TRUE(platform::WaitForDespooling(10000));
    auto host = platform::HostPathFromWindowsPath("C:\\OUT\\lpt1.prn", true);
    std::ifstream in(host.value_or(std::filesystem::path()), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  platform::testing::ScopedMachineRoot root_;
};

TEST_F(OutputChain, EveryWriterKindDeliversItsBytesToThePort) {
  std::string data;
  // Runs of one letter with uneven lengths: 1, 978, 1955, 2932, then 909 as the remainder wraps.
  // Lost or swapped blocks show up in the comparison.
  for (int i = 0; i < 100; ++i) data += std::string(1 + (i * 977) % 3000, static_cast<char>('A' + i % 26));
  for (auto kind : {PortWriterKind::kSpool, PortWriterKind::kSpoolNoAbort, PortWriterKind::kDirect,
                    PortWriterKind::kNetwork}) {
    ASSERT_EQ(platform::SetSpoolerPort("LPT1:", "C:\\OUT\\lpt1.prn"), 0u);
    // Without this, bytes left by the previous writer kind could take part in the comparison.
    // Removing a file that does not exist is no error, so the first round passes here too.
    std::filesystem::remove(platform::HostPathFromWindowsPath("C:\\OUT\\lpt1.prn", true).value());
    auto writer = MakePortWriter(kind, BindSpoolIo(), "Demo Printer", "doc", "LPT1:");
    ASSERT_NE(writer->Open(), 0u) << static_cast<int>(kind);
    for (std::size_t at = 0, i = 0; at < data.size(); ++i) {
      // The same formula as for the data, so each write carries one letter run; the minimum keeps
      // the last write inside the buffer.
      const std::size_t length = std::min<std::size_t>(1 + (i * 977) % 3000, data.size() - at);
      ASSERT_TRUE(writer->Write(reinterpret_cast<const BYTE*>(data.data() + at), static_cast<DWORD>(length)));
      at += length;
    }
    writer->EndCopy();
    ASSERT_TRUE(writer->Close());
    EXPECT_EQ(PortFile(), data) << static_cast<int>(kind);
  }
}

// The spooler writer's lead checks wake when the printer takes the data, not
// at the end of a sleep: under a clock that never moves, two megabytes go
// through some thirty checks, each of which finds the printer behind.
TEST_F(OutputChain, TheSpoolerWritersLeadChecksWakeWhenThePrinterTakesTheData) {
  std::string data;
  for (int i = 0; i < 2048; ++i) data += std::string(1024, static_cast<char>('a' + i % 26));
  auto writer = MakePortWriter(PortWriterKind::kSpool, BindSpoolIo(), "Demo Printer", "doc", "LPT1:");
  ASSERT_NE(writer->Open(), 0u);
  // Atomic because the test thread polls it while the worker runs. written needs no such care: it
  // is read after the join.
  std::atomic<bool> done{false};
  bool written = true;
  {
    // The virtual clock lives for this block alone, so Close and PortFile run after it is gone.
    platform::VirtualClock clock;
    std::thread worker([&] {
      // 512 writes of 4096 bytes. Write stands before the && so that it still runs after an
      // earlier failure.
      for (std::size_t at = 0; at < data.size(); at += 4096)
        written = writer->Write(reinterpret_cast<const BYTE*>(data.data() + at), 4096) && written;
      writer->EndCopy();
      done = true;
    });
    // A writer that waits for the clock is released after 20 seconds, and fails.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The limit is measured with the standard steady clock, which the virtual clock does not hold
    // still.
    while (!done && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(done) << "the writer waited on the clock, not on the printer";
    // Moving the clock lets a worker stuck in a timed wait finish, so that the join below returns
    // and the test fails instead of hanging.
    while (!done) {
      clock.Advance(100);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    worker.join();
  }
  EXPECT_TRUE(written);
  ASSERT_TRUE(writer->Close());
  EXPECT_EQ(PortFile(), data);
}

TEST_F(OutputChain, RecordsSplitAcrossPipeWritesAreReadWhole) {
  // The reader is expected to return the payloads without the control records, and to return
  // "page" and the 5000 bytes after it as two records although the first is not marked as last.
  const std::string stream = ControlRecord(9) + DataRecord("HDR") + ControlRecord(2) + DataRecord("page", false) +
                             DataRecord(std::string(5000, 'p')) + ControlRecord(1) + DataRecord("TRL");
  // Each split gets a new pipe and reader. The last one holds back a single byte, so the trailer
  // is incomplete at the first drain.
  for (std::size_t split : {std::size_t{1}, std::size_t{5}, std::size_t{9}, std::size_t{20}, stream.size() - 1}) {
    auto feeder = BindSpoolIo();
    SplOpenOptions options{1, SPLKIND_PIPE};
    HANDLE pipe = nullptr;
    ASSERT_TRUE(feeder->SplOpenPrinter(const_cast<LPSTR>("Demo Printer"), &pipe, nullptr, &options));
    // The output file name is what the reader opens below; the two must match.
    DOC_INFO_2A info{const_cast<LPSTR>("doc"), const_cast<LPSTR>("C:\\OUT\\pipe.prn"), const_cast<LPSTR>("RAW"), 0, 0};
    ASSERT_NE(feeder->SplStartDocPrinter(pipe, 2, reinterpret_cast<LPBYTE>(&info)), 0u);
    CPrintingDataReader reader("C:\\OUT\\pipe.prn", BindSpoolIo());
    ASSERT_TRUE(reader.Open());
    reader.Reset(0);
    std::vector<std::string> records;
    // A null record means that no whole record is there yet, not that the stream has ended. The
    // same reader goes on after the second write, and both drains add to one list.
    const auto drain = [&] {
      DWORD length = 0;
      while (const BYTE* record = reader.ReadRecord(&length)) records.emplace_back(reinterpret_cast<const char*>(record), length);
    };
    DWORD written = 0;
    ASSERT_TRUE(feeder->SplWritePrinter(pipe, const_cast<char*>(stream.data()), static_cast<DWORD>(split), &written));
    drain();
    ASSERT_TRUE(feeder->SplWritePrinter(pipe, const_cast<char*>(stream.data() + split),
                                        static_cast<DWORD>(stream.size() - split), &written));
    drain();
    EXPECT_EQ(records, (std::vector<std::string>{"HDR", "page", std::string(5000, 'p'), "TRL"})) << split;
    // The reader is closed while the feeder's document is still open.
    reader.Close();
    feeder->SplEndDocPrinter(pipe);
    feeder->SplClosePrinter(pipe);
  }
}

TEST_F(OutputChain, PortClassesFromTheSpoolersPorts) {
  auto spool = BindSpoolIo();
  // A lower-case name without a colon comes back in the spooler's form.
  EXPECT_EQ(ClassifyPort("lpt1", *spool).output_name, "LPT1:");
  EXPECT_EQ(ClassifyPort("lpt1", *spool).port_class, 1);
  ASSERT_TRUE(platform::SetNetworkConnection("LPT2", "\\\\srv\\laser"));
  // The connection is set without a colon and asked for with one, and must still be found: it
  // turns the class to -1. FILE: has a class of its own, 0.
  EXPECT_EQ(ClassifyPort("LPT2:", *spool).port_class, -1);
  EXPECT_EQ(ClassifyPort("FILE:", *spool).port_class, 0);
}

}  // namespace
}  // namespace jobkeep
