// The controller with the stand-in replay engine module loaded in the
// engine's place, the real spool transport and the platform spooler with
// the demo printer on LPT1: (a file in the machine root). The engine reports
// progress through the test program's ordinal 100.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "controller/job_controller.h"
#include "demo_machine.h"
#include "journalfix.h"
#include "platform/machine_root.h"
#include "platform/modules.h"
#include "platform/spooler/spooler.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"
#include "tests/fake_engine_machine.h"
#include "tests/journal_fixture.h"
#include "tests/progress_export.h"
#include "tests/recording_doubles.h"

namespace jobkeep {
namespace {

class ControllerWithEngine : public testing::JournalFixture {
 protected:
  void SetUp() override {
    JournalFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(testing::InstallFakeEngineMachine({}));

    spool_ = std::make_unique<CSpoolIoModule>();
    ASSERT_TRUE(spool_->loaded());
    // The address of host_context_ is the engine's context. The same address goes into
    // ProgressHost below, and a progress report is taken when the two match.
    ReplayInitBlock init{sizeof(ReplayInitBlock), &host_context_, GetModuleHandleA(nullptr)};
    engine_ = std::make_unique<CReplayModule>(&init);
    ASSERT_NE(engine_->root(), nullptr);
    controller_ = std::make_unique<CJobController>(
        "Demo Printer", "LPT1:", engine_.get(), spool_.get(),
        [this](std::string* path) {
          *path = chosen_;
          // An empty chosen_ acts as a user who picked no file.
          return !chosen_.empty();
        },
        LibrarySpoolIoSource(), [this](const std::string&) {
          auto props = std::make_unique<testing::PassThroughPrintProps>();
          // Options are copied into each new property object, so changing options_ between two
          // jobs of one test affects the objects made afterwards.
          for (const auto& [id, value] : options_) props->SetOption(id, value);
          return props;
        });
    testing::ProgressHost() = {&host_context_, controller_.get()};
  }
  void TearDown() override {
    EXPECT_EQ(controller_->StartJob(nullptr), 1);
    // The host is a global that holds a raw controller pointer, so it is cleared before the
    // controller is destroyed.
    testing::ProgressHost() = {};
    controller_.reset();
    engine_->Release();
    // The spooler may still be writing after the job has finished; waiting here keeps late output
    // from running into the next test.
    EXPECT_TRUE(platform::WaitForDespooling(10000));
  }

