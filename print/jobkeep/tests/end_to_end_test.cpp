// The queue's dispatcher on a short real-clock tick over the real controller,
// replay engine, printer-command generator, spool transport and platform
// spooler, with LPT1: a file of the machine root. A child process grows the
// journal sheet by sheet as the spooling side does; a pause and resume comes
// from another process through the job-control mailbox, the progress
// channel's item 201 or the spooler, and the port must get the same bytes as
// an uninterrupted run.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "controller/job_controller.h"
#include "journalfix.h"
#include "platform/machine_root.h"
#include "platform/modules.h"
#include "platform/spooler/spooler.h"
#include "platform/testing/child_process.h"
#include "queue/job_queue.h"
#include "tests/demo_printer.h"
#include "tests/journal_fixture.h"
#include "tests/lpt1_queue_program.h"
#include "tests/progress_export.h"

namespace jobkeep {
namespace {

namespace fs = std::filesystem;

constexpr const char* kEndToEndPortFile = testing::kLpt1PortFile;
constexpr int kEndToEndSheets = 2;

// Job `number` of the demo printer. The grower child builds the same
// description, so its sheet lines name the parent's files.
journalfix::JobDescription EndToEndJob(int number) {
  return testing::DemoLpt1Job("~QN0000" + std::to_string(number), testing::kSpool, kEndToEndSheets);
}

bool HostFileHasBytes(const fs::path& file) {
  std::error_code error;
  return fs::file_size(file, error) > 0 && !error;
}

// The first sheet's lines of job `number` from its "EndSheet=" on.
std::string FirstSheetEnd(int number) {
  const std::string lines = journalfix::SheetLines(EndToEndJob(number), 0);
  return lines.substr(lines.rfind("EndSheet="));
}

// The spooling side: JOURNAL NUMBER PORTFILE. Ends the first sheet, waits until
// the port file has bytes, then appends the other sheets and the end.
INKHOST_CHILD_MAIN(grow_end_to_end_journal) {
  if (args.size() != 3) return 2;
  const int number = std::stoi(args[1]);
  const journalfix::JobDescription job = EndToEndJob(number);
  if (!journalfix::AppendLines(args[0], FirstSheetEnd(number))) return 1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!HostFileHasBytes(args[2])) {
    if (std::chrono::steady_clock::now() > deadline) return 3;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  for (int i = 1; i < kEndToEndSheets; ++i) {
    if (!journalfix::AppendLines(args[0], journalfix::SheetLines(job, i))) return 1;
  }
  return journalfix::AppendLines(args[0], journalfix::EndLine("End")) ? 0 : 1;
}

using EndToEndMailboxPost = DWORD (*)(LPCSTR printer, WORD command, WORD index);

// Another process posts to the job-control mailbox: PRINTER COMMAND INDEX.
INKHOST_CHILD_MAIN(post_end_to_end_control) {
  HMODULE library = LoadLibraryA("jobmailbox.DLL");
  if (library == nullptr || args.size() != 3) return 2;
  FARPROC entry = GetProcAddress(library, MAKEINTRESOURCEA(2));
  auto post = entry != nullptr ? platform::EntryAs<EndToEndMailboxPost>(entry) : nullptr;
  if (post == nullptr) return 3;
  return post(args[0].c_str(), static_cast<WORD>(std::stoi(args[1])), static_cast<WORD>(std::stoi(args[2]))) == 0 ? 0 : 1;
}

class EndToEnd : public testing::JournalFixture {
 protected:
  void SetUp() override {
    JournalFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(testing::InstallDemoPrinterOnLpt1File());
    program_ = std::make_unique<testing::Lpt1QueueProgram>(&host_context_, testing::ProgressHost());
    ASSERT_TRUE(program_->loaded());
    devmode_ = testing::DemoDevMode();
  }
  void TearDown() override {
    if (program_) {
      EXPECT_TRUE(program_->End());
    }
    program_.reset();
    EXPECT_TRUE(platform::WaitForDespooling(20000));
    // A progress program ends once its job is closed on the channel.
    for (int i = 0; i < 500 && HasProgressProgram() && State("progview.log").find("ended") == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  static bool HasProgressProgram() { return fs::exists(platform::StateFolder() / "progview.log"); }
  static std::string State(const std::string& name) {
    std::ifstream in(platform::StateFolder() / name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Writes job `number` with every file of its sheets; the journal holds
  // its first `sheets` sheets, and the end when `ended`.
  std::string WriteEndToEndJob(int number, int sheets, bool ended) {
    journalfix::JobDescription job = EndToEndJob(number);
    job.devmode = devmode_;
    job.end = "";
    const std::string journal = WriteJob(job);
    ExtendJournal(number, sheets, ended);
    return journal;
  }
  // Rewrites job `number`'s journal with its first `sheets` sheets and the
  // end when `ended`; with no sheet, the first one begun without its end.
  void ExtendJournal(int number, int sheets, bool ended) {
    const journalfix::JobDescription job = EndToEndJob(number);
    Put(InSpool(job.journal_name), testing::DemoJournalText(job, sheets, ended));
  }

  // The program's queue for the spool folder of `reference`, with a
  // controller of its own: an emptied queue ends its controller's workers.
  void StartProgram(const std::string& reference) {
    EXPECT_TRUE(program_->End());
    program_->Start(reference);
    controller_ = &program_->controller();
    queue_ = &program_->queue();
  }

  // Ticks the dispatcher every few milliseconds, as the queue window's timer
  // does at a shorter period, until `condition` holds; false after two
  // minutes (a job's whole run on a loaded two-core machine).
  bool TickUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      last_tick_ = queue_->OnTimer();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  // Ticks until the queue has run dry, then waits for the spooler; what
  // LPT1: received since `before` bytes.
  std::string RunQueueDry(std::size_t before) {
    last_tick_ = 0;
    EXPECT_TRUE(TickUntil([&] { return (last_tick_ & kQueueEmpty) != 0; }));
    EXPECT_TRUE(platform::WaitForDespooling(20000));
    return Read(kEndToEndPortFile).substr(before);
  }
  std::size_t PortBytes() { return Read(kEndToEndPortFile).size(); }
  bool Paused() { return (controller_->GetFlags() & kStatePaused) != 0; }

  static platform::testing::ProgramRun Tool(const char* name, const std::vector<std::string>& args) {
    return platform::testing::RunProgram(platform::testing::ModuleBuildFolder() / name, args);
  }
  static platform::testing::ProgramRun Machine(const std::vector<std::string>& args) {
    return platform::testing::RunProgram(platform::testing::ToolBuildPath("machine"), args);
  }
  static int PageStarts(const std::string& stream) {
    int count = 0;
    for (std::size_t at = stream.find("RSPS"); at != std::string::npos; at = stream.find("RSPS", at + 4)) ++count;
    return count;
  }

  int host_context_ = 0;
  propfix::DevModeBytes devmode_{};
  DWORD last_tick_ = 0;
  std::unique_ptr<testing::Lpt1QueueProgram> program_;
  // The started program's parts.
  CJobController* controller_ = nullptr;
  CJobQueue* queue_ = nullptr;
};

TEST_F(EndToEnd, AJournalGrownByAnotherProcessStartsPrintingAtItsFirstCompleteSheet) {
  const std::string journal = WriteEndToEndJob(1, 0, false);
  StartProgram(journal);
  // The first sheet has begun but not ended: nothing starts, and the
  // dispatcher asks to be called again at once.
  for (int tick = 0; tick < 5; ++tick) EXPECT_NE(queue_->OnTimer() & kTickAtOnce, 0u);
  EXPECT_EQ(controller_->GetFlags(), 0u);
  EXPECT_EQ(queue_->GetCount(), 1);
  // The child ends the first sheet, and appends the rest only once LPT1: has
  // bytes: printing began with one complete sheet in the journal.
  platform::testing::ChildProcess grower("grow_end_to_end_journal",
                                         {Host(journal).string(), "1", Host(kEndToEndPortFile).string()});
  const std::string port = RunQueueDry(0);
  EXPECT_EQ(grower.Wait(), 0);
  EXPECT_EQ(PageStarts(port), kEndToEndSheets);
  EXPECT_FALSE(Exists(journal));
}

TEST_F(EndToEnd, APauseAndResumeFromAnotherProcessGivesThePortTheBytesOfAnUninterruptedRun) {
  // The uninterrupted run.
  StartProgram(WriteEndToEndJob(1, kEndToEndSheets, true));
  const std::string uninterrupted = RunQueueDry(0);
  ASSERT_EQ(PageStarts(uninterrupted), kEndToEndSheets);

  const struct Road {
    const char* name;
    // Pauses (true) or resumes the running job, of this spooler job id, from another process.
    std::function<void(bool pause, const std::string& id)> steer;
    // Whether the road reaches the job yet.
    std::function<bool(const std::string& id)> open = [](const std::string&) { return true; };
  } roads[] = {
      {"the job-control mailbox",
       [](bool pause, const std::string&) {
         platform::testing::ChildProcess post("post_end_to_end_control",
                                              {"Demo Printer", pause ? "3" : "4", std::to_string(0xFFFF)});
         EXPECT_EQ(post.Wait(), 0);
       }},
      {"item 201 of the progress channel",
       [](bool pause, const std::string& id) {
         const auto run = Tool("progview", {"command", "Demo Printer", "LPT1:", id, pause ? "pause" : "resume"});
         EXPECT_EQ(run.exit_code, 0) << run.output;
       },
       [](const std::string& id) {
         return Tool("progview", {"items", "Demo Printer", "LPT1:"}).output.find("job " + id + "\n") != std::string::npos;
       }},
      {"the spooler",
       [](bool pause, const std::string& id) {
         const auto run = Machine({pause ? "pause-job" : "resume-job", "Demo Printer", id});
         EXPECT_EQ(run.exit_code, 0) << run.output;
       }},
  };
  int number = 2;
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    const std::size_t before = PortBytes();
    // The journal has no end yet: the job is still printing when paused.
    const std::string journal = WriteEndToEndJob(number, kEndToEndSheets, false);
    StartProgram(journal);
    ASSERT_TRUE(TickUntil([&] { return PortBytes() > before && controller_->GetProgressJobId() != 0; }));
    const std::string id = std::to_string(controller_->GetProgressJobId());
    ASSERT_TRUE(TickUntil([&] { return road.open(id); }));
    road.steer(true, id);
    ASSERT_TRUE(TickUntil([&] { return Paused(); }));
    ExtendJournal(number, kEndToEndSheets, true);
    road.steer(false, id);
    ASSERT_TRUE(TickUntil([&] { return !Paused(); }));
    const std::string port = RunQueueDry(before);
    EXPECT_TRUE(port == uninterrupted) << port.size() << " bytes, uninterrupted " << uninterrupted.size();
    ++number;
  }
}

// "Cancel row 0" posted by another process while job 1's last bytes reach
// the port, and taken at the tick that ends job 1 and starts job 2: it was
// meant for job 1, which has ended, so it acts on nothing, and both jobs
// reach the port whole.
TEST_F(EndToEnd, ACancelPostedAsAJobEndsNeverReachesTheJobStartedAfterIt) {
  // Without progress publication a job's workers are all done as soon as its
  // output is, so the tick after the post is the one that ends it.
  const auto quiet_job = [this](int number) {
    journalfix::JobDescription job = EndToEndJob(number);
    for (auto& sheet : job.sheets) sheet.options = {{7, 1}};
    job.devmode = devmode_;
    job.start.wSecond = static_cast<WORD>(number);
    return WriteJob(job);
  };
  StartProgram(quiet_job(3));
  const std::string alone = RunQueueDry(0);
  ASSERT_EQ(PageStarts(alone), kEndToEndSheets);

  const std::size_t before = PortBytes();
  const std::string first = quiet_job(1);
  const std::string second = quiet_job(2);
  StartProgram(first);
  ASSERT_TRUE(TickUntil([&] { return queue_->GetCount() == 2 && (queue_->Entry(0)->flags & kEntryRunning); }));
  ASSERT_EQ(queue_->Entry(0)->journal.path(), first);
  // No tick while job 1 ends: the command is posted before the queue sees it end.
  for (int i = 0; i < 3000 && !controller_->IsPrintingDone(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(controller_->IsPrintingDone());
  platform::testing::ChildProcess post("post_end_to_end_control", {"Demo Printer", "1", "0"});
  ASSERT_EQ(post.Wait(), 0);
  const std::string port = RunQueueDry(before);
  EXPECT_EQ(PageStarts(port), 2 * kEndToEndSheets);
  EXPECT_TRUE(port == alone + alone) << port.size() << " bytes, two jobs alone " << 2 * alone.size();
  EXPECT_FALSE(Exists(first));
  EXPECT_FALSE(Exists(second));
}

// The queue stops a running job for lack of memory and keeps its files: the
// next rescan runs it again from its first sheet whose files remain, so every
// sheet reaches the port whole at least once, and the job's files go at the end.
TEST_F(EndToEnd, AJobStoppedForLackOfMemoryRunsAgainFromItsFirstSheetNotPrinted) {
  constexpr int kSheets = 4;
  constexpr int kSheetsBeforeStop = 2;
  const auto job = [&](int number) {
    journalfix::JobDescription described = testing::DemoLpt1Job("~QN0000" + std::to_string(number), testing::kSpool, kSheets);
    described.devmode = devmode_;
    return described;
  };
  StartProgram(WriteJob(job(1)));
  const std::string reference = RunQueueDry(0);
  ASSERT_EQ(reference.size() % kSheets, 0u);
  const std::string pass = reference.substr(0, reference.size() / kSheets);

  // The journal holds its first sheets and no end yet, so the job is still
  // running, whatever the machine's speed, when the queue stops it.
  const journalfix::JobDescription stopped = job(2);
  const std::size_t before = PortBytes();
  const std::string journal = WriteJob(stopped);
  Put(InSpool(stopped.journal_name), testing::DemoJournalText(stopped, kSheetsBeforeStop, false));
  StartProgram(journal);
  ASSERT_TRUE(TickUntil([&] { return PortBytes() > before && queue_->GetCount() > 0; }));
  ASSERT_EQ(queue_->Remove(kRemoveNoMemory, 0, nullptr), 1);
  ASSERT_TRUE(TickUntil([&] { return queue_->GetCount() == 0; }));
  EXPECT_TRUE(Exists(InSpool(stopped.journal_name)));
  for (int sheet = kSheetsBeforeStop; sheet < kSheets; ++sheet) {
    EXPECT_TRUE(Exists(InSpool(journalfix::DrawCommandName(stopped, sheet, 0)))) << "sheet " << sheet;
  }

  // The spooling side ends the journal; the rescan runs the job again.
  Put(InSpool(stopped.journal_name), testing::DemoJournalText(stopped, kSheets, true));
  const std::string port = RunQueueDry(before);
  EXPECT_FALSE(Exists(InSpool(stopped.journal_name)));
  EXPECT_FALSE(Exists(InSpool(journalfix::DrawCommandName(stopped, kSheets - 1, 0))));
  // The port: the stopped run's start of the job, then the run again's whole
  // sheets; together every sheet whole at least once.
  std::size_t again = 0;
  while ((again + 1) * pass.size() <= port.size() &&
         port.compare(port.size() - (again + 1) * pass.size(), pass.size(), pass) == 0) {
    ++again;
  }
  const std::size_t first = port.size() - again * pass.size();
  EXPECT_TRUE(reference.compare(0, first, port, 0, first) == 0) << "the stopped run's bytes are not the start of the job";
  EXPECT_GE(first / pass.size() + again, static_cast<std::size_t>(kSheets))
      << "sheets were lost: " << port.size() << " bytes at the port, " << pass.size() << " a sheet";
}

}  // namespace
}  // namespace jobkeep
