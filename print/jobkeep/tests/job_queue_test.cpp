// The job queue and its dispatcher over a spool folder of journals, with a
// recording double of the controller and of the program around the queue.
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <functional>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "common/toolsupport/messages.h"
#include "demo_machine.h"
#include "platform/errors.h"
#include "platform/modules.h"
#include "platform/resources.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"
#include "queue/job_queue.h"
#include "tests/journal_fixture.h"

namespace jobkeep {
namespace {

using PostJobControl = DWORD (*)(LPCSTR printer, WORD command, WORD index);

// Another process posts to the printer's job-control mailbox: PRINTER COMMAND INDEX.
INKHOST_CHILD_MAIN(post_job_control) {
  HMODULE library = LoadLibraryA("jobmailbox.DLL");
  if (library == nullptr || args.size() != 3) return 2;
  FARPROC entry = GetProcAddress(library, MAKEINTRESOURCEA(2));
  auto post = entry != nullptr ? platform::EntryAs<PostJobControl>(entry) : nullptr;
  if (post == nullptr) return 3;
  return post(args[0].c_str(), static_cast<WORD>(std::stoi(args[1])), static_cast<WORD>(std::stoi(args[2]))) == 0 ? 0 : 1;
}

// Answers as the controller would and records what the queue asked.
class RecordingController final : public QueueController {
 public:
  int StartJob(const char* path) override {
    calls.push_back(path != nullptr ? "start " + std::string(path).substr(std::string(testing::kSpool).size() + 1)
                                    : "start (null)");
    if (path != nullptr && start_throws) throw std::bad_alloc();
    if (path == nullptr) return 1;
    if (!start_result) return 0;
    flags = 0x01;
    // A new job has a spooler document of its own.
    spooler_job_error.clear();
    return 1;
  }
  int IsFinished() override {
    if (!finished) return 0;
    flags = 0;
    finished = false;
    return 1;
  }
  void Abort(int reason, DWORD code) override {
    calls.push_back("abort " + std::to_string(reason) + " " + std::to_string(code));
    flags |= kControllerAborting;
  }
  int Pause() override {
    calls.push_back("pause");
    if (flags & (kControllerPaused | kControllerAborting)) return 0;
    flags |= kControllerPaused;
    return 1;
  }
  int Resume() override {
    calls.push_back("resume");
    if (!(flags & kControllerPaused)) return 0;
    flags &= ~DWORD{kControllerPaused};
    return 1;
  }
  int ClearPrinterError(DWORD retry) override {
    calls.push_back("clear " + std::to_string(retry));
    if (!(flags & kControllerPrinterError)) return 0;
    flags &= ~DWORD{kControllerPrinterError};
    return 1;
  }
  int CanRestart() override { return flags != 0 && !(flags & kControllerAborting) ? 1 : 0; }
  int Restart() override {
    calls.push_back("restart");
    if (flags & kControllerReprintPending) return 0;
    flags |= kControllerReprintPending;
    return 1;
  }
  int IsPrinterError() override { return (flags & kControllerPrinterError) ? 1 : 0; }
  DWORD GetFlags() override { return flags; }
  DWORD GetPagesDone() override { return pages_done; }
  DWORD GetPagesTotal() override { return pages_total; }
  void FollowSpoolerJob() override {}
  JobAbortNote GetAbortNote() override { return abort_note; }
  std::string GetStartFailure() override { return start_failure; }
  PortErrorNote GetPortErrorNote() override { return port_error; }
  std::string GetSpoolerJobError() override { return spooler_job_error; }
  SheetDelivery GetSheetDelivery() override { return delivery; }

  // The calls since the last look.
  std::vector<std::string> Take() { return std::exchange(calls, {}); }

  DWORD flags = 0;
  bool start_result = true;
  std::string start_failure;  // why a start that gave 0 failed
  bool start_throws = false;
  bool finished = false;
  DWORD pages_done = 0;
  DWORD pages_total = 0;
  JobAbortNote abort_note;
  PortErrorNote port_error;
  std::string spooler_job_error;  // what the job's spooler document is in error for
  SheetDelivery delivery;         // what the spooler holds of the running job
  std::vector<std::string> calls;
};

// The mailbox as a list of posted values, a printer status, and the test
// program's own resource strings.
class ScriptedHost final : public QueueHost {
 public:
  int ReadMailbox(int* command, int* index) override {
    if (mailbox.empty()) return 0;
    const DWORD value = mailbox.front();
    mailbox.pop_front();
    *command = static_cast<int>(value & 0xFFFF);
    *index = static_cast<std::int16_t>(value >> 16);
    return 1;
  }
  DWORD GetPrinterStatus() override { return printer_status; }
  std::string LoadText(UINT id) override {
    char text[128];
    const int length = LoadStringA(GetModuleHandleA(nullptr), id, text, sizeof text);
    return std::string(text, length > 0 ? static_cast<std::size_t>(length) : 0);
  }
  void ReleaseMutexes() override { ++mutex_releases; }
  void Report(const std::string& line) override { reports.push_back(line); }
  std::string QueueWindowHandle() override { return window; }

  std::deque<DWORD> mailbox;
  std::string window;  // the queue window's handle, when the test gives one
  std::vector<std::string> reports;
  DWORD printer_status = 0;
  int mutex_releases = 0;
};

class JobQueueTest : public testing::JournalFixture {
 protected:
  // Job `number` of the port, spooled at 10:`minute`, named "Job <number>".
  static journalfix::JobDescription Job(int number, int minute, const std::string& port = "LPT1:", WORD hour = 10) {
    journalfix::JobDescription job;
    char name[16];
    std::snprintf(name, sizeof name, "~QN%05d.SJH", number);
    job.journal_name = name;
    std::snprintf(name, sizeof name, "~QN%05d.SJO", number);
    job.draw_object = name;
    job.port = port;
    job.document = "Job " + std::to_string(number);
    job.start = SYSTEMTIME{2026, 12, 2, 15, hour, static_cast<WORD>(minute), 0, 0};
    return job;
  }
  // The journal of a job whose first sheet is begun but not ended.
  static std::string WriteWithoutEndSheet(journalfix::JobDescription job) {
    job.end.clear();
    job.spool_path = testing::kSpool;
    const std::string path = WriteJob(job);
    std::string text = journalfix::JournalText(job);
    const std::size_t at = text.find("EndSheet=");
    text.erase(at, text.find('\n', at) + 1 - at);
    Put(path, text);
    return path;
  }
  void MakeQueue(const std::string& reference_path) {
    reference_ = std::make_unique<CJournal>(reference_path);
    queue_ = std::make_unique<CJobQueue>(reference_.get(), controller_, host_);
  }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (int row = 0; row < queue_->GetCount(); ++row) names.push_back(queue_->GetDocumentName(row));
    return names;
  }
  DWORD FlagsOf(int row) {
    const JobQueueEntry* entry = queue_->Entry(row);
    EXPECT_NE(entry, nullptr) << "row " << row;
    return entry != nullptr ? entry->flags : 0xDEAD;
  }

