/*
 * Supplies tick counts, wall time, calendar conversions and timed waits from a single source of
 * time. Each clock read first looks at g_virtual: null means the host's clocks, otherwise the
 * state published by a VirtualClock gives the answer. WaitDeadline fixes its end on whichever
 * clock runs when it is made, and Block and Poll then wait for one round against it, so callers
 * loop on passed(). Advancing the virtual clock changes a word that Block also watches, which is
 * how a test wakes its sleepers. The calendar functions pass through day counts: FILETIME counts
 * from 1601, the civil-date helpers from 1970.
 */
#include "platform/clock.h"

#include <poll.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>

#include "platform/last_error.h"

namespace platform {
namespace {

// Shared between the VirtualClock and the threads that wait on it. The two start values are
// written before the state is published and stay fixed; the rest are atomics because waiters and
// the advancing thread touch them at the same time.
struct VirtualState {
  std::atomic<std::uint64_t> milliseconds{0};
  std::uint64_t start_ticks = 0;
  std::uint64_t start_file_time = 0;
  std::atomic<std::uint32_t> changes{0};  // bumped on every advance
  // Counts waits without a time limit as well as timed ones, while timed_blocked leaves the former
  // out.
  std::atomic<int> blocked{0};
  // Threads in timed waits, and how often such a wait has ended.
  std::atomic<int> timed_blocked{0};
  // Grows after a waiter has lowered both blocked counts. AdvanceAndSettle relies on that order:
  // once it sees the wake, the counts no longer include that thread.
  std::atomic<std::uint64_t> timed_wakes{0};
};

// Stored with release and loaded with acquire, so a thread that sees the pointer also sees the
// start values behind it.
std::atomic<VirtualState*> g_virtual{nullptr};

// Virtual wall time is the start time plus the ticks elapsed since start_ticks, which need not be
// 0. With start_ticks 5000 and the clock at 5250, 250 ms have passed, so 2,500,000 units of 100 ns
// are added.
std::uint64_t wall_file_time_now() {
  if (VirtualState* v = g_virtual.load(std::memory_order_acquire))
    return v->start_file_time + (v->milliseconds.load() - v->start_ticks) * 10000;
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return kFileTimeUnixEpoch + static_cast<std::uint64_t>(ts.tv_sec) * 10000000 + static_cast<std::uint64_t>(ts.tv_nsec) / 100;
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Counts years from March, so January and February belong to the year before and a leap day
  // falls at the year's end, where it shifts no other month.
  y -= m <= 2;
  // Division truncates towards zero; taking 399 off a negative year first makes it round down, so
  // year -1 lands in era -1 and yoe stays within 0 to 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the March-based year, from 0: March 1 gives 0, January 1 gives (153 * 10 + 2) / 5 =
  // 306.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
  // For 1970-01-01 itself: era 4, doe 135080, so 584388 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days before dividing by 365. The last term matters on the final day of an
  // era: doe 146096 becomes 145999, giving year 399 rather than 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Month counted from March, the inverse of the doy formula. For doy 306 it is 1532 / 153 = 10,
  // so the day becomes 1, the month 10 - 9 = 1, and the year moves on by one.
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

bool is_leap(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, as it indexes the table; SystemTimeToFileTime checks it before
// calling.
unsigned days_in_month(unsigned year, unsigned month) {
  static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap(year) ? 29 : days[month - 1];
}

constexpr std::int64_t kDaysFrom1601To1970 = 134774;
constexpr std::uint64_t kTicksPerMillisecond = 10000;
constexpr std::uint64_t kTicksPerDay = 864000000000ull;

// Splits into whole days and the rest of the day. Anything below a millisecond is dropped, so a
// conversion there and back can lose up to 9999 units.
void file_time_to_system_time(std::uint64_t ft, SYSTEMTIME& st) {
  std::int64_t days = static_cast<std::int64_t>(ft / kTicksPerDay);
  std::uint64_t ms_of_day = (ft % kTicksPerDay) / kTicksPerMillisecond;
  std::int64_t y;
  unsigned m, d;
  civil_from_days(days - kDaysFrom1601To1970, y, m, d);
  st.wYear = static_cast<WORD>(y);
  st.wMonth = static_cast<WORD>(m);
  st.wDay = static_cast<WORD>(d);
  st.wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday
  st.wHour = static_cast<WORD>(ms_of_day / 3600000);
  st.wMinute = static_cast<WORD>(ms_of_day / 60000 % 60);
  st.wSecond = static_cast<WORD>(ms_of_day / 1000 % 60);
  st.wMilliseconds = static_cast<WORD>(ms_of_day % 1000);
}

// The time zone's offset from UTC at the given wall time, in FILETIME units.
std::int64_t local_offset_at(std::uint64_t ft) {
  // localtime_r wants seconds since 1970. The subtraction is signed because times before 1970 give
  // a negative count.
  time_t seconds = static_cast<time_t>((static_cast<std::int64_t>(ft) - static_cast<std::int64_t>(kFileTimeUnixEpoch)) / 10000000);
  tm local{};
  if (!localtime_r(&seconds, &local)) return 0;
  return static_cast<std::int64_t>(local.tm_gmtoff) * 10000000;
}

std::uint64_t to_u64(const FILETIME& ft) {
  return (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}
FILETIME from_u64(std::uint64_t v) { return FILETIME{static_cast<DWORD>(v), static_cast<DWORD>(v >> 32)}; }

}  // namespace

// Not reduced to 32 bits, so it runs on where GetTickCount wraps.
std::uint64_t ClockMilliseconds() {
  if (VirtualState* v = g_virtual.load(std::memory_order_acquire)) return v->milliseconds.load();
  return static_cast<std::uint64_t>(MonotonicNanoseconds() / 1'000'000);
}

std::uint64_t CoarseClockMilliseconds() {
  if (VirtualState* v = g_virtual.load(std::memory_order_acquire)) return v->milliseconds.load();
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000 + static_cast<std::uint64_t>(now.tv_nsec) / 1'000'000;
}

std::uint64_t ClockFileTime() { return wall_file_time_now(); }

bool VirtualClockActive() { return g_virtual.load(std::memory_order_acquire) != nullptr; }

// The returned object starts out infinite and stays so for INFINITE. The clock is chosen here
// once: installing a virtual clock later does not move a host deadline onto it. With virtual time
// at 1000 ms, a time-out of 50 gives 1,050,000,000.
WaitDeadline WaitDeadline::After(DWORD timeout_ms) {
  WaitDeadline d;
  if (timeout_ms == INFINITE) return d;
  d.infinite_ = false;
  if (VirtualState* v = g_virtual.load(std::memory_order_acquire)) {
    d.virtual_ = true;
    d.at_ns_ = static_cast<std::int64_t>((v->milliseconds.load() + timeout_ms) * 1'000'000);
  } else {
    // Widened before multiplying: 5000 ms is 5,000,000,000 ns, more than 32 bits hold.
    d.at_ns_ = MonotonicNanoseconds() + static_cast<std::int64_t>(timeout_ms) * 1'000'000;
  }
  return d;
}

bool WaitDeadline::passed() const {
  if (infinite_) return false;
  if (virtual_) {
    VirtualState* v = g_virtual.load(std::memory_order_acquire);
    // A clock removed under a wait ends the wait.
    return !v || static_cast<std::int64_t>(v->milliseconds.load() * 1'000'000) >= at_ns_;
  }
  return MonotonicNanoseconds() >= at_ns_;
}

// May return before the deadline, after a word change, a slice or a small advance, so callers test
// their condition and passed() again. The slice is measured in real time even under a virtual
// clock.
void WaitDeadline::Block(std::vector<WaitWord>& words, std::uint32_t slice_ms) const {
  std::int64_t slice_end = slice_ms ? MonotonicNanoseconds() + static_cast<std::int64_t>(slice_ms) * 1'000'000 : -1;
  VirtualState* v = g_virtual.load(std::memory_order_acquire);
  if (v && !infinite_ && virtual_) {
    // Watch the clock too: an advance changes its word. Read the word before
    // checking the time so that an advance in between is not missed.
    words.push_back(WaitWord{&v->changes, v->changes.load(), false});
    if (!passed()) {
      v->timed_blocked.fetch_add(1);
      v->blocked.fetch_add(1);
      BlockOnWords(words, slice_end);
      v->blocked.fetch_sub(1);
      v->timed_blocked.fetch_sub(1);
      v->timed_wakes.fetch_add(1);
    }
    // Takes the clock's own word off again, so the caller gets back its list as it was and can
    // pass it to the next round.
    words.pop_back();
    return;
  }
  std::int64_t until = infinite_ || virtual_ ? -1 : at_ns_;
  // The earlier of deadline and slice wins; -1 stands for no limit and must not be compared as a
  // time.
  if (slice_end >= 0 && (until < 0 || slice_end < until)) until = slice_end;
  if (v && infinite_) v->blocked.fetch_add(1);
  BlockOnWords(words, until);
  if (v && infinite_) v->blocked.fetch_sub(1);
}

// Returns no result; readiness shows in the descriptors' revents.
void WaitDeadline::Poll(pollfd* fds, unsigned count) const {
  VirtualState* v = g_virtual.load(std::memory_order_acquire);
  if (v && !infinite_ && virtual_) {
    if (!passed()) {
      v->timed_blocked.fetch_add(1);
      v->blocked.fetch_add(1);
      // One round of at most about a millisecond, after which the function returns even if nothing
      // is ready. Each round adds to timed_wakes.
      poll(fds, count, 1);
      v->blocked.fetch_sub(1);
      v->timed_blocked.fetch_sub(1);
      v->timed_wakes.fetch_add(1);
    }
    return;
  }
  timespec remaining{};
  timespec* timeout = nullptr;
  if (!infinite_ && !virtual_) {
    // A deadline already past becomes 0, a single look without waiting, since ppoll rejects a
    // negative time. 2.5 s left splits into 2 s and 500,000,000 ns.
    std::int64_t left = std::max<std::int64_t>(at_ns_ - MonotonicNanoseconds(), 0);
    remaining.tv_sec = static_cast<time_t>(left / 1'000'000'000);
    remaining.tv_nsec = static_cast<long>(left % 1'000'000'000);
    timeout = &remaining;
  }
  if (v && infinite_) v->blocked.fetch_add(1);
  // ppoll sets errno when it fails, for instance on a signal; the caller's value is kept.
  int saved_errno = errno;
  ppoll(fds, count, timeout, nullptr);
  errno = saved_errno;
  if (v && infinite_) v->blocked.fetch_sub(1);
}

VirtualClock::VirtualClock(std::uint64_t start_ticks, std::uint64_t start_file_time) {
  auto* state = new VirtualState();
  state->milliseconds = start_ticks;
  state->start_ticks = start_ticks;
  state->start_file_time = start_file_time;
  g_virtual.store(state, std::memory_order_release);
}

VirtualClock::~VirtualClock() {
  VirtualState* state = g_virtual.exchange(nullptr);
  if (!state) return;
  // Release waiters still blocked on this clock; they find it gone and end.
  state->changes.fetch_add(1);
  WakeWord(&state->changes, false);
  // Leaked on purpose: a waiter may still be reading it.
  static std::atomic<VirtualState*> retired{nullptr};
  // Holds on to the state just removed and deletes the one removed before it. A waiter must
  // therefore have left its clock before a later clock is destroyed.
  delete retired.exchange(state);
}

void VirtualClock::Advance(std::uint64_t milliseconds) {
  VirtualState* v = g_virtual.load(std::memory_order_acquire);
  // Time moves before the change word does. Block reads them in the opposite order, so a waiter
  // that has seen the new word also sees the new time.
  v->milliseconds.fetch_add(milliseconds);
  v->changes.fetch_add(1);
  WakeWord(&v->changes, false);
}

bool VirtualClock::AdvanceAndSettle(std::uint64_t milliseconds) {
  VirtualState* v = g_virtual.load(std::memory_order_acquire);
  // Both counts are taken before the advance, or wakes it causes would be missed. With 7 wakes so
  // far and 3 threads waiting, it returns once the count reaches 10; with none waiting, at once.
  const std::uint64_t wakes = v->timed_wakes.load();
  const int waiting = v->timed_blocked.load();
  Advance(milliseconds);
  for (int i = 0; i < 100000; ++i) {
    if (v->timed_wakes.load() - wakes >= static_cast<std::uint64_t>(waiting)) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(10));
  }
  return false;
}

std::uint64_t VirtualClock::TimedWakes() const {
  VirtualState* v = g_virtual.load(std::memory_order_acquire);
  return v ? v->timed_wakes.load() : 0;
}

int VirtualClock::BlockedWaiters() const {
  VirtualState* v = g_virtual.load(std::memory_order_acquire);
  return v ? v->blocked.load() : 0;
}

bool VirtualClock::WaitForBlockedWaiters(int count) const {
  for (int i = 0; i < 10000; ++i) {
    if (BlockedWaiters() >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

}  // namespace platform

using platform::from_u64;
using platform::to_u64;

// The cast keeps the low 32 bits: 4294967301 ms reads as 5.
DWORD GetTickCount() { return static_cast<DWORD>(platform::ClockMilliseconds()); }

void GetSystemTime(LPSYSTEMTIME time) {
  if (time) platform::file_time_to_system_time(platform::ClockFileTime(), *time);
}

void GetLocalTime(LPSYSTEMTIME time) {
  if (!time) return;
  std::uint64_t now = platform::ClockFileTime();
  // Shifts the UTC value by the zone's offset and then splits it as usual; one hour east of UTC
  // adds 36,000,000,000 units.
  platform::file_time_to_system_time(static_cast<std::uint64_t>(static_cast<std::int64_t>(now) + platform::local_offset_at(now)), *time);
}

void GetSystemTimeAsFileTime(LPFILETIME time) {
  if (time) *time = from_u64(platform::ClockFileTime());
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* st, LPFILETIME ft) {
  if (!st || !ft) return platform::Fail(ERROR_INVALID_PARAMETER);
  // The month test stands before the days_in_month call, which would otherwise index outside its
  // table.
  if (st->wYear < 1601 || st->wYear > 30827 || st->wMonth < 1 || st->wMonth > 12 || st->wDay < 1 ||
      st->wDay > platform::days_in_month(st->wYear, st->wMonth) || st->wHour > 23 || st->wMinute > 59 ||
      st->wSecond > 59 || st->wMilliseconds > 999)
    return platform::Fail(ERROR_INVALID_PARAMETER);
  std::int64_t days = platform::days_from_civil(st->wYear, st->wMonth, st->wDay) + platform::kDaysFrom1601To1970;
  // 01:02:03.004 gives (62 * 60 + 3) * 1000 + 4 = 3723004.
  std::uint64_t ms = ((static_cast<std::uint64_t>(st->wHour) * 60 + st->wMinute) * 60 + st->wSecond) * 1000 + st->wMilliseconds;
  *ft = from_u64(static_cast<std::uint64_t>(days) * platform::kTicksPerDay + ms * platform::kTicksPerMillisecond);
  return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* ft, LPSYSTEMTIME st) {
  if (!ft || !st) return platform::Fail(ERROR_INVALID_PARAMETER);
  std::uint64_t value = to_u64(*ft);
  if (value >> 63) return platform::Fail(ERROR_INVALID_PARAMETER);
  platform::file_time_to_system_time(value, *st);
  return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* ft, LPFILETIME local) {
  if (!ft || !local) return platform::Fail(ERROR_INVALID_PARAMETER);
  std::int64_t offset = platform::local_offset_at(platform::ClockFileTime());
  *local = from_u64(static_cast<std::uint64_t>(static_cast<std::int64_t>(to_u64(*ft)) + offset));
  return TRUE;
}

// Subtracts what FileTimeToLocalFileTime adds, so a round trip is exact as long as the zone's
// offset does not change between the two calls.
BOOL LocalFileTimeToFileTime(const FILETIME* local, LPFILETIME ft) {
  if (!local || !ft) return platform::Fail(ERROR_INVALID_PARAMETER);
  std::int64_t offset = platform::local_offset_at(platform::ClockFileTime());
  *ft = from_u64(static_cast<std::uint64_t>(static_cast<std::int64_t>(to_u64(*local)) - offset));
  return TRUE;
}

// Compares all 64 bits unsigned. Both pointers must be valid; there is no null check.
LONG CompareFileTime(const FILETIME* first, const FILETIME* second) {
  std::uint64_t a = to_u64(*first), b = to_u64(*second);
  return a < b ? -1 : (a > b ? 1 : 0);
}

void Sleep(DWORD milliseconds) {
  if (milliseconds == 0) {
    sched_yield();
    return;
  }
  auto deadline = platform::WaitDeadline::After(milliseconds);
  std::vector<platform::WaitWord> none;
  while (!deadline.passed()) deadline.Block(none);
}
