#include <gtest/gtest.h>

#include <poll.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "platform/clock.h"
#include "platform/last_error.h"
#include "platform/sync.h"
#include "platform/testing/child_process.h"

namespace {

FILETIME file_time(std::uint64_t value) { return FILETIME{static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)}; }
std::uint64_t value_of(const FILETIME& ft) { return (std::uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime; }

struct DateCase {
  SYSTEMTIME time;  // year, month, day of week, day, hour, minute, second, ms
  std::uint64_t file_time;
};

TEST(Clock, SystemTimeAndFileTimeConvertBothWays) {
  const DateCase cases[] = {
      {{1601, 1, 1, 1, 0, 0, 0, 0}, 0},
      {{1970, 1, 4, 1, 0, 0, 0, 0}, 116444736000000000ull},
      {{2000, 2, 2, 29, 12, 34, 56, 789}, 125963012967890000ull},
      {{1999, 12, 5, 31, 23, 59, 59, 999}, 125911583999990000ull},
      {{2038, 1, 2, 19, 3, 14, 8, 0}, 137919572480000000ull},
      {{9999, 12, 5, 31, 23, 59, 59, 999}, 2650467743999990000ull},
  };
  for (const DateCase& c : cases) {
    FILETIME ft{};
    ASSERT_TRUE(SystemTimeToFileTime(&c.time, &ft)) << c.time.wYear;
    EXPECT_EQ(value_of(ft), c.file_time) << c.time.wYear;
    SYSTEMTIME back{};
    FILETIME given = file_time(c.file_time);
    ASSERT_TRUE(FileTimeToSystemTime(&given, &back));
    EXPECT_EQ(std::memcmp(&back, &c.time, sizeof back), 0)
        << back.wYear << "-" << back.wMonth << "-" << back.wDay << " dow " << back.wDayOfWeek;
  }
}

TEST(Clock, RefusesTimesOutOfRange) {
  const SYSTEMTIME bad[] = {
      {1600, 12, 0, 31, 0, 0, 0, 0},  // before 1601
      {2001, 13, 0, 1, 0, 0, 0, 0},   // month 13
      {2001, 2, 0, 29, 0, 0, 0, 0},   // not a leap year
      {1900, 2, 0, 29, 0, 0, 0, 0},   // a century without a leap day
      {2001, 4, 0, 31, 0, 0, 0, 0},
      {2001, 1, 0, 0, 0, 0, 0, 0},
      {2001, 1, 0, 1, 24, 0, 0, 0},
      {2001, 1, 0, 1, 0, 60, 0, 0},
      {2001, 1, 0, 1, 0, 0, 60, 0},
      {2001, 1, 0, 1, 0, 0, 0, 1000},
  };
  for (const SYSTEMTIME& time : bad) {
    FILETIME ft{7, 7};
    SetLastError(0);
    EXPECT_FALSE(SystemTimeToFileTime(&time, &ft)) << time.wYear << "-" << time.wMonth << "-" << time.wDay;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  SYSTEMTIME leap{2000, 2, 0, 29, 0, 0, 0, 0};
  FILETIME ft;
  EXPECT_TRUE(SystemTimeToFileTime(&leap, &ft));
  FILETIME too_large = file_time(0x8000000000000000ull);
  SYSTEMTIME out;
  EXPECT_FALSE(FileTimeToSystemTime(&too_large, &out));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Clock, CompareFileTimeOrdersByTheWholeValue) {
  struct Case {
    std::uint64_t a, b;
    LONG expected;
  };
  for (Case c : {Case{1, 2, -1}, Case{2, 1, 1}, Case{5, 5, 0}, Case{0x100000000ull, 0xFFFFFFFFull, 1},
                 Case{0xFFFFFFFFull, 0x100000000ull, -1}, Case{0x8000000000000000ull, 1, 1}}) {
    FILETIME a = file_time(c.a), b = file_time(c.b);
    EXPECT_EQ(CompareFileTime(&a, &b), c.expected) << c.a << " vs " << c.b;
  }
}

TEST(Clock, LocalTimeFollowsTheTimeZone) {
  setenv("TZ", "XYZ-2", 1);  // two hours east of UTC, no summer time
  tzset();
  platform::VirtualClock clock(1000, 125911584000000000ull);  // 2000-01-01 00:00 UTC
  SYSTEMTIME utc, local;
  GetSystemTime(&utc);
  GetLocalTime(&local);
  EXPECT_EQ(utc.wYear, 2000);
  EXPECT_EQ(utc.wHour, 0);
  EXPECT_EQ(local.wHour, 2);
  EXPECT_EQ(utc.wDayOfWeek, 6);  // a Saturday
  FILETIME now, as_local, back;
  GetSystemTimeAsFileTime(&now);
  EXPECT_EQ(value_of(now), 125911584000000000ull);
  ASSERT_TRUE(FileTimeToLocalFileTime(&now, &as_local));
  EXPECT_EQ(value_of(as_local) - value_of(now), 2ull * 3600 * 10000000);
  ASSERT_TRUE(LocalFileTimeToFileTime(&as_local, &back));
  EXPECT_EQ(value_of(back), value_of(now));
  unsetenv("TZ");
  tzset();
}

TEST(Clock, VirtualTickCountWrapsAtTwoToThe32) {
  platform::VirtualClock clock(0xFFFFFF00ull);
  EXPECT_EQ(GetTickCount(), 0xFFFFFF00u);
  FILETIME before, after;
  GetSystemTimeAsFileTime(&before);
  clock.Advance(0x180);
  EXPECT_EQ(GetTickCount(), 0x80u);
  // Elapsed time measured the usual way survives the wrap.
  EXPECT_EQ(static_cast<DWORD>(GetTickCount() - 0xFFFFFF00u), 0x180u);
  GetSystemTimeAsFileTime(&after);
  EXPECT_EQ(value_of(after) - value_of(before), 0x180ull * 10000);
}

TEST(Clock, HostTickCountMoves) {
  DWORD start = GetTickCount();
  Sleep(20);
  DWORD elapsed = GetTickCount() - start;
  EXPECT_GE(elapsed, 19u);
  EXPECT_LT(elapsed, 5000u);
}

// Each timed wait runs on the virtual clock: it does not end when real time
// passes, nor one millisecond early, and ends when the clock reaches it.
struct TimedWaitCase {
  const char* name;
  std::function<DWORD()> wait;  // returns the wait's result (Sleep: WAIT_TIMEOUT)
};

TEST(Clock, VirtualClockDrivesTimedWaitsWithoutRealSleeping) {
  platform::testing::ScopedMachineRoot root;
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE named_event = CreateEventA(nullptr, FALSE, FALSE, "virtual-clock");
  HANDLE semaphore = CreateSemaphoreA(nullptr, 0, 1, nullptr);
  HANDLE mutex = CreateMutexA(nullptr, FALSE, "virtual-clock-mutex");
  std::thread([&] { WaitForSingleObject(mutex, INFINITE); }).join();  // abandoned by a thread
  HANDLE held = CreateMutexA(nullptr, TRUE, nullptr);
  HANDLE pair[2] = {event, semaphore};
  int quiet[2];
  ASSERT_EQ(pipe(quiet), 0);
  const TimedWaitCase cases[] = {
      {"event", [&] { return WaitForSingleObject(event, 60000); }},
      {"named event", [&] { return WaitForSingleObject(named_event, 60000); }},
      {"semaphore", [&] { return WaitForSingleObject(semaphore, 60000); }},
      {"mutex held by another thread", [&] { return WaitForSingleObject(held, 60000); }},
      {"wait any of two", [&] { return WaitForMultipleObjects(2, pair, FALSE, 60000); }},
      {"wait all of two", [&] { return WaitForMultipleObjects(2, pair, TRUE, 60000); }},
      {"Sleep", [] {
         Sleep(60000);
         return WAIT_TIMEOUT;
       }},
      {"poll of a quiet pipe", [&] {
         auto deadline = platform::WaitDeadline::After(60000);
         while (!deadline.passed()) {
           pollfd fd{quiet[0], POLLIN, 0};
           deadline.Poll(&fd, 1);
           if (fd.revents) return WAIT_OBJECT_0;
         }
         return WAIT_TIMEOUT;
       }},
  };
  auto real_start = std::chrono::steady_clock::now();
  for (const TimedWaitCase& c : cases) {
    platform::VirtualClock clock(0xFFFFF000ull);  // across the wrap too
    std::atomic<DWORD> result{WAIT_FAILED};
    std::atomic<bool> done{false};
    std::thread waiter([&] {
      result = c.wait();
      done = true;
    });
    ASSERT_TRUE(clock.WaitForBlockedWaiters(1)) << c.name;
    clock.Advance(59999);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(done.load()) << c.name << " ended early";
    clock.Advance(1);
    waiter.join();
    EXPECT_EQ(result.load(), WAIT_TIMEOUT) << c.name;
  }
  EXPECT_LT(std::chrono::steady_clock::now() - real_start, std::chrono::seconds(10));
  // The abandoned mutex is still reported as such after the timed waits.
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_ABANDONED);
  for (HANDLE h : {event, named_event, semaphore, mutex}) CloseHandle(h);
  ReleaseMutex(held);
  CloseHandle(held);
  close(quiet[0]);
  close(quiet[1]);
}

// A poll ends when a descriptor has something to read, and at once for a
// deadline that has passed, on the host clock and on a virtual one.
TEST(Clock, APollEndsOnADescriptorOrAPassedDeadline) {
  for (bool virtual_time : {false, true}) {
    std::optional<platform::VirtualClock> clock;
    if (virtual_time) clock.emplace();
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    pollfd fd{ends[0], POLLIN, 0};
    platform::WaitDeadline::After(0).Poll(&fd, 1);
    EXPECT_EQ(fd.revents, 0) << virtual_time;
    std::thread writer([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      (void)!write(ends[1], "x", 1);
    });
    fd.revents = 0;
    platform::WaitDeadline::After(INFINITE).Poll(&fd, 1);
    EXPECT_TRUE(fd.revents & POLLIN) << virtual_time;
    writer.join();
    close(ends[0]);
    close(ends[1]);
  }
}

}  // namespace

// A test driver that advances whenever a thread waits must not count a thread
// that the advance already woke but that has not run yet: it would advance
// again and again, each time taking the same wait for a new one.
TEST(Clock, AdvanceAndSettleReturnsOnceTheWokenWaitersHaveLeftTheirWaits) {
  platform::testing::ScopedMachineRoot root;
  platform::VirtualClock clock;
  for (int round = 0; round < 50; ++round) {
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    std::atomic<bool> release = false;
    std::thread waiter([&] {
      WaitForSingleObject(event, 10);
      while (!release) std::this_thread::yield();  // busy, and not in a wait on the clock
    });
    ASSERT_TRUE(clock.WaitForBlockedWaiters(1));
    ASSERT_TRUE(clock.AdvanceAndSettle(10));
    EXPECT_EQ(clock.BlockedWaiters(), 0) << "round " << round;
    release = true;
    waiter.join();
    CloseHandle(event);
  }
}
