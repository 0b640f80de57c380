// A journalfix job through the controller with the real replay engine, the
// printer-command generator, the spool transport and the platform spooler,
// the demo printer on LPT1: (a file of the machine root). The pages that
// reach the port are decoded by rasterpng and compared with what replayhost
// prints for the same sheets.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "controller/job_controller.h"
#include "journalfix.h"
#include "platform/machine_root.h"
#include "platform/modules.h"
#include "platform/spooler/spooler.h"
#include "platform/testing/child_process.h"
#include "tests/demo_printer.h"
#include "tests/journal_fixture.h"
#include "tests/progress_export.h"

namespace jobkeep {
namespace {

namespace fs = std::filesystem;

// SetUp builds from the bottom up: printer, spool module, engine, controller, then the global
// progress host. TearDown takes the controller side down in the opposite direction, since the
// controller holds raw pointers to the engine and the spool module.
class RealEngineJob : public testing::JournalFixture {
 protected:
  void SetUp() override {
    JournalFixture::SetUp();
    // A fatal failure inside the helper would return from the helper alone; this wrapper ends
    // SetUp as well.
    ASSERT_NO_FATAL_FAILURE(testing::InstallDemoPrinterOnLpt1File());
    spool_ = std::make_unique<CSpoolIoModule>();
    ASSERT_TRUE(spool_->loaded());
    ReplayInitBlock init{sizeof(ReplayInitBlock), &host_context_, GetModuleHandleA(nullptr)};
    engine_ = std::make_unique<CReplayModule>(&init);
    ASSERT_NE(engine_->root(), nullptr);
    // The callback reads `chosen_` when it is called, so a test can set the file name after SetUp.
    // An empty name answers false, as when no file was chosen.
    controller_ = std::make_unique<CJobController>("Demo Printer", "LPT1:", engine_.get(), spool_.get(),
                                                   [this](std::string* path) {
                                                     *path = chosen_;
                                                     return !chosen_.empty();
                                                   });
    testing::ProgressHost() = {&host_context_, controller_.get()};
  }
  void TearDown() override {
    // SetUp may have stopped early, so the controller and the engine can still be null here.
    if (controller_) {
      EXPECT_EQ(controller_->StartJob(nullptr), 1);
    }
    // The global entry points at the controller and is cleared before that object goes.
    testing::ProgressHost() = {};
    controller_.reset();
    if (engine_) engine_->Release();
    EXPECT_TRUE(platform::WaitForDespooling(20000));
  }

