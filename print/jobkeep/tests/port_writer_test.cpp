/*
 * Drives the spooler, direct and network port writers over a scripted spool and compares what they
 * send with what was written. A test sets up script_, makes a writer that owns a ScriptedSpool on
 * that script, opens it, writes, and reads the recorded sends, document modes and job commands
 * back from the script. Writers with a buffer gather 4096 bytes, so many expectations are sums
 * around that size. Tests of the throttle run the write on a second thread while OnVirtualClock
 * moves the time. Writes need an Open that succeeded; without it they fail.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "output/port_writer.h"
#include "platform/clock.h"
#include "platform/testing/child_process.h"
#include "tests/scripted_spool.h"

namespace jobkeep {
namespace {

using testing::ScriptedSpool;
using testing::SpoolScript;

std::string Bytes(DWORD count, char fill) { return std::string(count, fill); }

class PortWriters : public ::testing::Test {
 protected:
  // The writer gets the script that script_ points to at this moment, so a test that wants a fresh
  // script must replace it before calling this.
  template <class Writer>
  std::unique_ptr<Writer> Make() {
    return std::make_unique<Writer>(std::make_unique<ScriptedSpool>(script_), "Demo Printer", "doc", "LPT1:");
  }
  static BOOL Write(CPortWriter& writer, const std::string& bytes) {
    return writer.Write(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()));
  }
  // Runs `work` on another thread while time moves on the virtual clock in
  // 100 ms steps, one step per wait that follows a read of the printed count;
  // gives the virtual milliseconds it took.
  std::uint64_t OnVirtualClock(const std::function<void()>& work) {
    platform::VirtualClock clock;
    // Taken after the virtual clock is in place, and the end time is read before it goes out of
    // scope, so both values come from the same clock.
    const std::uint64_t start = platform::ClockMilliseconds();
    std::atomic<bool> done{false};
    std::thread worker([&] {
      work();
      done = true;
    });
    int reads_seen = 0;
    while (!done) {
      const int reads = script_->get_job_calls;
      // Both conditions are needed. A blocked waiter alone could be one that the last step has
      // already released but that has not run yet, and a second step for the same wait would make
      // the measured time too long.
      if (reads != reads_seen && clock.BlockedWaiters() > 0) {
        reads_seen = reads;
        clock.Advance(100);
      } else {
        std::this_thread::yield();
      }
    }
    worker.join();
    return platform::ClockMilliseconds() - start;
  }
  // The direct writer looks for the port's driver in the registry.
  platform::testing::ScopedMachineRoot root_;
  std::shared_ptr<SpoolScript> script_ = std::make_shared<SpoolScript>();
};

// 100 + 4000 bytes overflow the buffer: 4096 go out and 4 stay. With 5000 more there are 5004, so
// another 4096 go out and 908 wait for Close.
TEST_F(PortWriters, SpoolerWriterGroupsRecordsIntoFullSends) {
  auto writer = Make<CSpoolPortWriter>();
  ASSERT_EQ(writer->Open(), 7u);
  const std::string data = Bytes(100, 'a') + Bytes(4000, 'b') + Bytes(5000, 'c');
  EXPECT_TRUE(Write(*writer, data.substr(0, 100)));
  EXPECT_TRUE(Write(*writer, data.substr(100, 4000)));
  EXPECT_TRUE(Write(*writer, data.substr(4100)));
  EXPECT_EQ(script_->sends, (std::vector<DWORD>{4096, 4096}));
  EXPECT_TRUE(writer->Close());
  EXPECT_EQ(script_->sends, (std::vector<DWORD>{4096, 4096, 908}));
  EXPECT_EQ(script_->sent, data);
  EXPECT_EQ(script_->doc_modes, (std::vector<DWORD>{0}));
  EXPECT_EQ(script_->end_docs, 1);
  EXPECT_EQ(script_->closes, 1);
}

// Run {10, 20, 4066} fills the buffer to exactly 4096, and {1, 8191} comes to exactly two buffers.
TEST_F(PortWriters, SendsEqualWhatWasWrittenForEveryBufferCase) {
  // Fits; overflow below a buffer; overflow of a buffer or more; empty buffer and a large write.
  const std::vector<std::vector<DWORD>> runs = {
      {10, 20, 4066}, {4000, 200, 3000}, {1, 8191}, {1, 9000, 3}, {9000, 1}, {0, 4096, 4096, 1},
  };
  for (const auto& sizes : runs) {
    script_ = std::make_shared<SpoolScript>();
    // A send of 4096 bytes therefore takes five calls, and the writer must carry on from where the
    // transport stopped.
    script_->short_write = 1000;  // the transport takes at most 1000 bytes a call
    auto writer = Make<CSpoolPortWriter>();
    ASSERT_NE(writer->Open(), 0u);
    std::string all;
    char fill = 'a';
    for (DWORD size : sizes) {
      // Each write has its own letter, so bytes sent in the wrong order show up as well as lost
      // ones.
      const std::string bytes = Bytes(size, fill++);
      all += bytes;
      ASSERT_TRUE(Write(*writer, bytes));
    }
    writer->Close();
    EXPECT_EQ(script_->sent, all) << sizes.size() << " writes from " << sizes[0];
  }
}

// A copy's last bytes reach the spooler at its EndCopy, never later: a write
// of a buffer or more sends whole buffers and keeps its tail, and EndCopy
// sends what is held, so a sheet's end is handed on only after the
// controller noted it.
TEST_F(PortWriters, EndCopySendsTheCopysLastBytes) {
  // 9000 bytes go out as one send of 8192 with 808 held. A record of exactly 8192 sends just 4096
  // and holds a full buffer back, so that EndCopy still has bytes to send.
  const struct {
    const char* name;
    std::vector<DWORD> writes;
    std::vector<DWORD> before_end_copy;
  } cases[] = {
      {"a small record", {100}, {}},
      {"a record of a buffer and more", {9000}, {8192}},
      {"a record of whole buffers", {8192}, {4096}},
      {"records overflowing the buffer", {100, 4000, 5000}, {4096, 4096}},
  };
  for (const auto& c : cases) {
    script_ = std::make_shared<SpoolScript>();
    auto writer = Make<CSpoolPortWriter>();
    ASSERT_NE(writer->Open(), 0u);
    std::string all;
    for (DWORD size : c.writes) {
      all += Bytes(size, 'x');
      ASSERT_TRUE(Write(*writer, Bytes(size, 'x')));
    }
    EXPECT_EQ(script_->sends, c.before_end_copy) << c.name;
    EXPECT_TRUE(writer->EndCopy()) << c.name;
    EXPECT_EQ(script_->sent, all) << c.name;
    // The number of sends is compared and not the bytes, so even an empty send from Close would be
    // noticed.
    const std::size_t sends = script_->sends.size();
    writer->Close();
    EXPECT_EQ(script_->sends.size(), sends) << c.name << ": Close had something left to send";
  }
}

TEST_F(PortWriters, ThrottleWaitsUntilThePrinterIsWithinTheLead) {
  // One write of 61441 bytes passes the step; the target is 61441 - 30720.
  script_->printed = [](int read) { return static_cast<DWORD>(read * 10000); };
  auto writer = Make<CSpoolPortWriter>();
  ASSERT_NE(writer->Open(), 0u);
  const std::uint64_t took = OnVirtualClock([&] { EXPECT_TRUE(Write(*writer, Bytes(61441, 'x'))); });
  // Reads give 0, 10000, 20000, 30000, 40000: four waits of 100 ms.
  EXPECT_EQ(took, 400u);
  EXPECT_EQ(script_->get_job_calls, 5);
  // Below the step no check is made.
  script_->get_job_calls = 0;
  // The step is counted from the last check and must be exceeded: another 61440 bytes stay exactly
  // on it.
  EXPECT_TRUE(Write(*writer, Bytes(61440, 'y')));
  EXPECT_EQ(script_->get_job_calls, 0);
}

// The wait is given up once the count has stood still for more than 5000 ms. In rounds of 100 ms
// that is first true at 5100, not at 5000.
TEST_F(PortWriters, APrintedCountThatNeverMovesReleasesAfterFiveSeconds) {
  const struct {
    const char* name;
    std::function<DWORD(int)> printed;
    std::uint64_t took;
  } cases[] = {
      {"never moves", [](int) { return DWORD{0}; }, 5100},
      // One change after a second restarts the 5000 ms.
      {"moves once", [](int read) { return read >= 10 ? DWORD{1} : DWORD{0}; }, 1000 + 5100},
  };
  for (const auto& c : cases) {
    script_ = std::make_shared<SpoolScript>();
    script_->printed = c.printed;
    auto writer = Make<CSpoolPortWriter>();
    ASSERT_NE(writer->Open(), 0u);
    // Every round of the wait passes the hook (the output thread's pause gate).
    int hook_calls = 0;
    writer->SetWaitHook([&] { ++hook_calls; });
    EXPECT_EQ(OnVirtualClock([&] { Write(*writer, Bytes(70000, 'x')); }), c.took) << c.name;
    // One call for each 100 ms round, so 51 and 61 calls.
    EXPECT_EQ(hook_calls, static_cast<int>(c.took / 100)) << c.name;
  }
}

// The printed count covers the whole job, and EndCopy marks 5000 bytes as the start of the next
// copy. At 3000 printed the difference would wrap round in a DWORD, so the answer is held at 0; at
// 7000 it is 2000.
TEST_F(PortWriters, ProgressIsPrintedSinceTheCopyBeganNeverBelowZero) {
  DWORD printed = 0;
  // Captures the local by reference, so each case below changes what the spool reports.
  script_->printed = [&printed](int) { return printed; };
  auto writer = Make<CSpoolPortWriter>();
  ASSERT_NE(writer->Open(), 0u);
  ASSERT_TRUE(Write(*writer, Bytes(5000, 'x')));
  writer->EndCopy();
  const struct {
    DWORD printed;
    DWORD progress;
  } cases[] = {{3000, 0}, {5000, 0}, {7000, 2000}};
  for (const auto& c : cases) {
    printed = c.printed;
    // Preset to a value no case expects, so a query that leaves it unwritten is caught.
    DWORD bytes = 99;
    ASSERT_TRUE(writer->QueryProgress(&bytes));
    EXPECT_EQ(bytes, c.progress) << c.printed;
  }
}

// The network class wins even when the direct flag is set, and the direct flag wins over the
// cancel option, which decides only when neither of the others applies.
TEST_F(PortWriters, WriterChoiceFollowsPortClassThenDirectBitThenWriterOption) {
  const struct {
    int port_class;
    DWORD flags;
    bool cancels;
    PortWriterKind kind;
  } cases[] = {
      {-1, 0, true, PortWriterKind::kNetwork},
      {-1, kDirectOutputFlag, true, PortWriterKind::kNetwork},
      {1, kDirectOutputFlag, true, PortWriterKind::kDirect},
      {1, kDirectOutputFlag, false, PortWriterKind::kDirect},
      {1, 0, true, PortWriterKind::kSpool},
      {1, 0, false, PortWriterKind::kSpoolNoAbort},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChoosePortWriter(c.port_class, c.flags, c.cancels), c.kind) << c.port_class << " " << c.flags;
  }
}

// Command 3 is the spooler's cancel command, JOB_CONTROL_CANCEL. An abort does not drop bytes
// already accepted: the four held in the buffer are still sent and the document is still ended,
// whichever writer is used.
TEST_F(PortWriters, AbortThenCloseCancelsTheSpoolerJobOnlyWithTheCancellingWriter) {
  const struct {
    PortWriterKind kind;
    DWORD mode;
    std::vector<DWORD> commands;
  } cases[] = {
      {PortWriterKind::kSpool, 0, {3}},
      {PortWriterKind::kSpoolNoAbort, 0, {}},
      {PortWriterKind::kDirect, 2, {}},
      {PortWriterKind::kNetwork, 0, {}},
  };
  for (const auto& c : cases) {
    script_ = std::make_shared<SpoolScript>();
    auto writer = MakePortWriter(c.kind, std::make_unique<ScriptedSpool>(script_), "Demo Printer", "doc", "LPT1:");
    ASSERT_NE(writer->Open(), 0u);
    ASSERT_TRUE(Write(*writer, "data"));
    writer->Abort();
    writer->Close();
    EXPECT_EQ(script_->set_job_commands, c.commands) << static_cast<int>(c.kind);
    EXPECT_EQ(script_->doc_modes, (std::vector<DWORD>{c.mode})) << static_cast<int>(c.kind);
    EXPECT_EQ(script_->sent, "data") << static_cast<int>(c.kind);
    EXPECT_EQ(script_->end_docs, 1);
  }
}

// The write returns false for each error here, but write_failed() stays false for
// ERROR_INVALID_PARAMETER, so a caller cannot use that flag alone to learn whether a write went
// through.
TEST_F(PortWriters, AFailedSendFailsTheWriteWhateverTheError) {
  const struct {
    PortWriterKind kind;
    DWORD error;
    bool flag;
  } cases[] = {
      {PortWriterKind::kSpool, ERROR_ACCESS_DENIED, true},
      {PortWriterKind::kSpool, ERROR_INVALID_PARAMETER, false},
      {PortWriterKind::kDirect, ERROR_ACCESS_DENIED, true},
      {PortWriterKind::kDirect, ERROR_INVALID_PARAMETER, false},
      {PortWriterKind::kNetwork, ERROR_INVALID_PARAMETER, false},
      {PortWriterKind::kNetwork, ERROR_GEN_FAILURE, true},
  };
  for (const auto& c : cases) {
    script_ = std::make_shared<SpoolScript>();
    script_->failing_write = 0;
    script_->write_error = c.error;
    auto writer = MakePortWriter(c.kind, std::make_unique<ScriptedSpool>(script_), "P", "doc", "LPT1:");
    ASSERT_NE(writer->Open(), 0u);
    // 9000 bytes are more than a buffer, so the send happens inside this call; a small record
    // would only be stored and would succeed.
    EXPECT_FALSE(Write(*writer, Bytes(9000, 'x'))) << static_cast<int>(c.kind) << " error " << c.error;
    EXPECT_EQ(writer->write_failed(), c.flag) << static_cast<int>(c.kind) << " error " << c.error;
  }
}

// 70000 bytes are beyond the 61440 step and the printed count never moves, so a throttle check in
// Close would hold the caller for more than five seconds. The document must be ended all the same.
TEST_F(PortWriters, AfterAFailedWriteCloseSkipsItsLastThrottle) {
  script_->printed = [](int) { return DWORD{0}; };
  auto writer = Make<CSpoolPortWriter>();
  ASSERT_NE(writer->Open(), 0u);
  script_->failing_write = 0;
  EXPECT_FALSE(Write(*writer, Bytes(70000, 'x')));
  script_->get_job_calls = 0;
  writer->Close();
  EXPECT_EQ(script_->get_job_calls, 0);
  EXPECT_EQ(script_->end_docs, 1);
}

// Close has to undo exactly as much as Open achieved. If the printer did not open there is nothing
// to close; if only the document failed to start, the handle is closed, once for each of the three
// writers, and no document is ended.
TEST_F(PortWriters, OpenFailsWhenThePrinterOrTheDocumentCannotStart) {
  for (bool open_fails : {true, false}) {
    script_ = std::make_shared<SpoolScript>();
    script_->open_fails = open_fails;
    script_->job_id = 0;
    for (auto kind : {PortWriterKind::kSpool, PortWriterKind::kDirect, PortWriterKind::kNetwork}) {
      auto writer = MakePortWriter(kind, std::make_unique<ScriptedSpool>(script_), "P", "doc", "LPT1:");
      EXPECT_EQ(writer->Open(), 0u);
      EXPECT_FALSE(Write(*writer, "x"));
      EXPECT_TRUE(writer->Close());
    }
    EXPECT_EQ(script_->end_docs, 0);
    EXPECT_EQ(script_->closes, open_fails ? 0 : 3);
  }
}

// For the direct writer 100 + 4000 leaves 4 bytes after one send, and 9000 more make 9004: two
// further sends and 812 for Close. The network writer holds nothing back, so its sends have the
// sizes of the records.
TEST_F(PortWriters, DirectWriterSendsWholeBuffersAndNetworkWriterEveryRecord) {
  auto direct = Make<CDirectPortWriter>();
  ASSERT_NE(direct->Open(), 0u);
  for (DWORD size : {100u, 4000u, 9000u}) ASSERT_TRUE(Write(*direct, Bytes(size, 'd')));
  EXPECT_EQ(script_->sends, (std::vector<DWORD>{4096, 4096, 4096}));
  direct->Close();
  EXPECT_EQ(script_->sends, (std::vector<DWORD>{4096, 4096, 4096, 812}));

  // The direct writer is closed by now, so the new script records the network writer alone.
  script_ = std::make_shared<SpoolScript>();
  auto network = Make<CNetworkPortWriter>();
  ASSERT_NE(network->Open(), 0u);
  for (DWORD size : {100u, 4000u}) ASSERT_TRUE(Write(*network, Bytes(size, 'n')));
  EXPECT_EQ(script_->sends, (std::vector<DWORD>{100, 4000}));
  DWORD bytes = 0;
  ASSERT_TRUE(network->QueryProgress(&bytes));
  // The progress here is what the writer has handed over in the current copy, 100 + 4000 bytes;
  // EndCopy starts it again at zero.
  EXPECT_EQ(bytes, 4100u);
  network->EndCopy();
  ASSERT_TRUE(network->QueryProgress(&bytes));
  EXPECT_EQ(bytes, 0u);
}

}  // namespace
}  // namespace jobkeep
