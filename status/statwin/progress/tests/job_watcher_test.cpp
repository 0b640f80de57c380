// The job watcher following jobs of this machine through the progress channel,
// with a test writer in another process and jobs held in the spooler.
#include "status/statwin/progress/job_watcher.h"

#include <atomic>

#include "platform/clock.h"
#include "status/statwin/progress/tests/progress_fixture.h"

namespace progress_test {
namespace {

class JobWatcherTest : public ::testing::Test {
 protected:
  void SetUp() override { MakePrinterMachine("HOME", platform::WindowsVersion::kNt4); }

  std::unique_ptr<CJobWatcher> Watcher() {
    auto watcher = std::make_unique<CJobWatcher>();
    EXPECT_TRUE(watcher->SetPrinter("laser", "LPT1:"));
    return watcher;
  }
  static bool HasProgress(CJobWatcher& watcher, JobProgressRecord* record = nullptr) {
    JobProgressRecord scratch;
    return watcher.GetProgress(record ? record : &scratch) != 0;
  }

  platform::testing::ScopedMachineRoot root_;
};

TEST_F(JobWatcherTest, FollowsAJobAndPassesEachCommandOnce) {
  DWORD job = SpoolJob("NT EMF 1.008");
  ASSERT_NE(job, 0u);
  auto watcher = Watcher();
  EXPECT_FALSE(watcher->SetPrinter("other", "LPT2:"));
  EXPECT_FALSE(HasProgress(*watcher));
  Writer writer("laser", "LPT1:", job, "Quarterly report");
  ASSERT_TRUE(watcher->AddJob(job));
  EXPECT_FALSE(watcher->AddJob(job));
  EXPECT_EQ(watcher->GetJobCount(), 1);
  JobProgressRecord record{};
  ASSERT_TRUE(WaitUntil([&] { return HasProgress(*watcher, &record); }));
  EXPECT_EQ(record.jobId, job);
  EXPECT_STREQ(record.documentName, "Quarterly report");
  EXPECT_EQ(record.defaultSource, 7);
  EXPECT_EQ(record.mediaType, 1);
  EXPECT_EQ(record.paperSize, 9);
  EXPECT_EQ(record.state, 1u);
  EXPECT_EQ(record.sheetsDone, 1u);
  EXPECT_EQ(record.sheetsTotal, 3u);
  EXPECT_EQ(record.progressDone, 250u);
  EXPECT_EQ(record.progressTotal, 1000u);
  EXPECT_FALSE(record.remainingValid);  // item 104 may be missing

  watcher->RequestPause(7);  // another job's request is dropped
  watcher->RequestPause(0);
  ASSERT_TRUE(WaitUntil([&] { return HasProgress(*watcher, &record) && record.state == 0x11; }));
  watcher->RequestPause(job);  // already paused: dropped
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  watcher->RequestResume(job);
  ASSERT_TRUE(WaitUntil([&] { return HasProgress(*watcher, &record) && record.state == 1; }));
  watcher->RequestResume(job);  // not paused: dropped
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  watcher->RequestCancel(0);
  ASSERT_TRUE(WaitUntil([&] { return writer.Ended(); }));
  ASSERT_TRUE(WaitUntil([&] { return watcher->GetJobCount() == 0; }));
  EXPECT_FALSE(HasProgress(*watcher));
  EXPECT_EQ(writer.Log(), "command 1\ncommand 2\ncommand 3\n");
}

TEST_F(JobWatcherTest, AnEndingJobTakesPauseAndResumeWithoutAWrite) {
  DWORD job = SpoolJob("NT EMF 1.008");
  auto watcher = Watcher();
  Writer writer("laser", "LPT1:", job, std::string(80, 'n'), 0x09, true);
  ASSERT_TRUE(watcher->AddJob(job));
  JobProgressRecord record{};
  ASSERT_TRUE(WaitUntil([&] { return HasProgress(*watcher, &record); }));
  EXPECT_EQ(std::string(record.documentName, 64), std::string(64, 'n'));  // the first 64 of 80
  EXPECT_TRUE(record.remainingValid);
  EXPECT_EQ(record.remainingSeconds, 42u);
  watcher->RequestPause(job);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  watcher->RequestResume(job);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(writer.Log(), "");
  watcher->RequestCancel(job);  // cancel writes whatever the state
  ASSERT_TRUE(WaitUntil([&] { return writer.Ended(); }));
  EXPECT_EQ(writer.Log(), "command 3\n");
}

TEST_F(JobWatcherTest, ASecondJobJoinsTheRunningWorkerAndJobsGoInAnnouncementOrder) {
  DWORD first = SpoolJob("NT EMF 1.008", "first");
  DWORD second = SpoolJob("NT EMF 1.008", "second");
  auto watcher = Watcher();
  ASSERT_TRUE(watcher->AddJob(second));
  ASSERT_TRUE(watcher->AddJob(first));
  EXPECT_EQ(watcher->GetJobCount(), 2);
  // The channel announces the first job first: it is followed first although listed second.
  Writer one("laser", "LPT1:", first, "first");
  JobProgressRecord record{};
  ASSERT_TRUE(WaitUntil([&] { return HasProgress(*watcher, &record); }));
  EXPECT_EQ(record.jobId, first);
  watcher->RequestCancel(0);
  ASSERT_TRUE(WaitUntil([&] { return one.Ended() && watcher->GetJobCount() == 1; }));
  Writer two("laser", "LPT1:", second, "second");
  ASSERT_TRUE(WaitUntil([&] { return HasProgress(*watcher, &record) && record.jobId == second; }));
  EXPECT_STREQ(record.documentName, "second");
  watcher->RequestCancel(0);
  ASSERT_TRUE(WaitUntil([&] { return two.Ended() && watcher->GetJobCount() == 0; }));
}

TEST_F(JobWatcherTest, AJobTheSpoolerNoLongerHasIsPrunedUnlessJobsAreKept) {
  struct Case {
    BOOL keep_jobs;
    int count_after;
  } cases[] = {{FALSE, 0}, {TRUE, 1}};
  const auto tries = [] { return CountOf(ReadText(platform::StateFolder() / "progchan-calls.log"), "PgOpenReader("); };
  for (const auto& c : cases) {
    DWORD job = SpoolJob("NT EMF 1.008");
    auto watcher = Watcher();
    watcher->SetKeepJobs(c.keep_jobs);
    ASSERT_TRUE(watcher->AddJob(job));
    ASSERT_TRUE(CancelJob(job));  // cancelled before the channel ever announced it
    // The worker prunes before each try to read. The first try logged from
    // now on may have pruned before the cancel; the second one pruned after it.
    const int tries_before = tries();
    if (c.keep_jobs) {
      EXPECT_TRUE(WaitUntil([&] { return tries() >= tries_before + 2; }, 30000)) << "the worker stopped trying";
    } else {
      EXPECT_TRUE(WaitUntil([&] { return watcher->GetJobCount() == 0; }, 30000));
    }
    EXPECT_EQ(watcher->GetJobCount(), c.count_after) << "keepJobs " << c.keep_jobs;
  }
}

TEST_F(JobWatcherTest, ALinkThatCannotLoadClearsTheListSoALaterJobStartsAWorker) {
  DWORD job = SpoolJob("NT EMF 1.008");
  auto system = platform::SystemFolder();
  std::filesystem::path library;
  for (const auto& entry : std::filesystem::directory_iterator(system))
    if (entry.path().filename().string().rfind("progchan", 0) == 0) library = entry.path();
  ASSERT_FALSE(library.empty());
  std::filesystem::rename(library, system / "moved-away");
  auto watcher = Watcher();
  ASSERT_TRUE(watcher->AddJob(job));
  ASSERT_TRUE(WaitUntil([&] { return watcher->GetJobCount() == 0; }, 3000)) << "the job stayed listed with no worker";
  std::filesystem::rename(system / "moved-away", library);
  Writer writer("laser", "LPT1:", job, "again");
  ASSERT_TRUE(watcher->AddJob(job));
  EXPECT_TRUE(WaitUntil([&] { return HasProgress(*watcher); })) << "no worker follows the job added later";
}

TEST_F(JobWatcherTest, DestroyingAWaitingWatcherReturnsPromptly) {
  DWORD job = SpoolJob("NT EMF 1.008");
  // On a clock only the test moves, the worker's wait between tries never
  // ends by itself: the destructor can only return by cutting it short.
  platform::VirtualClock clock;
  const int idle_waiters = clock.BlockedWaiters();
  auto watcher = Watcher();
  ASSERT_TRUE(watcher->AddJob(job));  // no channel yet: the worker waits a second between tries
  ASSERT_TRUE(WaitUntil([&] { return CountOf(ReadText(platform::StateFolder() / "progchan-calls.log"), "PgOpenReader(") > 0; },
                        30000));
  ASSERT_TRUE(clock.WaitForBlockedWaiters(idle_waiters + 1)) << "the worker never waited after its first try";
  std::atomic<bool> destroyed{false};
  std::thread destroyer([&] {
    watcher.reset();
    destroyed = true;
  });
  const bool returned = WaitUntil([&] { return destroyed.load(); }, 30000);
  // A destructor that waits out the pause is let finish, so that the test ends.
  while (!destroyed) {
    clock.Advance(CJobWatcher::kCycleMilliseconds);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  destroyer.join();
  EXPECT_TRUE(returned) << "the destructor waited for the pause between tries to end";
}

}  // namespace
}  // namespace progress_test
