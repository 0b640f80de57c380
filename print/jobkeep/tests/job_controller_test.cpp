// The job controller over its real workers, sheets and pass cursors, with an
// engine double that renders into a scripted spool transport and reports its
// progress as the engine does, a print-properties table and a chooser double.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "controller/job_controller.h"
#include "queue/job_queue.h"
#include "journalfix.h"
#include "platform/clock.h"
#include "platform/spooler/spooler.h"
#include "tests/journal_fixture.h"
#include "tests/recording_doubles.h"
#include "tests/scripted_spool.h"
#include "tests/silent_queue_host.h"

namespace jobkeep {
namespace {

using testing::ControlRecord;
using testing::DataRecord;

// Renders each pass as header, one page per copy, trailer into the scripted
// page data named by the document, reporting copies as the engine does.
class ScriptedEngine : public CReplayModule {
 public:
  explicit ScriptedEngine(std::shared_ptr<testing::SpoolScript> script) : script_(std::move(script)) {}

  // ReplayPrintSheet calls this on the thread that prints. The fixture connects it to the
  // controller's SetReplayProgress; left empty, printing reports nothing.
  std::function<int(ProgressPair, ProgressPair, DWORD)> progress;
  bool create_job_fails = false;
  std::size_t page_padding = 0;  // bytes added to each page record
  std::function<void()> before_print;  // runs as each sheet's printing begins

  // The attempt is logged before the failure switch is looked at, so a refused job still leaves
  // its line in Calls().
  ReplayJobHandle ReplayCreateJob(const char* printer, const ReplayJobParams* params) override {
    std::lock_guard<std::mutex> hold(mutex_);
    Log(std::string("job ") + printer + " kind " + std::to_string(params->output_kind->kind));
    if (create_job_fails) return nullptr;
    {
      // Lock order is the engine's mutex, then the script's. Code that holds the script's lock
      // must not call into the engine, or the two could deadlock.
      std::lock_guard<std::mutex> script_hold(script_->mutex);
      script_->pipe_documents = params->output_kind->kind == SPLKIND_PIPE;
    }
    // The value only has to be non-null to count as success; this double never looks behind its
    // handles.
    return reinterpret_cast<ReplayJobHandle>(0x77);
  }
  BOOL ReplayCloseJob(ReplayJobHandle) override {
    std::lock_guard<std::mutex> hold(mutex_);
    Log("close job");
    return TRUE;
  }
  BOOL ReplaySetJob(ReplayJobHandle, int command) override {
    std::lock_guard<std::mutex> hold(mutex_);
    // The raw command number goes into the log. The tests below expect "set 1" after an abort,
    // "set 3" after a pause and "set 4" after a resume.
    Log("set " + std::to_string(command));
    return TRUE;
  }
  ReplayJournalHandle ReplayOpenJournal(ReplayJobHandle, const char*) override {
    return reinterpret_cast<ReplayJournalHandle>(0x100);
  }
  BOOL ReplayCloseJournal(ReplayJournalHandle) override { return TRUE; }
  BOOL ReplayCreateDoc(ReplayJobHandle, const ReplayDocInfo* info, HGLOBAL) override {
    std::lock_guard<std::mutex> hold(mutex_);
    // ReplayPrintSheet later uses this name to choose the page data it appends to, so a document
    // has to be created before its sheets are printed.
    document_ = info->output_file;
    Log("doc " + document_);
    return TRUE;
  }
  BOOL ReplayResetDoc(ReplayJobHandle, HGLOBAL) override { return TRUE; }
  // With two copies of a sheet whose first placement is 0, the data records read H, P0.0, P0.1, T,
  // each behind a control record.
  BOOL ReplayPrintSheet(ReplayJobHandle, ReplayJournalHandle const*, WORD, const ReplaySheetInfo* sheet) override {
    // Runs before mutex_ is taken, so a hook that blocks here does not stop other threads from
    // logging commands or reading Calls().
    if (before_print) before_print();
    std::string document;
    {
      // The lock covers just this block. The progress callbacks below enter the controller, and
      // they must not do so while mutex_ is held, since the controller may need the engine from
      // another thread meanwhile.
      std::lock_guard<std::mutex> hold(mutex_);
      document = document_;
      Log("print copies " + std::to_string(sheet->copies));
    }
    std::string data = ControlRecord(9) + DataRecord("H");
    for (DWORD copy = 0; copy < sheet->copies; ++copy) {
      // Two copies are reported as {0, 2} and {1, 2} while the bands stay at {0, 1}; the closing
      // call after the append reports {2, 2} and {1, 1}.
      if (progress) progress({copy, sheet->copies}, {0, 1}, 0);
      data += ControlRecord(2) + DataRecord("P" + std::to_string(sheet->first_placement) + "." + std::to_string(copy) +
                                            std::string(page_padding, '.'));
    }
    data += ControlRecord(1) + DataRecord("T");
    // The pass is appended in one piece, so its page data grows after the last page is rendered
    // and not page by page.
    script_->Append(document, data);
    if (progress) progress({sheet->copies, sheet->copies}, {1, 1}, 0);
    return TRUE;
  }
  BOOL ReplayCloseDoc(ReplayJobHandle) override { return TRUE; }
  int ReplayGetLastStatus() override { return 0; }

