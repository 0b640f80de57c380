/*
 * Runs three worker threads whose jobs do nothing but wait at a gate, so a test decides when each
 * one finishes. A test starts a job with BeginJob, opens gates with Release and polls a done state
 * with WaitDone, while counters record the runs and the bodies that ended. The bodies are built
 * before the JobWorkers object exists, so they reach it through view_, which SetUp fills after
 * construction.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "controller/job_workers.h"
#include "platform/clock.h"
#include "platform/sync.h"

namespace jobkeep {
namespace {

// Workers whose jobs wait until the test releases them.
class Workers : public ::testing::Test {
 protected:
  void SetUp() override {
    // Auto-reset and initially unset: one SetEvent lets one wait through, and a Release that comes
    // before the worker reaches its wait is kept for it.
    for (auto& gate : gates_) gate = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    workers_ = std::make_unique<JobWorkers>(Body(Worker::kReplay), Body(Worker::kOutput), Body(Worker::kProgress));
    view_ = workers_.get();
  }
  void TearDown() override {
    // The bodies wait on the gates, so the workers go before the handles are closed.
    workers_.reset();
    for (HANDLE gate : gates_) CloseHandle(gate);
  }
  JobWorkers::Body Body(Worker worker) {
    return [this, worker] {
      const auto i = static_cast<std::size_t>(worker);
      JobWorkers* workers = nullptr;
      while ((workers = view_.load()) == nullptr) std::this_thread::yield();
      while (workers->WaitStart(worker)) {
        ++runs_[i];
        WaitForSingleObject(gates_[i], INFINITE);
        workers->SignalDone(worker);
      }
      ++ended_;
    };
  }
  void Release(Worker worker) { SetEvent(gates_[static_cast<std::size_t>(worker)]); }
  // Waits until the worker has set its done event.
  bool WaitDone(bool (JobWorkers::*test)() const) {
    // About five seconds or more in 1 ms steps, so a stuck worker fails the test instead of
    // hanging it.
    for (int i = 0; i < 5000; ++i) {
      if ((workers_.get()->*test)()) return true;
      Sleep(1);
    }
    return false;
  }

  std::array<HANDLE, 3> gates_{};
  std::array<std::atomic<int>, 3> runs_{};
  std::atomic<int> ended_{0};
  std::atomic<JobWorkers*> view_{nullptr};
  std::unique_ptr<JobWorkers> workers_;
};

TEST_F(Workers, AJobIsFinishedOnlyWhenAllThreeWorkersAreDone) {
  EXPECT_TRUE(workers_->AllDone());
  workers_->BeginJob(true);
  EXPECT_FALSE(workers_->AllDone());
  Release(Worker::kReplay);
  Release(Worker::kOutput);
  ASSERT_TRUE(WaitDone(&JobWorkers::PrintingDone));
  EXPECT_FALSE(workers_->AllDone());
  Release(Worker::kProgress);
  EXPECT_TRUE(WaitDone(&JobWorkers::AllDone));
}

TEST_F(Workers, AFilePortJobRunsNoOutputAndASecondJobRunsAgain) {
  // With false the output worker is left out: AllDone comes true although its gate was never
  // opened.
  workers_->BeginJob(false);
  Release(Worker::kReplay);
  Release(Worker::kProgress);
  ASSERT_TRUE(WaitDone(&JobWorkers::AllDone));
  EXPECT_EQ(runs_[1], 0);
  workers_->BeginJob(true);
  for (Worker worker : {Worker::kReplay, Worker::kOutput, Worker::kProgress}) Release(worker);
  ASSERT_TRUE(WaitDone(&JobWorkers::AllDone));
  EXPECT_EQ(runs_[0], 2);
  EXPECT_EQ(runs_[1], 1);
  EXPECT_EQ(runs_[2], 2);
}

TEST_F(Workers, QuitEndsEveryThread) {
  workers_->Quit();
  EXPECT_EQ(ended_, 3);
  for (Worker worker : {Worker::kReplay, Worker::kOutput, Worker::kProgress}) {
    EXPECT_EQ(workers_->thread(worker), nullptr);
  }
  workers_->Quit();  // harmless again
}

}  // namespace
}  // namespace jobkeep
