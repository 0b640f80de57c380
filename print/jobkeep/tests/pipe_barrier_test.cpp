/*
 * Two threads act out the replay and output sides of a pipe job against one PassSequencer and one
 * JobSheets. RunJob opens both, starts a Side walk on each thread and joins them before closing
 * the sheets. Each walk asks the sequencer for sheets and passes, moves one block of bytes with
 * WritePass or ReadPass, and then publishes its finished count for the other side to be measured
 * against. Violations and failed transfers are added up in atomics, and the test checks them after
 * the threads have ended.
 */
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bindings/spool_io_module.h"
#include "journal_fixture.h"
#include "platform/testing/installed_modules.h"
#include "recording_doubles.h"
#include "sheets/job_sheets.h"

namespace jobkeep::testing {
namespace {

// With the 64-byte chunks ReadPass uses, one pass takes at least four reads.
constexpr DWORD kPassBytes = 256;

// The replay and output sides of a pipe job, each on its own thread, with
// page data travelling through the spool transport's real pipe. Each side
// notes how many passes it has finished; on entering pass k, the other side
// must have finished k passes.
class PipeBarrier : public JournalFixture {
 protected:
  void SetUp() override {
    JournalFixture::SetUp();
    platform::testing::InstallBuiltModules();
  }

  // Both joins come before Close, so neither thread can ask for document info or a page data name
  // from closed sheets.
  void RunJob(const std::string& journal, DWORD copies) {
    PassSettings pass;
    pass.kind = OutputKind::kPrinterPipe;
    pass.copies = copies;
    sequencer_.Open(pass);
    JobSheetSettings settings;
    settings.journal_path = journal;
    settings.replay = &replay_;
    settings.props = &props_;
    settings.document_name = "Doc";
    settings.copies = copies;
    sheets_.Open(settings);
    // The events and counts are put back before either thread starts. A finished count of 12 left
    // from the previous run would satisfy every check in Side and hide a side running ahead.
    barrier_.ResetAll();
    finished_[0] = finished_[1] = 0;
    std::thread replay([this] { Side(PassSequencer::kReplay); });
    std::thread output([this] { Side(PassSequencer::kOutput); });
    replay.join();
    output.join();
    sheets_.Close();
  }

  // One side's walk: every pass it enters, the other side has caught up.
  void Side(int side) {
    // The side numbers are used as indexes into the two-element arrays, so they must be 0 and 1.
    const int other = 1 - side;
    CSpoolIoModule spool;
    // The count runs on over sheets and is not restarted for each one: four sheets of three copies
    // give passes 0 to 11.
    int pass = 0;
    for (;;) {
      const WORD sheet = sequencer_.NextSheet(side);
      if (sheet == kStepWait) {
        std::this_thread::yield();
        continue;
      }
      // Wait means ask again; an answer that is neither wait nor go ends this loop, and below it
      // the pass loop.
      if (sheet != kStepGo) break;
      for (;;) {
        const WORD step = sequencer_.NextPass(side);
        if (step == kStepWait) {
          std::this_thread::yield();
          continue;
        }
        if (step != kStepGo) break;
        // On entering pass 5, for example, the other side must already have stored 5 or more.
        if (finished_[other].load() < pass) violations_.fetch_add(1);
        const bool moved = side == PassSequencer::kReplay ? WritePass(spool, pass) : ReadPass(spool, pass);
        if (!moved) failures_.fetch_add(1);
        ++pass;
        // Stored after the transfer, because a count published earlier would vouch for a pass
        // still in progress.
        finished_[side].store(pass);
      }
    }
    // A plain int is enough: each thread touches its own element, and the test reads both after
    // the joins. The totals add up over runs.
    passes_[side] += pass;
  }

  // Each payload byte is the pass number, so data from a different pass fails the comparison in
  // ReadPass.
  bool WritePass(CSpoolIoModule& spool, int pass) {
    std::vector<BYTE> info(512);
    DWORD size = 0;
    if (!sheets_.GetDocInfo(info.data(), static_cast<DWORD>(info.size()), &size)) return false;
    ReplayDocInfo head{};
    std::memcpy(&head, info.data(), sizeof head);
    SplOpenOptions options{1, SPLKIND_PIPE};
    HANDLE writer = nullptr;
    if (!spool.SplOpenPrinter(const_cast<LPSTR>("Any"), &writer, nullptr, &options)) return false;
    DOC_INFO_1A doc{const_cast<LPSTR>("Doc"), const_cast<LPSTR>(head.output_file), const_cast<LPSTR>("RAW")};
    bool ok = spool.SplStartDocPrinter(writer, 1, reinterpret_cast<LPBYTE>(&doc)) != 0;
    std::vector<BYTE> payload(kPassBytes, static_cast<BYTE>(pass));
    DWORD written = 0;
    ok = ok && spool.SplWritePrinter(writer, payload.data(), kPassBytes, &written) && written == kPassBytes;
    // The spool call stands to the left of && so that the document is ended, and the printer
    // closed below, even after an earlier step failed.
    ok = spool.SplEndDocPrinter(writer) && ok;
    return spool.SplClosePrinter(writer) && ok;
  }

  // Collects exactly one pass from the pipe. A failed read leaves the vector short, and the final
  // comparison then reports the failure.
  bool ReadPass(CSpoolIoModule& spool, int pass) {
    char name[MAX_PATH] = {};
    DWORD size = 0;
    if (!sheets_.GetPageDataName(name, sizeof name, &size)) return false;
    HANDLE reader = nullptr;
    while (!spool.SplOpenPrintingData(name, &reader)) std::this_thread::yield();  // the writer has not begun
    std::vector<BYTE> received;
    BYTE chunk[64];
    while (received.size() < kPassBytes) {
      DWORD read = 0;
      if (!spool.SplReadPrintingData(reader, chunk, sizeof chunk, &read)) break;
      received.insert(received.end(), chunk, chunk + read);
      // A successful read of zero bytes means that no data has arrived yet, not that the pass is
      // over.
      if (read == 0) std::this_thread::yield();
    }
    spool.SplClosePrintingData(reader);
    return received == std::vector<BYTE>(kPassBytes, static_cast<BYTE>(pass));
  }

  RecordingReplay replay_;
  RecordingPrintProps props_;
  ControllerLock lock_;
  CSlotEvents barrier_;
  // Members are built in this order, so sheets_ receives sequencer_ before that is constructed and
  // must not use it in its constructor.
  JobSheets sheets_{lock_, sequencer_};
  PassSequencer sequencer_{lock_, barrier_, sheets_};
  std::atomic<int> finished_[2] = {};
  std::atomic<int> violations_{0};
  std::atomic<int> failures_{0};
  int passes_[2] = {};
};

TEST_F(PipeBarrier, NeitherSideRunsAPassAhead) {
  journalfix::JobDescription job;
  job.sheets.assign(4, journalfix::SheetDescription{});
  constexpr int kRuns = 25;
  // Each run frees the job's files, so each starts from a freshly written job.
  for (int run = 0; run < kRuns; ++run) RunJob(WriteJob(job), 3);
  // Four sheets times three copies make 12 passes a run, so 300 for each side over the 25 runs.
  EXPECT_EQ(passes_[0], kRuns * 12);
  EXPECT_EQ(passes_[1], kRuns * 12);
  EXPECT_EQ(violations_.load(), 0);
  EXPECT_EQ(failures_.load(), 0);
}

}  // namespace
}  // namespace jobkeep::testing