  // The sheets are identical copies; at the port they differ by their index alone, so Job(2)
  // yields P000 and P001.
  journalfix::JobDescription Job(int sheets, const std::string& port = "LPT1:") {
    journalfix::JobDescription job;
    job.printer = "Demo Printer";
    job.port = port;
    journalfix::SheetDescription sheet;
    sheet.properties = "~QN00001.SJP";
    job.sheets.assign(static_cast<std::size_t>(sheets), sheet);
    return job;
  }
  // Polls for about 20 seconds (2000 times 10 ms). The state is read once more after the loop, so
  // an end during the last sleep still counts.
  bool WaitPrintingDone() {
    for (int i = 0; i < 2000 && !controller_->IsPrintingDone(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return controller_->IsPrintingDone() != 0;
  }
  // Gives up after about 20 seconds, so a stuck job fails the test instead of hanging it.
  bool RunToFinish() {
    for (int i = 0; i < 2000; ++i) {
      if (controller_->IsFinished()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // Returns the whole port file. Jobs of one test append to it, so a test with several jobs has to
  // cut off the earlier bytes itself.
  std::string PortBytes(const char* file) {
    EXPECT_TRUE(platform::WaitForDespooling(10000));
    return Read(file);
  }

  int host_context_ = 0;
  std::map<int, std::int32_t> options_{{7, 1}};
  std::string chosen_;
  std::unique_ptr<CSpoolIoModule> spool_;
  std::unique_ptr<CReplayModule> engine_;
  // Declared after the transport and the engine, so that it is destroyed before the objects it
  // points to.
  std::unique_ptr<CJobController> controller_;
};

TEST_F(ControllerWithEngine, ProgressReportsAreTakenOnlyFromTheEnginesContext) {
  const ProgressPair copies{0, 1};
  const ProgressPair bands{0, 1};
  // Holds 0 just like host_context_: the context is told apart by its address, not by the value
  // stored there.
  int other = 0;
  EXPECT_EQ(ForwardReplayProgress(testing::ProgressHost(), &other, &copies, &bands, 0), 0);
  EXPECT_EQ(ForwardReplayProgress(testing::ProgressHost(), nullptr, &copies, &bands, 0), 0);
  EXPECT_EQ(ForwardReplayProgress(testing::ProgressHost(), &host_context_, &copies, &bands, 0), 1);
  // MAKEINTRESOURCEA(100) passes an ordinal in place of a name, so this fails if the test program
  // stops exporting its progress entry under that number.
  EXPECT_NE(GetProcAddress(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(100)), nullptr);
}

TEST_F(ControllerWithEngine, TwoSheetsThroughThePipeReachLpt1InOrder) {
  ASSERT_EQ(controller_->StartJob(WriteJob(Job(2)).c_str()), 1);
  EXPECT_EQ(controller_->GetOpenOptions().kind, SPLKIND_PIPE);
  ASSERT_TRUE(RunToFinish());
  // Each sheet adds one group from H to T with its index after the P, so a lost, doubled or
  // swapped sheet shows in the string.
  EXPECT_EQ(PortBytes("C:\\OUT\\lpt1.prn"), "HP000_0.0.0THP001_0.0.0T");
}

TEST_F(ControllerWithEngine, AChosenOutputFileGetsTheJobWithoutTheSpooler) {
  chosen_ = "C:\\OUT\\CHOSEN.PRN";
  ASSERT_EQ(controller_->StartJob(WriteJob(Job(1, "FILE:")).c_str()), 1);
  ASSERT_TRUE(RunToFinish());
  // The lengths are passed explicitly because the pieces contain zero bytes. The literal is split
  // after \x80 since the following 0 would otherwise be read as another hex digit. The page text
  // arrives here in two pieces, P00 and 0_0.0.0, unlike at LPT1:.
  EXPECT_EQ(Read("C:\\OUT\\CHOSEN.PRN"), std::string("\0\0\x09\0", 4) + std::string("\x01\x80H", 3) +
                                             std::string("\0\0\x02\0", 4) + std::string("\x03\0P00", 5) +
                                             std::string("\x07\x80" "0_0.0.0", 9) + std::string("\0\0\x01\0", 4) +
                                             std::string("\x01\x80T", 3));
  EXPECT_FALSE(Exists("C:\\OUT\\lpt1.prn"));
}

TEST_F(ControllerWithEngine, AFailingPrintAbortsWithTheEnginesCode) {
  journalfix::JobDescription job = Job(2);
  job.document = "FAIL here";
  ASSERT_EQ(controller_->StartJob(WriteJob(job).c_str()), 1);
  ASSERT_TRUE(WaitPrintingDone());
  EXPECT_EQ(controller_->GetAbortCode(), 0x80000001u);
  ASSERT_TRUE(RunToFinish());
  // The abort code is read once printing is done; after the finish no state flag may remain set.
  EXPECT_EQ(controller_->GetFlags(), 0u);
}

TEST_F(ControllerWithEngine, TheSpoolerJobIsNotFollowedForDirectOutputOrADirectPrinter) {
  struct Case {
    const char* name;
    DWORD print_option;
    bool direct_printer;
    int followed;
  };
  const Case cases[] = {
      {"spooled", 0, false, 1},
      {"direct output", 0x10000, false, 0},
      {"direct printer", 0, true, 0},
  };
  int journal = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HANDLE printer = nullptr;
    ASSERT_TRUE(OpenPrinterA("Demo Printer", &printer, nullptr));
    DWORD needed = 0;
    // The first call has no buffer and serves to fill needed with the size for the second call.
    GetPrinterA(printer, 2, nullptr, 0, &needed);
    std::vector<BYTE> info(needed);
    ASSERT_TRUE(GetPrinterA(printer, 2, info.data(), needed, &needed));
    auto* record = reinterpret_cast<PRINTER_INFO_2A*>(info.data());
    // Bit 0x2 is the printer's direct attribute. It is cleared as well as set, because the printer
    // keeps its setting from one case to the next.
    record->Attributes = c.direct_printer ? (record->Attributes | 0x2) : (record->Attributes & ~DWORD{0x2});
    ASSERT_TRUE(SetPrinterA(printer, 2, info.data(), 0));
    ClosePrinter(printer);

    // A file port runs quickly; the printer is asked all the same.
    journalfix::JobDescription job = Job(1, "C:\\OUT\\F.PRN");
    job.print_option = c.print_option;
    job.journal_name = "~QN0000" + std::to_string(journal) + ".SJH";
    // The increment sits on the second name, so both files of a job share a number: 1 gives
    // ~QN00001.SJH and ~QN00001.SJO, and the next case uses 2.
    job.draw_object = "~QN0000" + std::to_string(journal++) + ".SJO";
    ASSERT_EQ(controller_->StartJob(WriteJob(job).c_str()), 1);
    EXPECT_EQ(controller_->IsFollowingSpoolerJob(), c.followed);
    ASSERT_TRUE(RunToFinish());
  }
}

TEST_F(ControllerWithEngine, CopiesThroughPageFilesMatchThePipeAndThePageFilesGoAtClose) {
  // Pipe: each copy rendered again. Page files: rendered once, sent per copy.
  struct Case {
    const char* name;
    std::int32_t page_files;
    DWORD kind;
  };
  const Case cases[] = {{"pipe", 0, SPLKIND_PIPE}, {"page files", 1, SPLKIND_FILE}};
  std::string port[2];
  int journal = 1;
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(cases[i].name);
    // Option 5 alone differs between the two runs, so a difference at the port can come from
    // nothing else in the options.
    options_ = {{7, 2}, {8, 1}, {5, cases[i].page_files}};
    journalfix::JobDescription job = Job(2);
    job.journal_name = "~QN0000" + std::to_string(journal) + ".SJH";
    job.draw_object = "~QN0000" + std::to_string(journal++) + ".SJO";
    const std::string path = WriteJob(job);
    ASSERT_EQ(controller_->StartJob(path.c_str()), 1);
    EXPECT_EQ(controller_->GetOpenOptions().kind, cases[i].kind);
    ASSERT_TRUE(RunToFinish());
    // The second job's bytes follow the first's in the same file. The first run leaves four groups
    // of 12 bytes, so the second starts at offset 48.
    port[i] = PortBytes("C:\\OUT\\lpt1.prn").substr(i == 0 ? 0 : port[0].size());
    // Only the journal and the draw object stay for the queue.
    for (const auto& entry : std::filesystem::directory_iterator(Host(testing::kSpool))) {
      const std::string name = entry.path().filename().string();
      // The first eight characters, such as ~QN00001, identify the job; files of other jobs are
      // skipped.
      if (name.rfind(job.journal_name.substr(0, 8), 0) != 0) continue;
      EXPECT_TRUE(name == job.journal_name || name == job.draw_object) << name;
    }
  }
  // Collated: sheet 0, sheet 1, then both again.
  EXPECT_EQ(port[0], "HP000_0.0.0THP001_0.0.0THP000_0.0.0THP001_0.0.0T");
  EXPECT_EQ(port[1], port[0]);
}

// The machine tool, run as another process on the job's spooler job.
platform::testing::ProgramRun Machine(const std::vector<std::string>& args) {
  // The link resolves to the running test binary, so the tool is found beside it whatever the
  // working directory is.
  return platform::testing::RunProgram(std::filesystem::read_symlink("/proc/self/exe").parent_path() / "machine", args);
}

TEST_F(ControllerWithEngine, TheSpoolerRoadPausesResumesAndCancelsTheJobFromAnotherProcess) {
  journalfix::JobDescription job = Job(1);
  job.end.clear();  // the job keeps running
  ASSERT_EQ(controller_->StartJob(WriteJob(job).c_str()), 1);
  // The spooler's job id may not be known yet when StartJob returns; 0 means there is none so far.
  // The wait ends after about 10 seconds.
  for (int i = 0; i < 1000 && controller_->GetProgressJobId() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const DWORD id = controller_->GetProgressJobId();
  ASSERT_NE(id, 0u);
  const std::string job_id = std::to_string(id);

  // The program's own pause shows in the spooler.
  ASSERT_EQ(controller_->Pause(), 1);
  // Another process lists the jobs, which proves that the pause reached the spooler and not just
  // the controller's own flags.
  platform::testing::ProgramRun jobs = Machine({"jobs", "Demo Printer"});
  EXPECT_NE(jobs.output.find("paused"), std::string::npos) << jobs.output;
  ASSERT_EQ(controller_->Resume(), 1);
  jobs = Machine({"jobs", "Demo Printer"});
  EXPECT_EQ(jobs.output.find("paused"), std::string::npos) << jobs.output;

  // The rows build on each other: resume needs the pause before it, and cancel comes last because
  // it ends the job.
  const struct {
    const char* command;
    bool paused;
    bool aborting;
  } steps[] = {
      {"pause-job", true, false},
      {"resume-job", false, false},
      {"cancel-job", false, true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.command);
    const platform::testing::ProgramRun run = Machine({step.command, "Demo Printer", job_id});
    ASSERT_EQ(run.exit_code, 0) << run.output;
    controller_->FollowSpoolerJob();  // the queue's next tick
    EXPECT_EQ((controller_->GetFlags() & kStatePaused) != 0, step.paused);
    EXPECT_EQ((controller_->GetFlags() & kStateAborting) != 0, step.aborting);
  }
  // A cancel from the spooler sets the aborting flag but leaves the code at 0, unlike a failure in
  // the engine.
  EXPECT_EQ(controller_->GetAbortCode(), 0u);
  ASSERT_TRUE(RunToFinish());
}

TEST_F(ControllerWithEngine, PausingAndResumingChangesNoPortByte) {
  // Through the real transport's pipe: an uninterrupted job, then the same
  // job paused and resumed at random points for as long as it runs.
  options_ = {{7, 2}, {8, 1}};
  // The fixed seed repeats the same delays on each run, though thread timing still decides where
  // the pauses fall.
  std::mt19937 random(1215);
  int pauses_inside = 0;
  std::size_t port_size = 0;
  // Prints the job once and returns what it added to the port.
  const auto print = [&](int number, bool pausing) -> std::string {
    journalfix::JobDescription job = Job(1);
    job.journal_name = "~QN0000" + std::to_string(number) + ".SJH";
    job.draw_object = "~QN0000" + std::to_string(number) + ".SJO";
    EXPECT_EQ(controller_->StartJob(WriteJob(job).c_str()), 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!controller_->IsFinished()) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the job did not finish within a minute";
        return {};
      }
      if (pausing) {
        EXPECT_EQ(controller_->Pause(), 1);
        // Checked while the pause is in force: if printing is not done by now, the pause fell
        // inside the job.
        if (!controller_->IsPrintingDone()) ++pauses_inside;
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
        EXPECT_EQ(controller_->Resume(), 1);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
    }
    const std::string port = PortBytes("C:\\OUT\\lpt1.prn");
    // The file grows with each job, so the part beyond the old size is this job's. The minimum
    // keeps substr from throwing if the file is shorter than before.
    const std::string added = port.substr(std::min(port_size, port.size()));
    port_size = port.size();
    return added;
  };
  const std::string plain = print(1, false);
  EXPECT_EQ(plain, "HP000_0.0.0THP000_0.0.0T");
  // A short job can end while the test thread waits for a core: it is
  // printed again until a pause has fallen inside it.
  for (int number = 2; number <= 9 && (number == 2 || pauses_inside == 0); ++number) {
    SCOPED_TRACE(number);
    EXPECT_EQ(print(number, true), plain);
  }
  // Without a pause inside a job, the equal bytes above would prove nothing about pausing.
  EXPECT_GT(pauses_inside, 0);
}

}  // namespace
}  // namespace jobkeep