  // Returns a copy made under the lock, so a test can walk through it while the workers go on
  // logging.
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> hold(mutex_);
    return calls_;
  }

 private:
  // The caller must already hold mutex_. It is not recursive, so locking it again here would hang.
  void Log(const std::string& line) { calls_.push_back(line); }

  std::shared_ptr<testing::SpoolScript> script_;
  std::mutex mutex_;
  std::string document_;
  std::vector<std::string> calls_;
};

// The print properties every binding of the job's printer reads.
struct PropsTable {
  bool readable = true;
  // Option 7 carries the number of copies: the settings test puts 3 there and GetCopies answers 3.
  std::map<int, std::int32_t> options{{7, 1}};
};

class TableProps : public testing::RecordingPrintProps {
 public:
  // The values are taken over at construction, so a change to the fixture's table reaches the
  // bindings made after it, not this one.
  explicit TableProps(const PropsTable& table) {
    readable = table.readable;
    for (const auto& [id, value] : table.options) SetOption(id, value);
  }
  // Hands back the caller's own handle, so the "copy" and the original are the same object.
  HGLOBAL CopyPrintProperties(HGLOBAL handle) override { return handle; }
  // Calls any two property sets equal, so sheets never differ by their properties in these tests.
  BOOL IsSameProperty(HGLOBAL, HGLOBAL, int) override { return TRUE; }
};

// Puts one controller on top of the engine, spool and properties doubles, which share a single
// script. A test sets props_, chosen_ or the script first, writes a journal and starts it, then
// polls until the controller reports the job finished. The workers run on their own threads, so
// script and engine logs are read through the locking helpers.
class JobController : public testing::JournalFixture {
 protected:
  void SetUp() override {
    JournalFixture::SetUp();
    // The ports that the scripted spooler knows. The job for "LPT9:" is refused because that name
    // is not among them.
    script_->ports = {"FILE:", "LPT1:"};
    // The lambda looks up controller_ when it is called, so it can be installed before the
    // controller exists.
    engine_.progress = [this](ProgressPair copies, ProgressPair bands, DWORD bytes) {
      return controller_->SetReplayProgress(copies, bands, bytes);
    };
    controller_ = std::make_unique<CJobController>(
        "Test Printer", "LPT1:", &engine_, &spool_,
        [this](std::string* path) {
          // A cancelled dialog counts as a call too. An empty chosen_ plays the user's cancel, a
          // path plays the user's choice.
          ++chooser_calls_;
          if (chosen_.empty()) return false;
          *path = chosen_;
          return true;
        },
        testing::ScriptedSource(script_),
        [this](const std::string&) { return std::make_unique<TableProps>(props_); });
  }
  void TearDown() override {
    // Starting a null journal ends the workers. That has to come before the reset, because the
    // engine's progress callback still goes through controller_ while a worker prints.
    EXPECT_EQ(controller_->StartJob(nullptr), 1);
    controller_.reset();
  }