  // A job of drawfix's demo page on every sheet, each sheet with its own
  // print-properties file of the demo model carrying `options`.
  journalfix::JobDescription Job(int number, int sheets, std::vector<propfix::ReplayOptionSetting> options,
                                 const std::string& port = "LPT1:") {
    // The names have four fixed zeros and then the number, so a number from 1 to 9 keeps the
    // five-digit form, such as ~QN00001.SJH.
    journalfix::JobDescription job;
    job.journal_name = "~QN0000" + std::to_string(number) + ".SJH";
    job.draw_object = "~QN0000" + std::to_string(number) + ".SJO";
    job.printer = "Demo Printer";
    job.port = port;
    job.sample = "demo";
    job.devmode = testing::DemoDevMode();
    // Any sheets the description starts with are dropped, so the job has exactly `sheets` of them.
    job.sheets.clear();
    for (int i = 0; i < sheets; ++i) {
      journalfix::SheetDescription sheet;
      sheet.properties = journalfix::PropertiesName(job, i);
      sheet.options = options;
      job.sheets.push_back(sheet);
    }
    return job;
  }
  // Polls every 10 ms up to 6000 times, about a minute, and answers false if the job has not
  // finished by then.
  bool RunToFinish() {
    for (int i = 0; i < 6000; ++i) {
      if (controller_->IsFinished()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // Runs the job to its end; what LPT1: received.
  std::string PrintToPort(const journalfix::JobDescription& job) {
    // The port's file grows from job to job, so its length before the start marks where this job's
    // bytes begin.
    const std::size_t before = Read("C:\\OUT\\lpt1.prn").size();
    EXPECT_EQ(controller_->StartJob(WriteJob(job).c_str()), 1);
    EXPECT_TRUE(RunToFinish());
    EXPECT_EQ(controller_->GetAbortCode(), 0u);
    // A finished controller does not mean that the port has everything, since the spooler may
    // still be copying. Reading the file before this wait could give a shortened stream.
    EXPECT_TRUE(platform::WaitForDespooling(20000));
    return Read("C:\\OUT\\lpt1.prn").substr(before);
  }
  // The pages of a stream file as rasterpng's PNG files, in page order.
  std::vector<std::string> Pages(const std::string& windows_path, const std::string& prefix) {
    const fs::path out = root_.path() / "png";
    fs::create_directories(out);
    const auto run = platform::testing::RunProgram(platform::testing::ToolBuildPath("rasterpng"),
                                                   {Host(windows_path).string(), (out / prefix).string()});
    EXPECT_EQ(run.exit_code, 0) << run.output;
    std::vector<std::string> pages;
    // Pages are numbered from 1 and the loop stops at the first missing number. A prefix of its
    // own for each stream keeps the pages of one from being counted with another's.
    for (int page = 1; fs::exists(out / (prefix + "-" + std::to_string(page) + ".png")); ++page) {
      std::ifstream in(out / (prefix + "-" + std::to_string(page) + ".png"), std::ios::binary);
      pages.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return pages;
  }

  // The page-start blocks of a stream, counted without drawing the pages.
  static std::size_t PageStarts(const std::string& stream) {
    std::size_t count = 0;
    // The search goes on 4 characters after each hit, the length of the marker, so no block is
    // counted twice.
    for (std::size_t at = stream.find("RSPS"); at != std::string::npos; at = stream.find("RSPS", at + 4)) ++count;
    return count;
  }

  int host_context_ = 0;
  std::string chosen_;
  std::unique_ptr<CSpoolIoModule> spool_;
  std::unique_ptr<CReplayModule> engine_;
  std::unique_ptr<CJobController> controller_;
};

TEST_F(RealEngineJob, ThePortsPagesAreThoseReplayhostPrintsForTheSameSheets) {
  const journalfix::JobDescription job = Job(1, 2, {{7, 1}});
  WriteJob(job);
  // replayhost prints each sheet on its own before the job runs (closing the
  // job deletes the sheets' files).
  std::vector<std::string> expected;
  for (int sheet = 0; sheet < 2; ++sheet) {
    const std::string output = "C:\\OUT\\host" + std::to_string(sheet) + ".prn";
    const auto run = platform::testing::RunProgram(
        platform::testing::ToolBuildPath("replayhost"),
        {"print", "Demo Printer", InSpool(job.draw_object), InSpool(job.sheets[sheet].properties),
         InSpool(journalfix::DrawCommandName(job, sheet, 0)), "--kind", "file", "--output", output, "--quiet"});
    ASSERT_EQ(run.exit_code, 0) << run.output;
    const auto pages = Pages(output, "host" + std::to_string(sheet));
    // Each run of replayhost prints one sheet, so exactly one page must come back; it becomes the
    // expected picture for that sheet's place in the port's stream.
    ASSERT_EQ(pages.size(), 1u);
    expected.push_back(pages.front());
  }
  const std::string port = PrintToPort(job);
  ASSERT_FALSE(port.empty());
  const auto printed = Pages("C:\\OUT\\lpt1.prn", "port");
  ASSERT_EQ(printed.size(), 2u);
  // The comparison is made inside EXPECT_TRUE so that a difference does not print two whole PNG
  // files.
  EXPECT_TRUE(printed[0] == expected[0]) << "sheet 0 differs from replayhost's";
  EXPECT_TRUE(printed[1] == expected[1]) << "sheet 1 differs from replayhost's";
}

TEST_F(RealEngineJob, CollatedCopiesGiveTheSamePortBytesThroughPageFilesAsThroughThePipe) {
  const struct {
    const char* name;
    std::int32_t page_files;
    DWORD kind;
  } cases[] = {{"pipe", 0, SPLKIND_PIPE}, {"page files", 1, SPLKIND_FILE}};
  std::string port[2];
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(cases[i].name);
    // Option 5 carries the case's page_files value: 0 must open the printer with SPLKIND_PIPE and
    // 1 with SPLKIND_FILE. The other options are the same in both runs, and option 7 with value 2
    // gives the two copies checked below.
    const journalfix::JobDescription job = Job(i + 1, 2, {{7, 2}, {8, 1}, {5, cases[i].page_files}});
    const std::size_t before = Read("C:\\OUT\\lpt1.prn").size();
    ASSERT_EQ(controller_->StartJob(WriteJob(job).c_str()), 1);
    EXPECT_EQ(controller_->GetOpenOptions().kind, cases[i].kind);
    EXPECT_EQ(controller_->GetCopies(), 2u);
    ASSERT_TRUE(RunToFinish());
    ASSERT_TRUE(platform::WaitForDespooling(20000));
    // Only this run's bytes are kept, because the second run adds to the same port file and would
    // otherwise contain the first one's output too.
    port[i] = Read("C:\\OUT\\lpt1.prn").substr(before);
  }
  ASSERT_FALSE(port[0].empty());
  EXPECT_TRUE(port[1] == port[0]) << "page files gave " << port[1].size() << " bytes, the pipe " << port[0].size();
  // Two sheets in two copies each reached the port.
  EXPECT_EQ(PageStarts(port[0]), 4u);
}

TEST_F(RealEngineJob, AChosenFileGetsTheJobAndNoSpoolerJobIsMade) {
  // The name has to be set before StartJob, since the controller's callback answers with it when
  // the job for FILE: needs a file.
  chosen_ = "C:\\OUT\\CHOSEN.PRN";
  const journalfix::JobDescription job = Job(1, 2, {{7, 1}}, "FILE:");
  ASSERT_EQ(controller_->StartJob(WriteJob(job).c_str()), 1);
  ASSERT_TRUE(RunToFinish());
  EXPECT_EQ(PageStarts(Read("C:\\OUT\\CHOSEN.PRN")), 2u);
  // The port's file must not even exist, which shows that the job's data went to the chosen file
  // alone.
  EXPECT_FALSE(Exists("C:\\OUT\\lpt1.prn"));
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterA("Demo Printer", &printer, nullptr));
  DWORD needed = 0, count = 0;
  EnumJobsA(printer, 0, 100, 1, nullptr, 0, &needed, &count);
  ClosePrinter(printer);
  EXPECT_EQ(count, 0u);
}

}  // namespace
}  // namespace jobkeep