  RecordingController controller_;
  ScriptedHost host_;
  std::unique_ptr<CJournal> reference_;
  std::unique_ptr<CJobQueue> queue_;
};

TEST_F(JobQueueTest, EntriesFollowTheSpoolTimeAndNeverDisplaceTheRunningJob) {
  MakeQueue(WriteJob(Job(1, 0)));
  WriteJob(Job(2, 5));
  EXPECT_EQ(queue_->OnTimer() & kRedrawList, kRedrawList);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Job 1", "Job 2"}));
  EXPECT_EQ(controller_.Take(), (std::vector<std::string>{"start ~QN00001.SJH"}));
  EXPECT_EQ(FlagsOf(0), DWORD{kEntryRunning});

  const struct {
    const char* name;
    journalfix::JobDescription job;
    std::vector<std::string> order;
  } arrivals[] = {
      {"between the running job and a later one", Job(3, 2), {"Job 1", "Job 3", "Job 2"}},
      {"earlier than the running job", Job(4, 0, "LPT1:", 9), {"Job 1", "Job 4", "Job 3", "Job 2"}},
      {"equal times keep arrival order", Job(5, 5), {"Job 1", "Job 4", "Job 3", "Job 2", "Job 5"}},
      {"another port is skipped", Job(6, 1, "LPT2:"), {"Job 1", "Job 4", "Job 3", "Job 2", "Job 5"}},
  };
  for (const auto& arrival : arrivals) {
    SCOPED_TRACE(arrival.name);
    WriteJob(arrival.job);
    queue_->Rescan();
    EXPECT_EQ(Names(), arrival.order);
  }
  // The other port's journal is never looked at again, even when it changes.
  journalfix::JobDescription moved = Job(6, 1);
  WriteJob(moved);
  queue_->Rescan();
  EXPECT_EQ(queue_->GetCount(), 5);
}

TEST_F(JobQueueTest, UnreadableAndSheetlessJournalsAreRetried) {
  MakeQueue(WriteJob(Job(1, 0)));
  journalfix::JobDescription sheetless = Job(2, 1);
  sheetless.sheets.clear();
  sheetless.end.clear();
  WriteJob(sheetless);
  Put(InSpool("~QN00003.SJH"), "QUARN JOURNAL VF03");  // still being written
  EXPECT_EQ(queue_->Rescan(), 1);
  WriteJob(Job(2, 1));
  WriteJob(Job(3, 2));
  EXPECT_EQ(queue_->Rescan(), 3);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Job 1", "Job 2", "Job 3"}));
}

TEST_F(JobQueueTest, AJournalWithoutACompleteSheetLetsACompleteOneBehindItStart) {
  MakeQueue(WriteWithoutEndSheet(Job(1, 0)));
  // Alone: the dispatcher asks to tick again at once.
  EXPECT_EQ(queue_->OnTimer() & kTickAtOnce, DWORD{kTickAtOnce});
  EXPECT_EQ(controller_.Take(), std::vector<std::string>{});
  WriteJob(Job(2, 5));
  queue_->OnTimer();
  EXPECT_EQ(controller_.Take(), (std::vector<std::string>{"start ~QN00002.SJH"}));
  EXPECT_EQ(Names(), (std::vector<std::string>{"Job 2", "Job 1"}));
  EXPECT_EQ(FlagsOf(0), DWORD{kEntryRunning});
}

TEST_F(JobQueueTest, APausedEntryIsNeverStartedUntilItIsResumed) {
  MakeQueue(WriteJob(Job(1, 0)));
  WriteJob(Job(2, 5));
  EXPECT_EQ(queue_->Rescan(), 2);
  const int first = 0;
  EXPECT_EQ(queue_->TogglePause(1, &first), 1);
  queue_->OnTimer();
  EXPECT_EQ(controller_.Take(), (std::vector<std::string>{"start ~QN00002.SJH"}));
  EXPECT_EQ(Names(), (std::vector<std::string>{"Job 2", "Job 1"}));
  controller_.finished = true;
  queue_->OnTimer();  // job 2 leaves; job 1 is still paused
  EXPECT_EQ(controller_.Take(), std::vector<std::string>{});
  EXPECT_EQ(queue_->GetStatusText(0), "Pause");
  EXPECT_EQ(queue_->TogglePause(0, nullptr), 1);
  queue_->OnTimer();
  EXPECT_EQ(controller_.Take(), (std::vector<std::string>{"start ~QN00001.SJH"}));
}

TEST_F(JobQueueTest, APrinterPausedInTheSpoolerStartsNothingAndKeepsTheRunningJob) {
  MakeQueue(WriteJob(Job(1, 0)));
  host_.printer_status = 0x1;
  queue_->OnTimer();
  EXPECT_EQ(controller_.Take(), std::vector<std::string>{});
  host_.printer_status = 0;
  queue_->OnTimer();
  EXPECT_EQ(controller_.Take(), (std::vector<std::string>{"start ~QN00001.SJH"}));
  WriteJob(Job(2, 5));
  host_.printer_status = 0x1;
  queue_->OnTimer();
  EXPECT_EQ(controller_.Take(), std::vector<std::string>{});
  EXPECT_EQ(FlagsOf(0), DWORD{kEntryRunning});
}

TEST_F(JobQueueTest, ASpoolAbortRemovesAWaitingJobAndCancelsTheRunningOne) {
  MakeQueue(WriteJob(Job(1, 0)));
  journalfix::JobDescription waiting = Job(2, 5);
  WriteJob(waiting);
  queue_->OnTimer();
  controller_.Take();
  // Both journals now end with "Abort".
  for (journalfix::JobDescription job : {Job(1, 0), waiting}) {
    job.end = "Abort";
    WriteJob(job);
  }
  EXPECT_EQ(queue_->OnTimer() & kRedrawList, DWORD{kRedrawList});
  EXPECT_EQ(controller_.Take(), (std::vector<std::string>{"abort 1 32769", "clear 0", "resume"}));
  EXPECT_FALSE(Exists(InSpool(waiting.journal_name)));
  EXPECT_FALSE(Exists(InSpool(waiting.draw_object)));
  ASSERT_EQ(queue_->GetCount(), 1);
  EXPECT_EQ(FlagsOf(0), DWORD{kEntryRunning | kEntryCancelRequested});
  EXPECT_EQ(queue_->GetStatusText(0), "Deleting");
  // Its files go once the workers are done.
  controller_.finished = true;
  queue_->OnTimer();
  EXPECT_EQ(queue_->GetCount(), 0);
  EXPECT_FALSE(Exists(InSpool("~QN00001.SJH")));
  EXPECT_EQ(queue_->OnTimer(), DWORD{kQueueEmpty});
}

// A spool already aborted when its job would start is removed with its files
// and never started; a complete job behind it starts in its place.
TEST_F(JobQueueTest, ASpoolAbortedBeforeItsJobStartsIsRemovedUnprinted) {
  const struct {
    const char* name;
    bool followed;
    std::vector<std::string> calls;
  } cases[] = {
      {"alone", false, {}},
      {"ahead of a complete job", true, {"start ~QN00002.SJH"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    journalfix::JobDescription aborted = Job(1, 0);
    aborted.end = "Abort";
    MakeQueue(WriteJob(aborted));
    if (c.followed) WriteJob(Job(2, 5));
    EXPECT_EQ(queue_->OnTimer() & kRedrawList, DWORD{kRedrawList});
    EXPECT_EQ(controller_.Take(), c.calls);
    EXPECT_EQ(Names(), c.followed ? std::vector<std::string>{"Job 2"} : std::vector<std::string>{});
    for (const std::string& name :
         {aborted.journal_name, aborted.draw_object, journalfix::DrawCommandName(aborted, 0, 0)}) {
      EXPECT_FALSE(Exists(InSpool(name))) << name;
    }
    if (!c.followed) {
      EXPECT_EQ(queue_->OnTimer(), DWORD{kQueueEmpty});
    }
    controller_ = RecordingController{};
    for (const auto& item : std::filesystem::directory_iterator(Host(testing::kSpool))) std::filesystem::remove(item);
  }
}

// A journal deleted under its job withdraws the job as an aborted spool does:
// a waiting job leaves with its files at once; the running one is cancelled,
// leaves with its files once its workers are done, and only then may the
// queue close.
TEST_F(JobQueueTest, AJournalDeletedUnderItsJobCancelsItAndItsFilesGo) {
  const journalfix::JobDescription running = Job(1, 0);
  const journalfix::JobDescription waiting = Job(2, 5);
  MakeQueue(WriteJob(running));
  WriteJob(waiting);
  queue_->OnTimer();
  EXPECT_EQ(controller_.Take(), (std::vector<std::string>{"start ~QN00001.SJH"}));
  const auto files_of = [](const journalfix::JobDescription& job) {
    return std::vector<std::string>{job.draw_object, journalfix::DrawCommandName(job, 0, 0)};
  };
  for (const std::string& name : files_of(waiting)) ASSERT_TRUE(Exists(InSpool(name))) << name;
  ASSERT_TRUE(DeleteFileA(InSpool(running.journal_name).c_str()));
  ASSERT_TRUE(DeleteFileA(InSpool(waiting.journal_name).c_str()));

  // No journal is left to find, yet the running job is followed, not dropped.
  EXPECT_EQ(queue_->OnTimer() & kQueueEmpty, 0u);
  EXPECT_EQ(controller_.Take(), (std::vector<std::string>{"abort 1 32769", "clear 0", "resume"}));
  ASSERT_EQ(queue_->GetCount(), 1);
  EXPECT_EQ(FlagsOf(0), DWORD{kEntryRunning | kEntryCancelRequested});
  for (const std::string& name : files_of(waiting)) EXPECT_FALSE(Exists(InSpool(name))) << name;
  for (const std::string& name : files_of(running)) EXPECT_TRUE(Exists(InSpool(name))) << name;
  EXPECT_EQ(queue_->OnTimer() & kQueueEmpty, 0u);
  EXPECT_EQ(host_.mutex_releases, 0);
  controller_.Take();  // the cancel again at each tick, as for a journal that says "Abort"

  controller_.finished = true;
  EXPECT_EQ(queue_->OnTimer() & kQueueEmpty, 0u);
  EXPECT_EQ(queue_->GetCount(), 0);
  for (const std::string& name : files_of(running)) EXPECT_FALSE(Exists(InSpool(name))) << name;
  controller_.Take();
  EXPECT_EQ(queue_->OnTimer(), DWORD{kQueueEmpty});
  EXPECT_EQ(controller_.Take(), (std::vector<std::string>{"start (null)"}));
  EXPECT_EQ(host_.mutex_releases, 1);
}

TEST_F(JobQueueTest, AFinishedJobsFilesGoAndAnEmptyRescanClosesTheQueue) {
  const journalfix::JobDescription job = Job(1, 0);
  MakeQueue(WriteJob(job));
  queue_->OnTimer();
  controller_.Take();
  controller_.pages_done = 2;
  controller_.pages_total = 3;
  EXPECT_EQ(queue_->OnTimer() & kRedrawList, DWORD{kRedrawList});  // the pages changed
  EXPECT_EQ(queue_->Entry(0)->pages_done, 2u);
  EXPECT_EQ(queue_->OnTimer() & kRedrawList, 0u);  // nothing changed
  controller_.finished = true;
  // The job leaves with its files; the next rescan finds nothing, and the
  // workers are ended after the mutexes went.
  EXPECT_EQ(queue_->OnTimer() & kRedrawList, DWORD{kRedrawList});
  EXPECT_EQ(queue_->GetCount(), 0);
  EXPECT_FALSE(Exists(InSpool(job.journal_name)));
  EXPECT_FALSE(Exists(InSpool(job.draw_object)));
  EXPECT_FALSE(Exists(InSpool(journalfix::DrawCommandName(job, 0, 0))));
  EXPECT_EQ(host_.mutex_releases, 0);
  EXPECT_EQ(queue_->OnTimer(), DWORD{kQueueEmpty});
  EXPECT_EQ(controller_.Take(), (std::vector<std::string>{"start (null)"}));
  EXPECT_EQ(host_.mutex_releases, 1);
}

TEST_F(JobQueueTest, AJobThatCannotStartIsRemovedWithItsFiles) {
  MakeQueue(WriteJob(Job(1, 0)));
  WriteJob(Job(2, 5));
  controller_.start_result = false;
  queue_->OnTimer();
  EXPECT_EQ(Names(), (std::vector<std::string>{"Job 2"}));
  EXPECT_FALSE(Exists(InSpool("~QN00001.SJH")));
}

TEST_F(JobQueueTest, OutOfMemoryInTheDispatcherStopsTheJobButKeepsItsFiles) {
  MakeQueue(WriteJob(Job(1, 0)));
  controller_.start_throws = true;
  EXPECT_EQ(queue_->OnTimer(), DWORD{kRedrawList});
  EXPECT_EQ(queue_->GetCount(), 0);
  EXPECT_TRUE(Exists(InSpool("~QN00001.SJH")));
  EXPECT_TRUE(Exists(InSpool("~QN00001.SJO")));
  // The next rescan queues it again.
  controller_.start_throws = false;
  controller_.Take();
  queue_->OnTimer();
  EXPECT_EQ(controller_.Take(), (std::vector<std::string>{"start ~QN00001.SJH"}));
}

// A queue whose journal models cannot be built while `fail` is set.
class StarvedQueue : public CJobQueue {
 public:
  using CJobQueue::CJobQueue;
  bool fail = false;

 protected:
  std::unique_ptr<JobQueueEntry> NewEntry(const std::string& path) override {
    if (fail) throw std::bad_alloc();
    return CJobQueue::NewEntry(path);
  }
};

TEST_F(JobQueueTest, OutOfMemoryInTheRescanStopsEveryJobButKeepsTheirFiles) {
  reference_ = std::make_unique<CJournal>(WriteJob(Job(1, 0)));
  StarvedQueue queue(reference_.get(), controller_, host_);
  WriteJob(Job(2, 5));
  queue.OnTimer();
  controller_.Take();
  WriteJob(Job(3, 7));
  queue.fail = true;
  EXPECT_EQ(queue.OnTimer(), DWORD{kQueueEmpty});
  EXPECT_EQ(controller_.Take(),
            (std::vector<std::string>{"abort 1 2147483648", "clear 0", "resume", "start (null)"}));
  EXPECT_EQ(queue.GetCount(), 1);  // the running job, cancel requested
  for (const char* name : {"~QN00001.SJH", "~QN00002.SJH", "~QN00002.SJO", "~QN00003.SJH"}) {
    EXPECT_TRUE(Exists(InSpool(name))) << name;
  }
  // When its workers are done it leaves, its files kept for the next run.
  queue.fail = false;
  controller_.finished = true;
  queue.OnTimer();
  EXPECT_TRUE(Exists(InSpool("~QN00001.SJH")));
}

TEST_F(JobQueueTest, MailboxCommandsActOnTheNamedEntries) {
  MakeQueue(WriteJob(Job(1, 0)));
  WriteJob(Job(2, 5));
  WriteJob(Job(3, 7));
  queue_->OnTimer();
  controller_.Take();
  const struct {
    const char* name;
    DWORD value;
    std::vector<DWORD> flags;
    std::vector<std::string> calls;
  } posts[] = {
      {"resume a row that is not paused", 0x00010004, {1, 0, 0}, {}},
      {"pause row 1", 0x00010003, {1, 0x10, 0}, {}},
      {"pause all: only those not paused", 0xFFFF0003, {0x11, 0x10, 0x10}, {"pause"}},
      {"resume row 5 of three", 0x00050004, {0x11, 0x10, 0x10}, {}},
      {"resume all", 0xFFFF0004, {1, 0, 0}, {"clear 0", "resume"}},
      {"an unknown command", 0xFFFF0009, {1, 0, 0}, {}},
      {"restart", 0x00000002, {0x21, 0, 0}, {"clear 1", "restart", "resume"}},
  };
  for (const auto& post : posts) {
    SCOPED_TRACE(post.name);
    host_.mailbox.push_back(post.value);
    queue_->PollMailbox();
    std::vector<DWORD> flags;
    for (int row = 0; row < queue_->GetCount(); ++row) flags.push_back(FlagsOf(row));
    EXPECT_EQ(flags, post.flags);
    EXPECT_EQ(controller_.Take(), post.calls);
  }
  // Cancel all: waiting jobs go at once, the running one shows "Deleting"
  // until its workers are done.
  host_.mailbox.push_back(0xFFFF0001);
  EXPECT_EQ(queue_->PollMailbox(), 1);
  EXPECT_EQ(controller_.Take(), (std::vector<std::string>{"abort 1 1", "clear 0", "resume"}));
  ASSERT_EQ(queue_->GetCount(), 1);
  EXPECT_EQ(queue_->GetStatusText(0), "Deleting");
  EXPECT_FALSE(Exists(InSpool("~QN00002.SJH")));
  EXPECT_FALSE(Exists(InSpool("~QN00003.SJH")));
  EXPECT_TRUE(Exists(InSpool("~QN00001.SJH")));
}

// The mailbox names a row, not a job. A command posted while job 1 runs and
// taken at the tick that ends job 1 and starts job 2 acts on the jobs that
// held its rows when it was posted: nothing for job 1, which has ended, and
// never job 2 for row 0, nor job 4, which arrived in that tick.
TEST_F(JobQueueTest, ACommandTakenAsAJobEndsActsOnTheRowsAsTheyWerePosted) {
  const struct {
    const char* name;
    DWORD value;
    std::vector<std::string> calls;  // after job 2's start
    std::vector<std::string> names;
    std::vector<DWORD> flags;
  } posts[] = {
      {"cancel row 0: the ended job", 0x00000001, {}, {"Job 2", "Job 3", "Job 4"}, {0x01, 0, 0}},
      {"restart: the ended job", 0x00000002, {}, {"Job 2", "Job 3", "Job 4"}, {0x01, 0, 0}},
      {"pause row 0: the ended job", 0x00000003, {}, {"Job 2", "Job 3", "Job 4"}, {0x01, 0, 0}},
      {"cancel row 1: job 2, started since", 0x00010001, {"abort 1 1", "clear 0", "resume"},
       {"Job 2", "Job 3", "Job 4"}, {0x03, 0, 0}},
      {"cancel row 2: job 3", 0x00020001, {}, {"Job 2", "Job 4"}, {0x01, 0}},
      {"cancel all: jobs 2 and 3", 0xFFFF0001, {"abort 1 1", "clear 0", "resume"}, {"Job 2", "Job 4"}, {0x03, 0}},
      {"pause all: jobs 2 and 3", 0xFFFF0003, {"pause"}, {"Job 2", "Job 3", "Job 4"}, {0x11, 0x10, 0}},
  };
  for (const auto& post : posts) {
    SCOPED_TRACE(post.name);
    MakeQueue(WriteJob(Job(1, 0)));
    WriteJob(Job(2, 5));
    WriteJob(Job(3, 7));
    queue_->OnTimer();
    ASSERT_EQ(controller_.Take(), (std::vector<std::string>{"start ~QN00001.SJH"}));
    host_.mailbox.push_back(post.value);
    WriteJob(Job(4, 9));
    controller_.finished = true;
    queue_->OnTimer();
    std::vector<std::string> calls{"start ~QN00002.SJH"};
    calls.insert(calls.end(), post.calls.begin(), post.calls.end());
    EXPECT_EQ(controller_.Take(), calls);
    EXPECT_EQ(Names(), post.names);
    std::vector<DWORD> flags;
    for (int row = 0; row < queue_->GetCount(); ++row) flags.push_back(FlagsOf(row));
    EXPECT_EQ(flags, post.flags);
    EXPECT_FALSE(Exists(InSpool("~QN00001.SJH")));
    EXPECT_TRUE(Exists(InSpool("~QN00004.SJH")));
    queue_.reset();
    controller_ = RecordingController{};
    for (const auto& item : std::filesystem::directory_iterator(Host(testing::kSpool))) std::filesystem::remove(item);
  }
}

TEST_F(JobQueueTest, ThePrinterErrorPausesTheRunningJobAndRestartClearsIt) {
  MakeQueue(WriteJob(Job(1, 0)));
  queue_->OnTimer();
  controller_.Take();
  controller_.flags |= kControllerPrinterError;
  EXPECT_EQ(queue_->OnTimer() & kRedrawList, DWORD{kRedrawList});
  EXPECT_EQ(FlagsOf(0), DWORD{kEntryRunning | kEntryPaused | kEntryPrinterError});
  EXPECT_EQ(queue_->GetStatusText(0), "Printer error");
  EXPECT_EQ(queue_->GetIconId(0), 30003);
  EXPECT_EQ(queue_->MarkPrinterError(), 0);  // already marked
  controller_.Take();
  // Restart retries the interrupted pass.
  EXPECT_EQ(queue_->RestartCurrent(), 1);
  EXPECT_EQ(controller_.Take(), (std::vector<std::string>{"clear 1", "resume"}));
  EXPECT_EQ(queue_->GetStatusText(0), "Printing(Restart)");
  // The restart mark goes when the controller has taken it up.
  EXPECT_EQ(queue_->OnTimer() & kRedrawList, DWORD{kRedrawList});
  EXPECT_EQ(FlagsOf(0), DWORD{kEntryRunning});
}

TEST_F(JobQueueTest, RowTextsFollowTheFlagsInTheirOrder) {
  MakeQueue(WriteJob(Job(1, 0)));
  const struct {
    DWORD flags;
    const char* status;
    int icon;
  } rows[] = {
      {0, "Processing", 30002},
      {kEntryRunning, "Printing", 30000},
      {kEntryRunning | kEntryRestarted, "Printing(Restart)", 30000},
      {kEntryRunning | kEntryRestarted | kEntryPaused, "Pause", 30001},
      {kEntryPaused, "Pause", 30001},
      {kEntryRunning | kEntryPaused | kEntryPrinterError, "Printer error", 30003},
      {kEntryRunning | kEntryPaused | kEntryPrinterError | kEntryCancelRequested, "Deleting", 30003},
      {kEntryCancelRequested, "Deleting", 30002},
  };
  ASSERT_EQ(queue_->Rescan(), 1);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.status);
    const_cast<JobQueueEntry*>(queue_->Entry(0))->flags = row.flags;
    EXPECT_EQ(queue_->GetStatusText(0), row.status);
    EXPECT_EQ(queue_->GetIconId(0), row.icon);
  }
  // Rows past the end are empty.
  EXPECT_EQ(queue_->GetStatusText(1), "");
  EXPECT_EQ(queue_->GetIconId(1), 0);
  EXPECT_EQ(queue_->GetDocumentName(-1), "");
}

TEST_F(JobQueueTest, TheProgressTextNeverShowsATotalBelowTheDone) {
  journalfix::JobDescription job = Job(1, 0);
  job.sheets.resize(3);
  MakeQueue(WriteJob(job));
  ASSERT_EQ(queue_->Rescan(), 1);
  // Before the job runs the total is the journal's estimate: its sheets.
  EXPECT_EQ(queue_->GetProgressText(0), "0 of 3 Pages");
  queue_->OnTimer();
  const struct {
    DWORD done, total;
    const char* text;
  } readings[] = {{1, 3, "1 of 3 Pages"}, {4, 3, "4 of 4 Pages"}, {0, 0, "0 of 0 Pages"}};
  for (const auto& reading : readings) {
    controller_.pages_done = reading.done;
    controller_.pages_total = reading.total;
    EXPECT_EQ(queue_->GetProgressText(0), reading.text);
  }
  EXPECT_EQ(queue_->GetProgressText(1), "");
}

// A row's texts come from one look at its journal; the next row, or the next
// refresh, looks again and sees what the spooling side appended.
TEST_F(JobQueueTest, ARowsTextsComeFromOneLookAndTheNextLookSeesTheJournalGrow) {
  journalfix::JobDescription job = Job(1, 0);
  job.sheets.resize(2);
  const std::string path = WriteJob(job);
  MakeQueue(path);
  ASSERT_EQ(queue_->Rescan(), 1);
  CJobQueue::RowTexts texts = queue_->GetRowTexts(0);
  EXPECT_EQ(texts.name, queue_->GetDocumentName(0));
  EXPECT_EQ(texts.paper, queue_->GetPaperText(0));
  EXPECT_EQ(texts.status, queue_->GetStatusText(0));
  EXPECT_EQ(texts.started_at, queue_->GetStartedAt(0));
  EXPECT_EQ(texts.icon, queue_->GetIconId(0));
  EXPECT_EQ(texts.progress, "0 of 2 Pages");

  // Within a held look the journal answers from the first look only.
  CJournal journal(path);
  job.sheets.resize(3);
  {
    JournalLook look(journal);
    EXPECT_EQ(journal.CountSheets(), 2);
    WriteJob(job);
    EXPECT_EQ(journal.CountSheets(), 2);
  }
  EXPECT_EQ(journal.CountSheets(), 3);
  texts = queue_->GetRowTexts(0);
  EXPECT_EQ(texts.progress, "0 of 3 Pages");
  EXPECT_EQ(queue_->GetRowTexts(1).name, "");
}

// The queue serves the port and folder its reference journal named at the
// start, whatever becomes of that journal: a job spooled after the reference
// has gone (its job ended, or it was deleted) is queued and started.
TEST_F(JobQueueTest, AJournalSpooledAfterTheReferenceHasGoneIsQueued) {
  for (const bool deleted : {false, true}) {
    SCOPED_TRACE(deleted ? "the reference deleted" : "the reference's job ended");
    MakeQueue(WriteJob(Job(1, 0)));
    WriteJob(Job(2, 1));
    queue_->OnTimer();
    controller_.Take();
    if (deleted) {
      ASSERT_TRUE(std::filesystem::remove(Host(InSpool("~QN00001.SJH"))));
      queue_->OnTimer();  // the running job is cancelled
      controller_.finished = true;
    } else {
      controller_.finished = true;
    }
    queue_->OnTimer();
    ASSERT_FALSE(Exists(InSpool("~QN00001.SJH")));
    EXPECT_EQ(Names(), (std::vector<std::string>{"Job 2"}));
    controller_.Take();
    WriteJob(Job(3, 2));
    queue_->OnTimer();
    EXPECT_EQ(Names(), (std::vector<std::string>{"Job 2", "Job 3"})) << "the new journal was skipped";
    controller_.finished = true;
    queue_->OnTimer();
    EXPECT_EQ(controller_.Take(), (std::vector<std::string>{"start ~QN00003.SJH"}));
    controller_.finished = true;
    queue_->OnTimer();
    EXPECT_EQ(queue_->OnTimer(), DWORD{kQueueEmpty});
    queue_.reset();
    host_.reports.clear();
  }
}

// A job that leaves the queue unprinted gives one line naming its journal,
// why it left and what became of its files; a job printed whole gives none.
TEST_F(JobQueueTest, EachJobRemovedUnprintedIsReportedOnce) {
  const std::string spool = testing::kSpool;
  struct Case {
    const char* name;
    std::function<void()> remove;  // run with job 1 running and job 2 waiting
    std::vector<std::string> reports;
  };
  const std::vector<Case> cases = {
      {"printed whole", [this] { controller_.finished = true; }, {}},
      {"a waiting job cancelled by the user",
       [this] {
         const int row = 1;
         queue_->Remove(kRemoveByUser, 1, &row);
       },
       {spool + "\\~QN00002.SJH: job removed unprinted: cancelled by the user; its files were deleted"}},
      {"the running job cancelled by the user",
       [this] {
         queue_->Remove(kRemoveByUser, 0, nullptr);
         controller_.finished = true;
       },
       {spool + "\\~QN00001.SJH: job removed unprinted: cancelled by the user; its files were deleted"}},
      {"a waiting job whose spooling was aborted",
       [] {
         std::string text = Read(InSpool("~QN00002.SJH"));
         text.replace(text.find("EndDocument=End"), 15, "EndDocument=Abort");
         Put(InSpool("~QN00002.SJH"), text);
       },
       {spool + "\\~QN00002.SJH: job removed unprinted: its spooling was aborted (EndDocument=Abort); its files were "
                "deleted"}},
      {"a waiting job whose journal was deleted",
       [] { ASSERT_TRUE(std::filesystem::remove(Host(InSpool("~QN00002.SJH")))); },
       {spool + "\\~QN00002.SJH: job removed unprinted: its journal was deleted; its files were deleted"}},
      {"the replay engine failed on the running job's first sheet",
       [this] {
         controller_.flags |= kControllerAborting;
         controller_.abort_note = JobAbortNote{2, 0x80000001, 0, 404, 0, ""};
         controller_.finished = true;
       },
       {spool + "\\~QN00001.SJH: job removed unprinted: the replay engine failed on sheet 1 (" + spool +
        "\\~QN00001_000_0.SJD): status 404 (failure: any other fault (a bad record, a library call that failed)); "
        "its files were deleted"}},
      {"the replay engine could not open the running job's output",
       [this] {
         controller_.flags |= kControllerAborting;
         controller_.abort_note = JobAbortNote{2, 0x80000001, 0, 404, ERROR_PATH_NOT_FOUND, "C:\\NODIR\\OUT.PRN"};
         controller_.finished = true;
       },
       {spool + "\\~QN00001.SJH: job removed unprinted: the replay engine could not open its output "
                "'C:\\NODIR\\OUT.PRN' for sheet 1 (" + spool + "\\~QN00001_000_0.SJD): the path was not found "
                "(error 3); its files were deleted"}},
      {"the running job printed, its spooler document in error",
       [this] {
         controller_.spooler_job_error = "the job was handed to the spooler as job 4 of the printer 'Demo Printer' "
                                         "and is in error there: cannot open /x: Is a directory";
         controller_.finished = true;
       },
       {spool + "\\~QN00001.SJH: the job was handed to the spooler as job 4 of the printer 'Demo Printer' and is in "
                "error there: cannot open /x: Is a directory"}},
      {"the running job met a printer error on its port",
       [this] {
         controller_.flags |= kControllerPrinterError;
         controller_.port_error = PortErrorNote{"LPT3:", ERROR_ACCESS_DENIED, ""};
       },
       {spool + "\\~QN00001.SJH: the job waits: its page data could not be written to the port 'LPT3:': " +
        toolsupport::ErrorWords(ERROR_ACCESS_DENIED) +
        "; the queue window shows the printer error: its Restart button sends the job again, its Cancel button "
        "removes it"}},
      {"the running job met a printer error, the queue window shown",
       [this] {
         host_.window = "0001002A";
         controller_.flags |= kControllerPrinterError;
         controller_.port_error = PortErrorNote{"LPT3:", ERROR_ACCESS_DENIED, "cannot open /x: Is a directory"};
       },
       {spool + "\\~QN00001.SJH: the job waits: its page data could not be written to the port 'LPT3:': cannot open "
                "/x: Is a directory (error 5); the queue window of the port is window 0001002A and shows the printer "
                "error: `uictl post 0001002A WM_COMMAND 30023` (Restart) sends the job again once the port is mended, "
                "`uictl post 0001002A WM_COMMAND 30021` (Cancel) removes it"}},
      {"out of memory in the dispatcher",
       [this] {
         const int row = 1;
         queue_->Remove(kRemoveNoMemory, 1, &row);
       },
       {spool + "\\~QN00002.SJH: job removed unprinted: out of memory; its files are kept for the next start"}},
      {"out of memory again for the same journal, found again by the rescan: said once",
       [this] {
         const int row = 1;
         queue_->Remove(kRemoveNoMemory, 1, &row);
         queue_->OnTimer();
         ASSERT_EQ(Names(), (std::vector<std::string>{"Job 1", "Job 2"}));
         queue_->Remove(kRemoveNoMemory, 1, &row);
       },
       {spool + "\\~QN00002.SJH: job removed unprinted: out of memory; its files are kept for the next start"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeQueue(WriteJob(Job(1, 0)));
    WriteJob(Job(2, 1));
    queue_->OnTimer();
    c.remove();
    queue_->OnTimer();
    queue_->OnTimer();
    EXPECT_EQ(host_.reports, c.reports);
    // What is left goes without a word.
    host_.reports.clear();
    host_.window.clear();
    queue_->Remove(kRemoveFinished, -1, nullptr);
    controller_ = RecordingController();
    queue_.reset();
    for (const auto& item : std::filesystem::directory_iterator(Host(testing::kSpool))) std::filesystem::remove(item);
  }
  // A job that cannot be started, with the controller's reason when it gives one.
  const struct {
    const char* why;
    const char* said;
  } unstarted[] = {
      {"", "it could not be started; its files were deleted"},
      {"there is no printer 'Nobody' on this machine",
       "it could not be started: there is no printer 'Nobody' on this machine; its files were deleted"},
  };
  for (const auto& u : unstarted) {
    SCOPED_TRACE(u.said);
    host_.reports.clear();
    queue_.reset();
    for (const auto& item : std::filesystem::directory_iterator(Host(testing::kSpool))) std::filesystem::remove(item);
    controller_ = RecordingController();
    controller_.start_result = false;
    controller_.start_failure = u.why;
    MakeQueue(WriteJob(Job(1, 0)));
    queue_->OnTimer();
    EXPECT_EQ(host_.reports, (std::vector<std::string>{spool + "\\~QN00001.SJH: job removed unprinted: " + u.said}));
  }
}

// When the queue closes, a journal it left because it has no sheet yet gets
// one line; while the queue runs, such a journal is only looked at again.
TEST_F(JobQueueTest, AJournalLeftWithoutASheetIsReportedWhenTheQueueCloses) {
  journalfix::JobDescription unsheeted = Job(2, 1);
  unsheeted.spool_path = testing::kSpool;
  MakeQueue(WriteJob(Job(1, 0)));
  Put(InSpool("~QN00002.SJH"), journalfix::JournalHead(unsheeted));
  queue_->OnTimer();
  controller_.finished = true;
  queue_->OnTimer();
  EXPECT_EQ(host_.reports, std::vector<std::string>{});
  EXPECT_EQ(queue_->OnTimer(), DWORD{kQueueEmpty});
  EXPECT_EQ(host_.reports, (std::vector<std::string>{std::string(testing::kSpool) +
                                                     "\\~QN00002.SJH: journal left unread: it has no complete sheet yet"}));
  EXPECT_TRUE(Exists(InSpool("~QN00002.SJH")));
}

// A journal deleted while its job prints stops the job; its line says what
// the spooler already holds: nothing (removed unprinted), some sheets (how
// many went to the port), or the whole document (no line: it prints). A
// waiting job's journal deleted meanwhile keeps its own line.
TEST_F(JobQueueTest, AJournalDeletedWhileItsJobPrintsSaysWhatTheSpoolerHolds) {
  const std::string spool = testing::kSpool;
  const struct {
    const char* name;
    SheetDelivery delivery;
    const char* deleted;  // the journal deleted
    std::vector<std::string> reports;
  } cases[] = {
      {"nothing at the port", {0, false}, "~QN00001.SJH",
       {spool + "\\~QN00001.SJH: job removed unprinted: its journal was deleted; its files were deleted"}},
      {"one sheet at the port", {1, false}, "~QN00001.SJH",
       {spool + "\\~QN00001.SJH: job stopped after 1 sheet went to the port: its journal was deleted; its files "
                "were deleted"}},
      {"nine sheets at the port", {9, false}, "~QN00001.SJH",
       {spool + "\\~QN00001.SJH: job stopped after 9 sheets went to the port: its journal was deleted; its files "
                "were deleted"}},
      {"the whole document in the spooler's keeping", {20, true}, "~QN00001.SJH", {}},
      {"a waiting job's journal, the running one held whole", {20, true}, "~QN00002.SJH",
       {spool + "\\~QN00002.SJH: job removed unprinted: its journal was deleted; its files were deleted"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    controller_ = RecordingController();
    host_.reports.clear();
    MakeQueue(WriteJob(Job(1, 0)));
    WriteJob(Job(2, 1));
    queue_->OnTimer();
    controller_.delivery = c.delivery;
    ASSERT_TRUE(std::filesystem::remove(Host(InSpool(c.deleted))));
    queue_->OnTimer();
    controller_.finished = true;
    queue_->OnTimer();
    EXPECT_EQ(host_.reports, c.reports);
    EXPECT_FALSE(Exists(InSpool(c.deleted)));
    queue_->Remove(kRemoveFinished, -1, nullptr);
    queue_.reset();
    for (const auto& item : std::filesystem::directory_iterator(Host(testing::kSpool))) std::filesystem::remove(item);
  }
}

// The spooler's error of the document a running job still writes (its port's
// disk full, say) is said at the first tick that sees it, once; after a
// restart there clears it, a new error is said again; the job's end adds
// nothing for an error already said.
TEST_F(JobQueueTest, ASpoolerErrorOfARunningJobIsSaidOnceAsSoonAsItIsSeen) {
  const std::string line = "the job was handed to the spooler as job 4 of the printer 'Demo Printer' and is in "
                           "error there: the disk is full (error 112)";
  const std::string said = std::string(testing::kSpool) + "\\~QN00001.SJH: " + line;
  MakeQueue(WriteJob(Job(1, 0)));
  queue_->OnTimer();
  EXPECT_EQ(host_.reports, std::vector<std::string>{});
  controller_.spooler_job_error = line;
  queue_->OnTimer();
  EXPECT_EQ(host_.reports, std::vector<std::string>{said});
  queue_->OnTimer();
  queue_->OnTimer();
  EXPECT_EQ(host_.reports, std::vector<std::string>{said});
  controller_.spooler_job_error.clear();  // restarted there
  queue_->OnTimer();
  controller_.spooler_job_error = line;
  queue_->OnTimer();
  EXPECT_EQ(host_.reports, (std::vector<std::string>{said, said}));
  controller_.finished = true;
  queue_->OnTimer();
  EXPECT_EQ(host_.reports, (std::vector<std::string>{said, said}));
}

// A command-line journal cut just after its first line names no spool folder
// (or part of one): the queue never sees it in a folder, and it is reported
// as any journal without a sheet when the queue closes; it stays.
TEST_F(JobQueueTest, ACommandLineJournalCutBeforeItsFolderIsReportedWithoutASheet) {
  for (const std::size_t cut : {std::size_t{28}, std::size_t{40}}) {
    SCOPED_TRACE(cut);
    host_.reports.clear();
    journalfix::JobDescription job = Job(1, 0);
    job.spool_path = testing::kSpool;
    const std::string journal = WriteJob(job);
    Put(journal, Read(journal).substr(0, cut));
    MakeQueue(journal);
    EXPECT_EQ(queue_->OnTimer(), DWORD{kQueueEmpty});
    EXPECT_EQ(host_.reports, std::vector<std::string>{journal + ": journal left unread: it has no complete sheet yet"});
    EXPECT_TRUE(Exists(journal));
    queue_.reset();
  }
}

// The program's own host: the demo printer's mailbox library, its spooler
// state through the real transport, and the test program's strings.
class JobQueueWithProgramHost : public JobQueueTest {
 protected:
  void SetUp() override {
    JobQueueTest::SetUp();
    platform::testing::InstallBuiltModules();
    std::string error;
    ASSERT_TRUE(demomachine::Install(demomachine::DemoMachine(), error)) << error;
    host_ = std::make_unique<ProgramQueueHost>("Demo Printer", GetModuleHandleA(nullptr), LibrarySpoolIoSource(),
                                               [this] { ++releases_; });
  }
  void MakeQueue(const std::string& reference_path) {
    reference_ = std::make_unique<CJournal>(reference_path);
    queue_ = std::make_unique<CJobQueue>(reference_.get(), controller_, *host_);
  }
  static void Post(int command, int index) {
    platform::testing::ChildProcess child("post_job_control",
                                          {"Demo Printer", std::to_string(command), std::to_string(index & 0xFFFF)});
    ASSERT_EQ(child.Wait(), 0);
  }
  static platform::testing::ProgramRun Machine(const std::vector<std::string>& args) {
    return platform::testing::RunProgram(std::filesystem::read_symlink("/proc/self/exe").parent_path() / "machine",
                                         args);
  }
  std::unique_ptr<ProgramQueueHost> host_;
  int releases_ = 0;
};

TEST_F(JobQueueWithProgramHost, TheMailboxRoadFromAnotherProcess) {
  MakeQueue(WriteJob(Job(1, 0)));
  WriteJob(Job(2, 5));
  WriteJob(Job(3, 7));
  queue_->OnTimer();
  controller_.Take();
  const struct {
    const char* name;
    int command, index;
    std::vector<DWORD> flags;
  } posts[] = {
      {"pause every entry", 3, -1, {0x11, 0x10, 0x10}},
      {"resume row 5 of three", 4, 5, {0x11, 0x10, 0x10}},
      {"resume every entry", 4, -1, {0x01, 0, 0}},
      {"restart", 2, 0, {0x21, 0, 0}},
  };
  for (const auto& post : posts) {
    SCOPED_TRACE(post.name);
    Post(post.command, post.index);
    queue_->OnTimer();
    std::vector<DWORD> flags;
    for (int row = 0; row < queue_->GetCount(); ++row) flags.push_back(FlagsOf(row));
    EXPECT_EQ(flags, post.flags);
  }
  // Cancel every job: the waiting ones go at once, the running one shows
  // "Deleting" until its workers are done.
  Post(1, -1);
  queue_->OnTimer();
  ASSERT_EQ(queue_->GetCount(), 1);
  EXPECT_EQ(queue_->GetStatusText(0), "Deleting");
  EXPECT_FALSE(Exists(InSpool("~QN00002.SJH")));
  EXPECT_FALSE(Exists(InSpool("~QN00003.SJH")));
  controller_.finished = true;
  queue_->OnTimer();
  EXPECT_EQ(queue_->OnTimer(), DWORD{kQueueEmpty});
  EXPECT_EQ(releases_, 1);
}

TEST_F(JobQueueWithProgramHost, APrinterPausedWithTheMachineToolStartsNothing) {
  MakeQueue(WriteJob(Job(1, 0)));
  ASSERT_EQ(Machine({"pause-printer", "Demo Printer"}).exit_code, 0);
  queue_->OnTimer();
  EXPECT_EQ(controller_.Take(), std::vector<std::string>{});
  ASSERT_EQ(Machine({"resume-printer", "Demo Printer"}).exit_code, 0);
  queue_->OnTimer();
  EXPECT_EQ(controller_.Take(), (std::vector<std::string>{"start ~QN00001.SJH"}));
}

}  // namespace
}  // namespace jobkeep
