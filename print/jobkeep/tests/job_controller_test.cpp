// The job controller over its real workers, sheets and pass cursors, with an
// engine double that renders into a scripted spool transport and reports its
// progress as the engine does, a print-properties table and a chooser double.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "controller/job_controller.h"
#include "journalfix.h"
#include "tests/journal_fixture.h"
#include "tests/recording_doubles.h"
#include "tests/scripted_spool.h"

namespace jobkeep {
namespace {

using testing::ControlRecord;
using testing::DataRecord;

// Renders each pass as header, one page per copy, trailer into the scripted
// page data named by the document, reporting copies as the engine does.
class ScriptedEngine : public CReplayModule {
 public:
  explicit ScriptedEngine(std::shared_ptr<testing::SpoolScript> script) : script_(std::move(script)) {}

  std::function<int(ProgressPair, ProgressPair, DWORD)> progress;
  bool create_job_fails = false;

  ReplayJobHandle ReplayCreateJob(const char* printer, const ReplayJobParams* params) override {
    std::lock_guard<std::mutex> hold(mutex_);
    Log(std::string("job ") + printer + " kind " + std::to_string(params->output_kind->kind));
    if (create_job_fails) return nullptr;
    return reinterpret_cast<ReplayJobHandle>(0x77);
  }
  BOOL ReplayCloseJob(ReplayJobHandle) override {
    std::lock_guard<std::mutex> hold(mutex_);
    Log("close job");
    return TRUE;
  }
  BOOL ReplaySetJob(ReplayJobHandle, int command) override {
    std::lock_guard<std::mutex> hold(mutex_);
    Log("set " + std::to_string(command));
    return TRUE;
  }
  ReplayJournalHandle ReplayOpenJournal(ReplayJobHandle, const char*) override {
    return reinterpret_cast<ReplayJournalHandle>(0x100);
  }
  BOOL ReplayCloseJournal(ReplayJournalHandle) override { return TRUE; }
  BOOL ReplayCreateDoc(ReplayJobHandle, const ReplayDocInfo* info, HGLOBAL) override {
    std::lock_guard<std::mutex> hold(mutex_);
    document_ = info->output_file;
    Log("doc " + document_);
    return TRUE;
  }
  BOOL ReplayResetDoc(ReplayJobHandle, HGLOBAL) override { return TRUE; }
  BOOL ReplayPrintSheet(ReplayJobHandle, ReplayJournalHandle const*, WORD, const ReplaySheetInfo* sheet) override {
    std::string document;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      document = document_;
      Log("print copies " + std::to_string(sheet->copies));
    }
    std::string data = ControlRecord(9) + DataRecord("H");
    for (DWORD copy = 0; copy < sheet->copies; ++copy) {
      if (progress) progress({copy, sheet->copies}, {0, 1}, 0);
      data += ControlRecord(2) + DataRecord("P" + std::to_string(sheet->first_placement) + "." + std::to_string(copy));
    }
    data += ControlRecord(1) + DataRecord("T");
    script_->Append(document, data);
    if (progress) progress({sheet->copies, sheet->copies}, {1, 1}, 0);
    return TRUE;
  }
  BOOL ReplayCloseDoc(ReplayJobHandle) override { return TRUE; }
  int ReplayGetLastStatus() override { return 0; }

  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> hold(mutex_);
    return calls_;
  }

 private:
  void Log(const std::string& line) { calls_.push_back(line); }

  std::shared_ptr<testing::SpoolScript> script_;
  std::mutex mutex_;
  std::string document_;
  std::vector<std::string> calls_;
};

// The print properties every binding of the job's printer reads.
struct PropsTable {
  bool readable = true;
  std::map<int, std::int32_t> options{{7, 1}};
};

class TableProps : public testing::RecordingPrintProps {
 public:
  explicit TableProps(const PropsTable& table) {
    readable = table.readable;
    for (const auto& [id, value] : table.options) SetOption(id, value);
  }
  HGLOBAL CopyPrintProperties(HGLOBAL handle) override { return handle; }
  BOOL IsSameProperty(HGLOBAL, HGLOBAL, int) override { return TRUE; }
};

class JobController : public testing::JournalFixture {
 protected:
  void SetUp() override {
    JournalFixture::SetUp();
    script_->ports = {"FILE:", "LPT1:"};
    engine_.progress = [this](ProgressPair copies, ProgressPair bands, DWORD bytes) {
      return controller_->SetReplayProgress(copies, bands, bytes);
    };
    controller_ = std::make_unique<CJobController>(
        "Test Printer", "LPT1:", &engine_, &spool_,
        [this](std::string* path) {
          ++chooser_calls_;
          if (chosen_.empty()) return false;
          *path = chosen_;
          return true;
        },
        testing::ScriptedSource(script_),
        [this](const std::string&) { return std::make_unique<TableProps>(props_); });
  }
  void TearDown() override {
    EXPECT_EQ(controller_->StartJob(nullptr), 1);
    controller_.reset();
  }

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
  std::vector<std::string> Prints() {
    std::vector<std::string> prints;
    for (const std::string& call : engine_.Calls()) {
      if (call.rfind("doc", 0) == 0 || call.rfind("print", 0) == 0) prints.push_back(call);
    }
    return prints;
  }

