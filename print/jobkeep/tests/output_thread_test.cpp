/*
 * Runs OutputThreadProc on scripted sheets and checks what reaches the port. A FakeOutputJob lists
 * the sheets with their pass files and copy counts and counts the signals it gets, while a
 * SpoolScript supplies the file contents, fails on request and records the sends. The tests call
 * the thread procedure directly and read both objects after it returns. Cases that share a script
 * must clear its sends and sent bytes together, because the list of sends is cut from the bytes by
 * the recorded sizes.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "output/output_thread.h"
#include "platform/testing/child_process.h"
#include "tests/fake_output_job.h"
#include "tests/scripted_spool.h"

namespace jobkeep {
namespace {

using testing::ControlRecord;
using testing::DataRecord;
using testing::FakeOutputJob;
using testing::ScriptedSheet;
using testing::ScriptedSource;
using testing::SpoolScript;

// One pass's page data: a header, the sheet's pages (each its own block) and a trailer.
std::string PassData(const std::string& sheet, int pages) {
  // PassData("2", 2) gives the payloads H2, P20, P21 and T2, each data record after its control
  // record. The tests compare these short names with the sends.
  std::string data = ControlRecord(9) + DataRecord("H" + sheet);
  for (int page = 0; page < pages; ++page) data += ControlRecord(2) + DataRecord("P" + sheet + std::to_string(page));
  return data + ControlRecord(1) + DataRecord("T" + sheet);
}

class OutputThread : public ::testing::Test {
 protected:
  void SetUp() override {
    script_->Append("s0.prn", PassData("0", 1));
    script_->Append("s1.prn", PassData("1", 1));
  }
  // What reached the port, one entry per send (the network writer sends every record).
  std::vector<std::string> Sends() {
    std::vector<std::string> sends;
    std::size_t at = 0;
    // Sizes 2, 3, 2 over "H0P00T0" give H0, P00, T0.
    for (DWORD size : script_->sends) {
      sends.push_back(script_->sent.substr(at, size));
      at += size;
    }
    return sends;
  }
  platform::testing::ScopedMachineRoot root_;
  // Shared with the ScriptedSource given to each run, so the test can still read it after the
  // thread procedure has finished.
  std::shared_ptr<SpoolScript> script_ = std::make_shared<SpoolScript>();
};

TEST_F(OutputThread, CopiesRepeatPagesWhileHeaderAndTrailerPassOnce) {
  // A sheet is its number and its passes, a pass a file and its copies. {"s0.prn", 3} sends H0
  // once, P00 three times and T0 once, while collated copies are separate passes that each bring
  // their own header and trailer.
  const struct {
    const char* name;
    std::vector<ScriptedSheet> sheets;
    std::vector<std::string> port;
  } cases[] = {
      {"uncollated page files, 3 copies",
       {{0, {{"s0.prn", 3}}}, {1, {{"s1.prn", 3}}}},
       {"H0", "P00", "P00", "P00", "T0", "H1", "P10", "P10", "P10", "T1"}},
      {"collated, one copy per pass and cycle",
       {{0, {{"s0.prn", 1}}}, {1, {{"s1.prn", 1}}}, {0, {{"s0.prn", 1}}}, {1, {{"s1.prn", 1}}}},
       {"H0", "P00", "T0", "H1", "P10", "T1", "H0", "P00", "T0", "H1", "P10", "T1"}},
      {"no copies sends nothing", {{0, {{"s0.prn", 0}}}}, {}},
  };
  for (const auto& c : cases) {
    script_->sends.clear();
    script_->sent.clear();
    FakeOutputJob job(c.sheets);
    OutputThreadProc(job, ScriptedSource(script_));
    EXPECT_EQ(Sends(), c.port) << c.name;
    EXPECT_EQ(job.done_signals, 1) << c.name;
    EXPECT_EQ(job.spooler_job_id, 7u) << c.name;
    EXPECT_EQ(job.abort_reason, -1) << c.name;
  }
}

TEST_F(OutputThread, ACancelJumpsToTheLastCopyAndStillSendsTheTrailer) {
  script_->Append("two.prn", PassData("2", 2));
  // The three cases share the first four sends and differ in whether T2 follows. Code 0x8000 stops
  // at once too, although bit 31 is clear in it.
  const struct {
    DWORD code;
    std::vector<std::string> port;
  } cases[] = {
      // Cancelled while copy 2 of 3 sends its first page: its other page is
      // skipped, copy 3 is the last and brings only the trailer.
      {1, {"H2", "P20", "P21", "P20", "T2"}},
      // Bit 31 stops at once.
      {0x80000001, {"H2", "P20", "P21", "P20"}},
      {0x8000, {"H2", "P20", "P21", "P20"}},
  };
  for (const auto& c : cases) {
    script_->sends.clear();
    script_->sent.clear();
    FakeOutputJob job({{0, {{"two.prn", 3}}}});
    int page_sends = 0;
    script_->on_send = [&](const std::string& bytes) {
      // The second P20 is the first page of copy 2. The abort comes from inside the send, so that
      // page still reaches the port.
      if (bytes == "P20" && ++page_sends == 2) job.Abort(1, c.code);
    };
    OutputThreadProc(job, ScriptedSource(script_));
    // The callback refers to job and page_sends, which end with this loop round, so it must not
    // outlive them.
    script_->on_send = nullptr;
    EXPECT_EQ(Sends(), c.port) << std::hex << c.code;
    EXPECT_EQ(script_->set_job_commands, (std::vector<DWORD>{})) << "the network writer never cancels";
  }
}

TEST_F(OutputThread, AFailedWriteClosesTheWriterAndSetsThePrinterError) {
  // Writes count from 0: H0 goes through and P00 fails. The rest of that pass, T0 included, is
  // dropped, and the second pass is sent whole.
  script_->failing_write = 1;
  FakeOutputJob job({{0, {{"s0.prn", 1}, {"s1.prn", 1}}}});
  OutputThreadProc(job, ScriptedSource(script_));
  EXPECT_EQ(job.printer_errors, 1);
  // A failed write is a printer error and does not abort the job.
  EXPECT_EQ(job.abort_reason, -1);
  // The failed pass's document was ended; the next pass started a new one.
  EXPECT_EQ(script_->end_docs, 2);
  EXPECT_EQ(script_->doc_modes.size(), 2u);
  EXPECT_EQ(Sends(), (std::vector<std::string>{"H0", "H1", "P10", "T1"}));
}

TEST_F(OutputThread, AWriterThatCannotOpenAbortsAndOutputDoneIsStillSignalled) {
  // Two ways to fail: the printer does not open, or it opens but the job id is 0. Both must give
  // the same abort.
  for (bool open_fails : {true, false}) {
    script_->open_fails = open_fails;
    script_->job_id = open_fails ? 7 : 0;
    FakeOutputJob job({{0, {{"s0.prn", 1}}}});
    // Two starts need two done signals even though nothing is sent; a missing one would leave a
    // waiter behind.
    job.starts = 2;
    OutputThreadProc(job, ScriptedSource(script_));
    EXPECT_EQ(job.abort_reason, 3);
    EXPECT_EQ(job.abort_code, 0x8000u);
    EXPECT_EQ(job.done_signals, 2);
    EXPECT_TRUE(script_->sent.empty());
  }
}

TEST_F(OutputThread, WaitingForThePassOrTheReplayNeverSpins) {
  // The pass stays incomplete with no data, and later the cursor answers "not
  // ready": both are polled with short sleeps, not in a tight loop.
  script_->Append("empty.prn", "");
  FakeOutputJob job({{0, {{"empty.prn", 1}}}});
  job.pass_complete = false;
  // For about 100 ms the pass is incomplete, then for another 100 ms the cursor answers "not
  // ready", with a count too large to run out under polling with sleeps.
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    job.pass_complete = true;
    job.wait_answers = 1'000'000;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    job.wait_answers = 0;
  });
  OutputThreadProc(job, ScriptedSource(script_));
  stopper.join();
  // Fewer than 60 questions in about 100 ms means an average pause of more than 1.6 ms.
  EXPECT_LT(job.pass_complete_asks, 60);
  EXPECT_LT(job.next_pass_asks, 60);
}

TEST_F(OutputThread, CopyDocumentModeSendsEveryRoundWhole) {
  script_->Append("round.prn", PassData("0", 1));
  // Both rounds name the same sheet and file, and the second must still send its header and
  // trailer.
  FakeOutputJob job({{0, {{"round.prn", 1}}}, {0, {{"round.prn", 1}}}});
  job.output_mode = 2;
  OutputThreadProc(job, ScriptedSource(script_));
  EXPECT_EQ(Sends(), (std::vector<std::string>{"H0", "P00", "T0", "H0", "P00", "T0"}));
  EXPECT_EQ(job.rounds_drained, 2);
  EXPECT_EQ(job.abort_reason, -1);
}

}  // namespace
}  // namespace jobkeep