  // The sheets are identical and share one properties file. A test that runs several jobs gives
  // each its own journal and draw object names.
  static journalfix::JobDescription Job(int sheets, const std::string& port = "LPT1:") {
    journalfix::JobDescription job;
    job.port = port;
    journalfix::SheetDescription sheet;
    sheet.properties = "~QN00001.SJP";
    job.sheets.assign(static_cast<std::size_t>(sheets), sheet);
    return job;
  }
  // Polls IsFinished as the queue does; false after 20 s.
  bool RunToFinish() {
    for (int i = 0; i < 2000; ++i) {
      if (controller_->IsFinished()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // Polls `condition` for up to 10 s.
  static bool WaitUntil(const std::function<bool()>& condition) {
    for (int i = 0; i < 1000; ++i) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One last look, so that a condition which came true during the final sleep still counts.
    return condition();
  }
  static std::string JournalName(int number, const char* extension) {
    char name[16];
    // Number 12 with "SJH" gives "~QN00012.SJH", 12 characters and the terminator, which fits the
    // 16 bytes.
    std::snprintf(name, sizeof name, "~QN%05d.%s", number, extension);
    return name;
  }
  // Holds everything sent since the script was last cleared, across jobs. Tests that run several
  // jobs note its size first and compare what follows.
  std::string Sent() {
    std::lock_guard<std::mutex> hold(script_->mutex);
    return script_->sent;
  }
  std::vector<DWORD> SpoolerCommands() {
    std::lock_guard<std::mutex> hold(script_->mutex);
    return script_->set_job_commands;
  }
  std::vector<std::string> EngineCommands() {
    std::vector<std::string> commands;
    for (const std::string& call : engine_.Calls()) {
      // rfind with position 0 can match at the start of the string alone, which makes it a prefix
      // test.
      if (call.rfind("set ", 0) == 0) commands.push_back(call);
    }
    return commands;
  }
  // Keeps documents and sheet printings in the order they happened and leaves out job and control
  // commands.
  std::vector<std::string> Prints() {
    std::vector<std::string> prints;
    for (const std::string& call : engine_.Calls()) {
      if (call.rfind("doc", 0) == 0 || call.rfind("print", 0) == 0) prints.push_back(call);
    }
    return prints;
  }

  // Declared ahead of the spool and the engine, which are built from it; members are initialised
  // in declaration order.
  std::shared_ptr<testing::SpoolScript> script_ = std::make_shared<testing::SpoolScript>();
  testing::ScriptedSpool spool_{script_};
  ScriptedEngine engine_{script_};
  PropsTable props_;
  std::string chosen_;
  int chooser_calls_ = 0;
  // Declared last and so destroyed first, while the engine and spool it points to still exist.
  std::unique_ptr<CJobController> controller_;
};

TEST_F(JobController, AJobThatCannotOpenStartsNoWorker) {
  struct Case {
    const char* name;
    std::function<void(journalfix::JobDescription&, PropsTable&, ScriptedEngine&)> change;
    const char* dropped_key = nullptr;  // a journal line taken out
  };
  // Each entry breaks one thing in an otherwise good job: the description, the properties, the
  // engine or, through dropped_key, the written journal.
  const std::vector<Case> cases = {
      {"no properties path",
       [](auto& job, auto&, auto&) {
         for (auto& sheet : job.sheets) sheet.properties.clear();
       }},
      {"no printer", [](auto& job, auto&, auto&) { job.printer.clear(); }},
      {"no output name", [](auto& job, auto&, auto&) { job.port.clear(); }},
      {"a port the spooler does not have", [](auto& job, auto&, auto&) { job.port = "LPT9:"; }},
      {"no draw object", [](auto&, auto&, auto&) {}, "DrawObject="},
      {"unreadable properties", [](auto&, auto& props, auto&) { props.readable = false; }},
      {"26 poster tiles", [](auto&, auto& props, auto&) { props.options[3] = -26; }},
      {"no replay job", [](auto&, auto&, auto& engine) { engine.create_job_fails = true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    journalfix::JobDescription job = Job(2);
    // Undoes what the previous case changed in the shared table and engine, so that each failure
    // has a single cause.
    props_ = PropsTable{};
    engine_.create_job_fails = false;
    c.change(job, props_, engine_);
    const std::string journal = WriteJob(job);
    if (c.dropped_key != nullptr) {
      std::string text = Read(journal);
      // The leading newline ties the key to the start of a line. Erasing from that newline up to
      // the next one turns "A\nDrawObject=x\nB" into "A\nB", with no blank line left behind.
      const std::size_t at = text.find(std::string("\n") + c.dropped_key);
      ASSERT_NE(at, std::string::npos);
      text.erase(at, text.find('\n', at + 1) - at);
      Put(journal, text);
    }
    EXPECT_EQ(controller_->StartJob(journal.c_str()), 0);
    // A worker started by mistake would print on its own thread, so it gets a moment to show
    // itself before the log is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(Prints().empty());
    EXPECT_EQ(controller_->IsPrintingDone(), 1);
  }
  // A later good job still runs on the same controller.
  engine_.create_job_fails = false;
  props_ = PropsTable{};
  ASSERT_EQ(controller_->StartJob(WriteJob(Job(1)).c_str()), 1);
  EXPECT_TRUE(RunToFinish());
}

TEST_F(JobController, AFilePortAsksTheChooserAndCancelStartsNothing) {
  const std::string journal = WriteJob(Job(1, "FILE:"));
  // chosen_ is still empty, so the chooser answers false and the start is given up with 0.
  EXPECT_EQ(controller_->StartJob(journal.c_str()), 0);
  EXPECT_EQ(chooser_calls_, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(Prints().empty());

  chosen_ = "C:\\OUT\\CHOSEN.PRN";
  // The same journal can be started again after a cancel, and the chooser is asked afresh instead
  // of the first answer being remembered.
  ASSERT_EQ(controller_->StartJob(journal.c_str()), 1);
  EXPECT_EQ(chooser_calls_, 2);
  EXPECT_EQ(controller_->GetOutputName(), chosen_);
  EXPECT_EQ(controller_->GetOpenOptions().kind, SPLKIND_FILE);
  ASSERT_TRUE(RunToFinish());
  EXPECT_EQ(Prints(), (std::vector<std::string>{"doc C:\\OUT\\CHOSEN.PRN", "print copies 1"}));
  // No spooler document: the output thread does not run for a file port.
  EXPECT_TRUE(script_->sends.empty());
}

TEST_F(JobController, AFileNamedOutputNeedsNoChooser) {
  ASSERT_EQ(controller_->StartJob(WriteJob(Job(1, "C:\\OUT\\REPORT.PRN")).c_str()), 1);
  EXPECT_EQ(chooser_calls_, 0);
  // A named output file has port class 0; the printer port job in the next test gets 1.
  EXPECT_EQ(controller_->GetPortClass(), 0);
  ASSERT_TRUE(RunToFinish());
  EXPECT_EQ(Prints(), (std::vector<std::string>{"doc C:\\OUT\\REPORT.PRN", "print copies 1"}));
}

TEST_F(JobController, APrinterPortJobRunsToTheEndAndClosesItsFiles) {
  props_.options[7] = 2;
  journalfix::JobDescription job = Job(1);
  const std::string journal = WriteJob(job);
  ASSERT_EQ(controller_->StartJob(journal.c_str()), 1);
  EXPECT_NE(controller_->GetFlags() & kStateJobOpen, 0u);
  EXPECT_EQ(controller_->GetPortClass(), 1);
  // Copies 2 without page files allowed: the pipe.
  EXPECT_EQ(controller_->GetOpenOptions().kind, SPLKIND_PIPE);
  ASSERT_TRUE(RunToFinish());
  // By the time IsFinished answers, the job has also been closed, so no state flag remains set.
  EXPECT_EQ(controller_->GetFlags(), 0u);
  EXPECT_EQ(controller_->GetAbortCode(), 0u);
  {
    std::lock_guard<std::mutex> hold(script_->mutex);
    // Through the pipe two copies become two whole passes of one copy each. That is why the page
    // reads P0.0 both times and not P0.0, then P0.1.
    EXPECT_EQ(script_->sent, "HP0.0THP0.0T");
  }
  // The sheets' files are gone; the journal and the draw object stay for the queue.
  EXPECT_FALSE(Exists(InSpool(journalfix::DrawCommandName(job, 0, 0))));
  EXPECT_TRUE(Exists(journal));
  EXPECT_TRUE(Exists(InSpool(job.draw_object)));
  EXPECT_EQ(engine_.Calls().back(), "close job");

  // A second job on the same controller.
  props_.options[7] = 1;
  // The first job's journal and draw object are still in the spool folder, so the second job
  // brings names of its own.
  job.journal_name = "~QN00002.SJH";
  job.draw_object = "~QN00002.SJO";
  ASSERT_EQ(controller_->StartJob(WriteJob(job).c_str()), 1);
  ASSERT_TRUE(RunToFinish());
}

// The two workers wake each other: through the pipe barrier each pass of
// one side waits for the other, and a pipe job with two sheets in two copies
// runs to its end while the clock stands still, so none of their waits has to
// run out its time.
TEST_F(JobController, TheWorkersWaitForEachOtherOnEventsNotOnTheClock) {
  props_.options[7] = 2;
  // From here on the platform's time moves only through Advance. RunToFinish sleeps on the real
  // clock, so its polling still comes to an end.
  platform::VirtualClock clock;
  ASSERT_EQ(controller_->StartJob(WriteJob(Job(2)).c_str()), 1);
  EXPECT_EQ(controller_->GetOpenOptions().kind, SPLKIND_PIPE);
  // Kept before the fallback loop below, so a job that ends only after time was moved on still
  // fails the test.
  const bool finished = RunToFinish();
  // Otherwise time moves on until the waits run out, so the job can end.
  for (int i = 0; i < 1000 && !finished && !controller_->IsFinished(); ++i) {
    clock.Advance(1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(finished) << "a worker waited for the clock";
  // Two sheets in two copies make four passes. They look alike because both sheets start at
  // placement 0.
  EXPECT_EQ(Sent(), "HP0.0THP0.0THP0.0THP0.0T");
}

TEST_F(JobController, IsFinishedOnlyOnceEveryWorkerIsDone) {
  // The journal has not ended: the replay waits for more sheets.
  journalfix::JobDescription job = Job(1, "C:\\OUT\\REPORT.PRN");
  // Without an end line the replay cannot know that the sheet it has is the last one.
  job.end.clear();
  const std::string journal = WriteJob(job);
  ASSERT_EQ(controller_->StartJob(journal.c_str()), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(controller_->IsFinished(), 0);
  EXPECT_NE(controller_->GetFlags(), 0u);
  controller_->Abort(1, 0x1234);
  EXPECT_EQ(controller_->GetAbortCode(), 0x1234u);
  // A second abort keeps the first code.
  controller_->Abort(3, 0x8000);
  EXPECT_EQ(controller_->GetAbortCode(), 0x1234u);
  ASSERT_TRUE(RunToFinish());
  EXPECT_EQ(controller_->GetFlags(), 0u);
  const auto calls = engine_.Calls();
  // Two aborts reach the engine as a single cancel.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "set 1"), 1);
}

// Ending the workers while a job still runs (here waiting for its next
// sheet) aborts the job, cancels its spooler document and waits for its
// workers before it is closed: closing under them would leave them waiting
// for ever.
TEST_F(JobController, EndingTheWorkersUnderARunningJobAbortsItFirst) {
  journalfix::JobDescription job = Job(2);
  job.end.clear();
  ASSERT_EQ(controller_->StartJob(WriteJob(job).c_str()), 1);
  // Both sheets must be printed first, so that the workers are idle and waiting for a third sheet
  // when they are ended.
  ASSERT_TRUE(WaitUntil([this] {
    const auto prints = Prints();
    return std::count(prints.begin(), prints.end(), "print copies 1") == 2;
  }));
  // Shared with the detached thread, so the value outlives whichever side finishes first. It
  // starts at -1 because StartJob's results here are 0 and 1.
  auto ended = std::make_shared<std::atomic<int>>(-1);
  // Ending the workers runs on a thread of its own: if it hangs, the test can still report that,
  // whereas a direct call would block it.
  std::thread([controller = controller_.get(), ended] { ended->store(controller->StartJob(nullptr)); }).detach();
  if (!WaitUntil([ended] { return ended->load() != -1; })) {
    ADD_FAILURE() << "the workers were never ended";
    std::_Exit(1);  // the hung thread cannot be taken back
  }
  // TearDown ends the workers a second time and expects 1 again, so ending workers that are
  // already gone must succeed too.
  EXPECT_EQ(ended->load(), 1);
  EXPECT_EQ(controller_->GetFlags(), 0u);
  EXPECT_EQ(EngineCommands(), (std::vector<std::string>{"set 1"}));
  EXPECT_EQ(engine_.Calls().back(), "close job");
  // The spooler document is cancelled exactly once, alongside the engine's single "set 1".
  EXPECT_EQ(SpoolerCommands(), (std::vector<DWORD>{JOB_CONTROL_CANCEL}));
}

TEST_F(JobController, ReadsTheJobsSettings) {
  props_.options = {{7, 3}, {9, 1}, {10, 1}, {16, 0}, {24, 0}};
  journalfix::JobDescription job = Job(1);
  job.document = "Quarterly report";
  // This bit comes back in GetOutputFlags and also switches off the following of the spooler job,
  // as checked below.
  job.print_option = 0x10000;
  ASSERT_EQ(controller_->StartJob(WriteJob(job).c_str()), 1);
  EXPECT_EQ(controller_->GetCopies(), 3u);
  EXPECT_EQ(controller_->IsReverseOrder(), 1);
  EXPECT_EQ(controller_->IsProgressEnabled(), 1);
  EXPECT_FALSE(controller_->CancelsSpoolerJob());
  EXPECT_EQ(controller_->GetOutputFlags() & 0x10000, 0x10000u);
  // Direct output: the spooler job is not followed.
  EXPECT_EQ(controller_->IsFollowingSpoolerJob(), 0);
  EXPECT_EQ(controller_->GetSpoolStartTime().wYear, 1999);
  // Eight bytes hold seven characters and the terminator, so the document name is cut to fit.
  char name[8];
  controller_->GetDocumentName(name, sizeof name);
  EXPECT_STREQ(name, "Quarter");
  DWORD size = 0;
  // A null buffer asks for the size alone. It includes the terminator: 12 characters and one more
  // make 13.
  EXPECT_EQ(controller_->GetPrinterName(nullptr, 0, &size), 1);
  EXPECT_EQ(size, sizeof "Test Printer");
  char shorter[4];
  // A printer name that does not fit is refused with 0, unlike the document name above, which is
  // shortened.
  EXPECT_EQ(controller_->GetPrinterName(shorter, sizeof shorter, &size), 0);
  controller_->Abort(1, 0);
  ASSERT_TRUE(RunToFinish());
}

TEST_F(JobController, PauseAndResumeEachChangeTheStateOnce) {
  journalfix::JobDescription job = Job(1);
  job.end.clear();  // the job keeps running
  ASSERT_EQ(controller_->StartJob(WriteJob(job).c_str()), 1);
  // The output thread's writer has opened the spooler document.
  ASSERT_TRUE(WaitUntil([&] { return controller_->GetProgressJobId() == 7; }));
  // The steps run in order on one job, each from the state the previous one left. A repeated call
  // must answer 0 and send nothing to the engine or the spooler.
  const struct {
    const char* name;
    int (CJobController::*operation)();
    int result;
    std::vector<std::string> engine;
    std::vector<DWORD> spooler;
    bool paused;
  } steps[] = {
      {"resume while running", &CJobController::Resume, 0, {}, {}, false},
      {"pause", &CJobController::Pause, 1, {"set 3"}, {JOB_CONTROL_PAUSE}, true},
      {"second pause", &CJobController::Pause, 0, {}, {}, true},
      {"resume", &CJobController::Resume, 1, {"set 4"}, {JOB_CONTROL_RESUME}, false},
      {"second resume", &CJobController::Resume, 0, {}, {}, false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    // Both logs only grow, so their sizes before the call mark where this step's own commands
    // begin.
    const std::size_t engine_before = EngineCommands().size();
    const std::size_t spooler_before = SpoolerCommands().size();
    EXPECT_EQ(((*controller_).*step.operation)(), step.result);
    const auto engine = EngineCommands();
    const auto spooler = SpoolerCommands();
    EXPECT_EQ(std::vector<std::string>(engine.begin() + static_cast<long>(engine_before), engine.end()), step.engine);
    EXPECT_EQ(std::vector<DWORD>(spooler.begin() + static_cast<long>(spooler_before), spooler.end()), step.spooler);
    EXPECT_EQ((controller_->GetFlags() & kStatePaused) != 0, step.paused);
    // The state flag and the gate that holds up the workers have to change together; checking just
    // one would miss a mismatch.
    EXPECT_EQ(controller_->pause_gate().IsClosed(), step.paused);
  }
  // An aborting job is not paused.
  controller_->Abort(1, 0);
  EXPECT_EQ(controller_->Pause(), 0);
  ASSERT_TRUE(RunToFinish());
}

// Every paused job sends the bytes of the uninterrupted first one.
TEST_F(JobController, PausesAtRandomPointsStopTheOutputOnlyAtTheGate) {
  props_.options[7] = 2;
  // Larger page data keeps the output busy for longer, which gives the pauses more places to land.
  engine_.page_padding = 3000;
  std::atomic<int> stops{0};
  std::atomic<int> in_transport{0};
  std::atomic<int> under_lock{0};
  // Runs when a thread stops at the gate. LockHeldByCurrentThread asks about the calling thread,
  // so the observer has to run on the very thread that stops. The counters are atomic because both
  // workers may stop.
  controller_->pause_gate().SetStopObserver([&] {
    ++stops;
    if (testing::transport_call_depth != 0) ++in_transport;
    if (controller_->LockHeldByCurrentThread()) ++under_lock;
  });
  // The fixed seed repeats the same spin lengths on each run, though the threads' timing still
  // varies.
  std::mt19937 random(20261215);
  std::atomic<unsigned> sink{0};
  // Busy work of 0 to 19999 steps, much finer than a sleep could be. The atomic add gives the loop
  // an effect, so it is not optimised away.
  const auto spin = [&random, &sink] {
    for (unsigned i = random() % 20000; i > 0; --i) sink.fetch_add(1, std::memory_order_relaxed);
  };
  std::string uninterrupted;
  int pauses = 0;
  // Stops at 1000 pauses or after job 999, whichever comes first; the count check after the loop
  // catches the second case.
  for (int number = 1; pauses < 1000 && number < 1000; ++number) {
    journalfix::JobDescription job = Job(2);
    job.journal_name = JournalName(number, "SJH");
    job.draw_object = JournalName(number, "SJO");
    const std::size_t before = Sent().size();
    ASSERT_EQ(controller_->StartJob(WriteJob(job).c_str()), 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!controller_->IsFinished()) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "job " << number;
      // Job 1 runs without pauses, as the yardstick. The limit is checked here as well because one
      // job can take many pauses.
      if (number > 1 && pauses < 1000) {
        // IsFinished has just answered 0 and this loop alone polls it, so the job is still open
        // and the pause must take effect.
        EXPECT_EQ(controller_->Pause(), 1);
        spin();
        EXPECT_EQ(controller_->Resume(), 1);
        ++pauses;
      }
      spin();
    }
    const std::string sent = Sent().substr(before);
    // Four passes of 3006 bytes each, 12024 in all.
    if (number == 1) uninterrupted = sent;
    // The sizes are compared first, since a differing number tells more than a failed comparison
    // of two long strings.
    ASSERT_EQ(sent.size(), uninterrupted.size()) << "job " << number;
    ASSERT_TRUE(sent == uninterrupted) << "job " << number;
  }
  // Two sheets in two copies, each pass "H", "P0.0" with its padding, "T".
  EXPECT_EQ(uninterrupted.size(), 4u * (1 + 4 + 3000 + 1));
  EXPECT_GE(pauses, 1000);
  // Had no thread ever stopped at the gate, the two zero counts below would prove nothing.
  EXPECT_GT(stops.load(), 0);
  EXPECT_EQ(in_transport.load(), 0);
  EXPECT_EQ(under_lock.load(), 0);
}

TEST_F(JobController, ClearingAPrinterErrorSendsTheInterruptedPassAgain) {
  // Three copies; the first send fails, so no copy was sent before the error.
  const struct {
    const char* name;
    std::int32_t page_files;
    // Handed to ClearPrinterError: 1 sends the three copies again, 0 sends one fewer, which shows
    // as three or two P0.0 pages.
    DWORD retry;
    // The new spooler document, pages without their padding (not checked
    // through the pipe: the scripted page data keeps every rendering).
    std::string resent;
    bool engine_cancelled;
  } cases[] = {
      {"page files, retry", 1, 1, "HP0.0P0.0P0.0T", false},
      {"page files, one fewer", 1, 0, "HP0.0P0.0T", false},
      {"pipe, retry", 0, 1, "", true},
      {"pipe, one fewer", 0, 0, "", true},
  };
  int number = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    props_.options = {{7, 3}, {5, c.page_files}};
    engine_.page_padding = 5000;
    {
      std::lock_guard<std::mutex> hold(script_->mutex);
      script_->sent.clear();
      // Back to zero, so that failing_write picks out this case's first write and not one counted
      // in an earlier case.
      script_->write_calls = 0;
      script_->failing_write = 0;
      script_->end_docs = 0;
    }
    journalfix::JobDescription job = Job(1);
    job.journal_name = JournalName(number, "SJH");
    // The increment sits in the second use, so the journal and its draw object share a number and
    // the next case gets a new one.
    job.draw_object = JournalName(number++, "SJO");
    const std::size_t engine_before = EngineCommands().size();
    ASSERT_EQ(controller_->StartJob(WriteJob(job).c_str()), 1);
    ASSERT_TRUE(WaitUntil([&] { return controller_->IsPrinterError() != 0; }));
    // The failed document has ended before the error shows.
    const std::size_t first_document = Sent().size();
    EXPECT_EQ(controller_->ClearPrinterError(c.retry), 1);
    // The first call has already cleared the error, so there is nothing left to clear.
    EXPECT_EQ(controller_->ClearPrinterError(c.retry), 0);
    ASSERT_TRUE(RunToFinish());
    const auto engine = EngineCommands();
    EXPECT_EQ(std::count(engine.begin() + static_cast<long>(engine_before), engine.end(), "set 1") == 1,
              c.engine_cancelled);
    std::string resent = Sent().substr(first_document);
    const std::string padding(5000, '.');
    // Takes out one run of padding per round until none is left. The lone dot inside "P0.0" stays,
    // because a match needs 5000 dots in a row.
    for (std::size_t at; (at = resent.find(padding)) != std::string::npos;) resent.erase(at, padding.size());
    if (!c.resent.empty()) {
      EXPECT_EQ(resent, c.resent);
    }
    EXPECT_FALSE(resent.empty());
    // Locked only now, because Sent() above takes the same mutex and would hang under it.
    std::lock_guard<std::mutex> hold(script_->mutex);
    // One end for the failed document and one for the document sent after it.
    EXPECT_EQ(script_->end_docs, 2);
  }
}

TEST_F(JobController, RestartPrintsTheCurrentPassOnceMoreWithOneCopy) {
  EXPECT_EQ(controller_->CanRestart(), 0);  // no job
  EXPECT_EQ(controller_->Restart(), 0);
  props_.options[7] = 2;
  // The first rendering holds until the test lets it go, so the pass is in progress.
  std::atomic<bool> release{false};
  std::atomic<int> printing{0};
  engine_.before_print = [&] {
    // Only the first rendering is held; the reprint finds the counter at 1 and passes straight
    // through.
    if (printing++ == 0) {
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  // A file port: the replay cursor prints the pass again.
  ASSERT_EQ(controller_->StartJob(WriteJob(Job(1, "C:\\OUT\\REPORT.PRN")).c_str()), 1);
  // Once the counter has moved, the worker is inside the hook, so the pass is certainly under way
  // when Restart is called.
  ASSERT_TRUE(WaitUntil([&] { return printing > 0; }));
  EXPECT_EQ(controller_->CanRestart(), 1);
  EXPECT_EQ(controller_->Restart(), 1);
  EXPECT_NE(controller_->GetFlags() & kStateRepeatPending, 0u);
  // Again while the reprint is pending.
  EXPECT_EQ(controller_->Restart(), 0);
  // Two copies of the pass and the one reprinted copy.
  EXPECT_EQ(controller_->GetPagesTotal(), 3u);
  release = true;
  ASSERT_TRUE(WaitUntil([&] { return controller_->IsPrintingDone() != 0; }));
  // Finished: no restart.
  EXPECT_EQ(controller_->CanRestart(), 0);
  ASSERT_TRUE(RunToFinish());
  // The reprint goes into the same document: "doc" appears once, followed by the original two
  // copies and the single extra one.
  EXPECT_EQ(Prints(), (std::vector<std::string>{"doc C:\\OUT\\REPORT.PRN", "print copies 2", "print copies 1"}));
}

TEST_F(JobController, AnAbortingJobCannotRestart) {
  journalfix::JobDescription job = Job(1);
  // The open journal keeps the job running, so the answer changes from 1 to 0 through the abort
  // and not because the job ended.
  job.end.clear();
  ASSERT_EQ(controller_->StartJob(WriteJob(job).c_str()), 1);
  EXPECT_EQ(controller_->CanRestart(), 1);
  controller_->Abort(1, 0);
  EXPECT_EQ(controller_->CanRestart(), 0);
  EXPECT_EQ(controller_->Restart(), 0);
  ASSERT_TRUE(RunToFinish());
}

TEST_F(JobController, TheJobFollowsItsSpoolerJob) {
  DWORD status = 0;
  EXPECT_FALSE(controller_->GetSpoolerJobStatus(&status));  // no spooler job yet
  EXPECT_EQ(controller_->SetSpoolerJob(JOB_CONTROL_PAUSE), 0);
  journalfix::JobDescription job = Job(1);
  job.end.clear();
  ASSERT_EQ(controller_->StartJob(WriteJob(job).c_str()), 1);
  // Following needs a spooler job to ask about, so the ticks wait until its id is known.
  ASSERT_TRUE(WaitUntil([&] { return controller_->GetProgressJobId() == 7; }));
  // The ticks build on each other. A status that has not changed sends no second command, and when
  // deleting and paused are both set, deleting wins: the job aborts and is no longer paused.
  const struct {
    const char* name;
    DWORD spooler_status;
    bool paused;
    bool aborting;
    std::vector<DWORD> commands;  // sent to the spooler job on this tick
  } ticks[] = {
      {"running", JOB_STATUS_PRINTING, false, false, {}},
      {"paused in the spooler", JOB_STATUS_PAUSED, true, false, {JOB_CONTROL_PAUSE}},
      {"still paused", JOB_STATUS_PAUSED, true, false, {}},
      {"resumed in the spooler", 0, false, false, {JOB_CONTROL_RESUME}},
      {"deleted in the spooler", JOB_STATUS_DELETING | JOB_STATUS_PAUSED, false, true, {}},
  };
  for (const auto& tick : ticks) {
    SCOPED_TRACE(tick.name);
    const std::size_t before = SpoolerCommands().size();
    {
      std::lock_guard<std::mutex> hold(script_->mutex);
      script_->job_status = tick.spooler_status;
    }
    controller_->FollowSpoolerJob();
    const DWORD flags = controller_->GetFlags();
    EXPECT_EQ((flags & kStatePaused) != 0, tick.paused);
    EXPECT_EQ((flags & kStateAborting) != 0, tick.aborting);
    // Pause and resume only: an aborting writer cancels its spooler job on its own.
    std::vector<DWORD> commands;
    const auto all = SpoolerCommands();
    std::copy_if(all.begin() + static_cast<long>(before), all.end(), std::back_inserter(commands),
                 [](DWORD command) { return command == JOB_CONTROL_PAUSE || command == JOB_CONTROL_RESUME; });
    EXPECT_EQ(commands, tick.commands);
  }
  // A job deleted in the spooler is aborted with code 0, so the code alone does not tell an abort
  // from a normal end.
  EXPECT_EQ(controller_->GetAbortCode(), 0u);
  ASSERT_TRUE(RunToFinish());

  // Direct output is not followed.
  job.print_option = 0x10000;
  job.journal_name = "~QN00002.SJH";
  job.draw_object = "~QN00002.SJO";
  ASSERT_EQ(controller_->StartJob(WriteJob(job).c_str()), 1);
  ASSERT_TRUE(WaitUntil([&] { return controller_->GetProgressJobId() == 7; }));
  {
    std::lock_guard<std::mutex> hold(script_->mutex);
    // The same status that aborted the job above; with direct output it must leave both flags
    // clear.
    script_->job_status = JOB_STATUS_DELETING;
  }
  controller_->FollowSpoolerJob();
  EXPECT_EQ(controller_->GetFlags() & (DWORD{kStatePaused} | DWORD{kStateAborting}), 0u);
  controller_->Abort(1, 0);
  ASSERT_TRUE(RunToFinish());
}

TEST_F(JobController, TheQueueRunsItsJobsOnTheControllerAndClosesWhenNoneIsLeft) {
  journalfix::JobDescription first = Job(1);
  journalfix::JobDescription second = Job(1);
  second.journal_name = "~QN00002.SJH";
  second.draw_object = "~QN00002.SJO";
  second.start.wMinute = 0;  // just after the first (1999-12-31 23:59:58)
  second.start.wHour = 0;
  second.start.wDay = 1;
  second.start.wMonth = 1;
  second.start.wYear = 2000;
  // The queue is given just this journal. It has to find the second one by itself in the same
  // spool folder.
  CJournal reference(WriteJob(first));
  WriteJob(second);
  JobControllerForQueue controller(*controller_);
  testing::SilentQueueHost host;
  CJobQueue queue(&reference, controller, host);
  DWORD result = 0;
  // At 5 ms a tick, 3000 ticks allow at least 15 seconds before the loop gives up.
  for (int tick = 0; tick < 3000; ++tick) {
    result = queue.OnTimer();
    if (result & kQueueEmpty) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Compares the whole result, so it also fails if another bit is set or the loop ran out before
  // the queue was empty.
  ASSERT_EQ(result, DWORD{kQueueEmpty});
  EXPECT_EQ(host.releases, 1);
  // Both jobs printed in spool-time order; every file of theirs is gone,
  // and the workers have ended.
  EXPECT_EQ(Sent(), "HP0.0THP0.0T");
  EXPECT_FALSE(Exists(InSpool(first.journal_name)));
  EXPECT_FALSE(Exists(InSpool(second.journal_name)));
  EXPECT_FALSE(Exists(InSpool(first.draw_object)));
  EXPECT_EQ(controller_->GetFlags(), 0u);
}

}  // namespace
}  // namespace jobkeep