  std::shared_ptr<testing::SpoolScript> script_ = std::make_shared<testing::SpoolScript>();
  testing::ScriptedSpool spool_{script_};
  ScriptedEngine engine_{script_};
  PropsTable props_;
  std::string chosen_;
  int chooser_calls_ = 0;
  std::unique_ptr<CJobController> controller_;
};

TEST_F(JobController, AJobThatCannotOpenStartsNoWorker) {
  struct Case {
    const char* name;
    std::function<void(journalfix::JobDescription&, PropsTable&, ScriptedEngine&)> change;
    const char* dropped_key = nullptr;  // a journal line taken out
  };
  const std::vector<Case> cases = {
      {"no properties path",
       [](auto& job, auto&, auto&) {
         for (auto& sheet : job.sheets) sheet.properties.clear();
       }},
      {"no printer", [](auto& job, auto&, auto&) { job.printer.clear(); }},
      {"no output name", [](auto& job, auto&, auto&) { job.port.clear(); }},
      {"no draw object", [](auto&, auto&, auto&) {}, "DrawObject="},
      {"unreadable properties", [](auto&, auto& props, auto&) { props.readable = false; }},
      {"26 poster tiles", [](auto&, auto& props, auto&) { props.options[3] = -26; }},
      {"no replay job", [](auto&, auto&, auto& engine) { engine.create_job_fails = true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    journalfix::JobDescription job = Job(2);
    props_ = PropsTable{};
    engine_.create_job_fails = false;
    c.change(job, props_, engine_);
    const std::string journal = WriteJob(job);
    if (c.dropped_key != nullptr) {
      std::string text = Read(journal);
      const std::size_t at = text.find(std::string("\n") + c.dropped_key);
      ASSERT_NE(at, std::string::npos);
      text.erase(at, text.find('\n', at + 1) - at);
      Put(journal, text);
    }
    EXPECT_EQ(controller_->StartJob(journal.c_str()), 0);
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
  EXPECT_EQ(controller_->StartJob(journal.c_str()), 0);
  EXPECT_EQ(chooser_calls_, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(Prints().empty());

  chosen_ = "C:\\OUT\\CHOSEN.PRN";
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
  EXPECT_EQ(controller_->GetFlags(), 0u);
  EXPECT_EQ(controller_->GetAbortCode(), 0u);
  {
    std::lock_guard<std::mutex> hold(script_->mutex);
    EXPECT_EQ(script_->sent, "HP0.0THP0.0T");
  }
  // The sheets' files are gone; the journal and the draw object stay for the queue.
  EXPECT_FALSE(Exists(InSpool(journalfix::DrawCommandName(job, 0, 0))));
  EXPECT_TRUE(Exists(journal));
  EXPECT_TRUE(Exists(InSpool(job.draw_object)));
  EXPECT_EQ(engine_.Calls().back(), "close job");

  // A second job on the same controller.
  props_.options[7] = 1;
  job.journal_name = "~QN00002.SJH";
  job.draw_object = "~QN00002.SJO";
  ASSERT_EQ(controller_->StartJob(WriteJob(job).c_str()), 1);
  ASSERT_TRUE(RunToFinish());
}

TEST_F(JobController, IsFinishedOnlyOnceEveryWorkerIsDone) {
  // The journal has not ended: the replay waits for more sheets.
  journalfix::JobDescription job = Job(1, "C:\\OUT\\REPORT.PRN");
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
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "set 1"), 1);
}

TEST_F(JobController, ReadsTheJobsSettings) {
  props_.options = {{7, 3}, {9, 1}, {10, 1}, {16, 0}, {24, 0}};
  journalfix::JobDescription job = Job(1);
  job.document = "Quarterly report";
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
  char name[8];
  controller_->GetDocumentName(name, sizeof name);
  EXPECT_STREQ(name, "Quarter");
  DWORD size = 0;
  EXPECT_EQ(controller_->GetPrinterName(nullptr, 0, &size), 1);
  EXPECT_EQ(size, sizeof "Test Printer");
  char shorter[4];
  EXPECT_EQ(controller_->GetPrinterName(shorter, sizeof shorter, &size), 0);
  controller_->Abort(1, 0);
  ASSERT_TRUE(RunToFinish());
}

}  // namespace
}  // namespace jobkeep
