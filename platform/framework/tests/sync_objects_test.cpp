/*
 * Checks the framework's mutexes, events and locks, both within one process and across two.
 * Mutexes belong to threads, so whether one is held is probed from a second thread, which is
 * joined before its result is read. The abandoned-mutex case needs a real process death: a child
 * takes a named mutex, signals a named event and sleeps until the test kills it. Probes that
 * should fail wait briefly, and those that should succeed get a longer limit.
 */
#include "platform/framework/sync_objects.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/sync.h"
#include "platform/testing/child_process.h"

namespace {

using platform::testing::ChildProcess;
using platform::testing::ScopedMachineRoot;

// Takes the named mutex through the framework, tells the parent and waits to be killed.
INKHOST_CHILD_MAIN(framework_hold_mutex) {
  CMutex mutex(FALSE, args.at(0).c_str());
  CEvent ready(FALSE, TRUE, args.at(1).c_str());
  // Taken before the event is set, so the parent's wait ends only once this process owns the
  // mutex.
  CSingleLock lock(&mutex, TRUE);
  if (!lock.IsLocked()) return 2;
  ready.SetEvent();
  // The process dies in this sleep, so the destructor of the lock never runs and the mutex is left
  // abandoned.
  Sleep(INFINITE);
  return 0;
}

class SyncObjectsTest : public ::testing::Test {
 protected:
  ScopedMachineRoot root_;
};

TEST_F(SyncObjectsTest, NamedMutexIsSharedAndTheLockGivesItBackAtScopeEnd) {
  SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
  CMutex first(FALSE, "fw-mutex", &attributes);
  // The same name opens the same system mutex, so holding it through first must block second.
  CMutex second(FALSE, "fw-mutex");
  ASSERT_NE(first.m_hObject, nullptr);
  ASSERT_NE(second.m_hObject, nullptr);
  std::atomic<int> other_took{-1};
  {
    CSingleLock lock(&first, TRUE);
    ASSERT_TRUE(lock.IsLocked());
    // A mutex lets its owner take it again, so only another thread can show that it is held.
    std::thread([&] { other_took = CSingleLock(&second).Lock(50); }).join();
    EXPECT_EQ(other_took, FALSE);
  }
  std::thread([&] {
    CSingleLock lock(&second);
    other_took = lock.Lock(1000);
  }).join();
  EXPECT_EQ(other_took, TRUE);
}

TEST_F(SyncObjectsTest, AbandonedMutexIsTakenAndOwnedByTheNextLock) {
  CMutex mutex(FALSE, "fw-abandoned");
  CEvent ready(FALSE, TRUE, "fw-abandoned-ready");
  ChildProcess child("framework_hold_mutex", {"fw-abandoned", "fw-abandoned-ready"});
  // Without this wait the child could be killed before it owns the mutex, and the lock below would
  // succeed with nothing abandoned.
  ASSERT_EQ(WaitForSingleObject(ready, 20000), WAIT_OBJECT_0);
  child.Kill();
  child.Wait();
  CSingleLock lock(&mutex);
  // Windows reports an abandoned mutex with a wait result of its own, yet the waiter does become
  // the owner; Lock has to count that as success.
  EXPECT_TRUE(lock.Lock(5000));
  // Owned: another thread cannot take it, and Unlock releases it.
  std::atomic<int> other_took{-1};
  std::thread([&] { other_took = mutex.Lock(50); }).join();
  EXPECT_EQ(other_took, FALSE);
  EXPECT_TRUE(lock.Unlock());
  std::thread([&] {
    other_took = mutex.Lock(1000);
    // Released by the thread that took it; ending the thread while it owns the mutex would abandon
    // it again.
    mutex.Unlock();
  }).join();
  EXPECT_EQ(other_took, TRUE);
}

// The second constructor argument selects manual reset. The manual event satisfies two locks in a
// row and stays set until ResetEvent; the automatic one is used up by its first lock.
TEST_F(SyncObjectsTest, EventsResetAsTheyWereMade) {
  CEvent manual(FALSE, TRUE);
  CEvent automatic(FALSE, FALSE);
  EXPECT_FALSE(manual.Lock(0));
  ASSERT_TRUE(manual.SetEvent());
  EXPECT_TRUE(manual.Lock(0));
  EXPECT_TRUE(manual.Lock(0));
  ASSERT_TRUE(manual.ResetEvent());
  EXPECT_FALSE(manual.Lock(0));
  ASSERT_TRUE(automatic.SetEvent());
  EXPECT_TRUE(automatic.Lock(0));
  EXPECT_FALSE(automatic.Lock(0));
  CEvent initially(TRUE, TRUE);
  EXPECT_TRUE(CSingleLock(&initially).Lock(0));
}

TEST_F(SyncObjectsTest, MultiLockTakesBothMutexesAsAPairAndGivesBothBack) {
  CMutex first(FALSE, "fw-pair-1");
  CMutex second(FALSE, "fw-pair-2");
  CSyncObject* pair[] = {&first, &second};
  std::atomic<int> other_took{-1};
  {
    CMultiLock lock(pair, 2);
    // When waiting for all objects, success is WAIT_OBJECT_0 itself and names no single object.
    EXPECT_EQ(lock.Lock(1000), WAIT_OBJECT_0);
    EXPECT_TRUE(lock.IsLocked(0));
    EXPECT_TRUE(lock.IsLocked(1));
    // An index past the two objects is answered with FALSE.
    EXPECT_FALSE(lock.IsLocked(2));
    std::thread([&] { other_took = second.Lock(50); }).join();
    EXPECT_EQ(other_took, FALSE);
  }
  std::thread([&] {
    CMultiLock lock(pair, 2);
    other_took = lock.Lock(1000) == WAIT_OBJECT_0;
  }).join();
  EXPECT_EQ(other_took, TRUE);
}

TEST_F(SyncObjectsTest, MultiLockForAnyMarksOnlyTheSignalledObject) {
  CEvent quiet(FALSE, TRUE);
  CEvent signalled(TRUE, TRUE);
  CSyncObject* both[] = {&quiet, &signalled};
  CMultiLock lock(both, 2);
  // When waiting for any object, the result carries its index: signalled is at 1, hence
  // WAIT_OBJECT_0 + 1. Index 0 stays unlocked, as its event was never obtained.
  EXPECT_EQ(lock.Lock(0, FALSE), WAIT_OBJECT_0 + 1);
  EXPECT_FALSE(lock.IsLocked(0));
  EXPECT_TRUE(lock.IsLocked(1));
  CEvent never(FALSE, TRUE);
  CSyncObject* lone[] = {&never};
  CMultiLock timed(lone, 1);
  EXPECT_EQ(timed.Lock(10, TRUE), WAIT_TIMEOUT);
  EXPECT_FALSE(timed.IsLocked(0));
}

}  // namespace
