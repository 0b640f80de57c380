// The process clock: tick count, wall time, file-time conversions and Sleep.
// Every timed wait of the layer runs on this clock, so a test can install a
// VirtualClock and drive time-outs by advancing it, without real sleeping.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/futex.h"
#include "platform/records.h"

struct pollfd;

// Milliseconds since an arbitrary start, wrapping at 2^32.
DWORD GetTickCount();
void GetSystemTime(LPSYSTEMTIME time);  // UTC
void GetLocalTime(LPSYSTEMTIME time);   // the host's time zone
void GetSystemTimeAsFileTime(LPFILETIME time);
// FALSE with ERROR_INVALID_PARAMETER for a field out of range (wDayOfWeek is ignored).
BOOL SystemTimeToFileTime(const SYSTEMTIME* system_time, LPFILETIME file_time);
// FALSE with ERROR_INVALID_PARAMETER for a time at or beyond 2^63.
BOOL FileTimeToSystemTime(const FILETIME* file_time, LPSYSTEMTIME system_time);
// Both use the time zone's offset of the present moment, as the originals do.
BOOL FileTimeToLocalFileTime(const FILETIME* file_time, LPFILETIME local_file_time);
BOOL LocalFileTimeToFileTime(const FILETIME* local_file_time, LPFILETIME file_time);
// -1, 0 or 1.
LONG CompareFileTime(const FILETIME* first, const FILETIME* second);
// Sleep(0) gives up the rest of the time slice; INFINITE never returns.
void Sleep(DWORD milliseconds);

namespace platform {

// 100-ns intervals between 1601-01-01 and 1970-01-01.
constexpr std::uint64_t kFileTimeUnixEpoch = 116444736000000000ull;

// Milliseconds on the process clock (64 bits; GetTickCount is the low half).
std::uint64_t ClockMilliseconds();
// The same clock as the host last stored it (behind by at most a few ms), at
// a fraction of the cost of a read to the nanosecond; the virtual clock when
// one runs. For times that are only compared with each other in ms.
std::uint64_t CoarseClockMilliseconds();
// Wall time on the process clock, in FILETIME units (UTC).
std::uint64_t ClockFileTime();
// True while a VirtualClock replaces the host clock.
bool VirtualClockActive();

// The moment a timed wait gives up, on the process clock.
class WaitDeadline {
 public:
  // INFINITE never passes; 0 has passed already.
  static WaitDeadline After(DWORD timeout_ms);
  bool infinite() const { return infinite_; }
  bool passed() const;
  // The deadline in CLOCK_MONOTONIC nanoseconds (finite deadlines on the host clock).
  std::int64_t monotonic_ns() const { return at_ns_; }
  // Blocks on the words until one changes, the deadline passes, or slice_ms
  // (0: no slice) elapses. On a virtual clock, advancing the clock wakes it.
  void Block(std::vector<WaitWord>& words, std::uint32_t slice_ms = 0) const;
  // Polls the descriptors until one is ready or the deadline passes. An
  // advance of a virtual clock cannot reach a poll: under one, a finite wait
  // looks at the clock again after each millisecond of real time.
  void Poll(pollfd* fds, unsigned count) const;

 private:
  bool infinite_ = true;
  bool virtual_ = false;
  std::int64_t at_ns_ = 0;  // CLOCK_MONOTONIC, or virtual milliseconds × 10^6
};

// Replaces the process clock for its lifetime (tests). Only one at a time.
class VirtualClock {
 public:
  // Ticks start at start_ticks (a value near 2^32 tests the wrap); wall time at
  // start_file_time (default 2000-01-01 00:00:00 UTC).
  explicit VirtualClock(std::uint64_t start_ticks = 0, std::uint64_t start_file_time = 125911584000000000ull);
  ~VirtualClock();
  VirtualClock(const VirtualClock&) = delete;
  VirtualClock& operator=(const VirtualClock&) = delete;

  // Moves time forward and wakes every wait and Sleep whose time has come.
  void Advance(std::uint64_t milliseconds);
  // Advances, then waits (really, up to about 1 s) until every thread that was
  // in a timed wait has left it, so that a count of blocked waiters taken next
  // is not that of threads already woken but not yet run. False on time-out.
  bool AdvanceAndSettle(std::uint64_t milliseconds);
  // How often a timed wait on this clock has ended. A count that moves while
  // time stands still shows a thread at work that polls in timed waits.
  std::uint64_t TimedWakes() const;
  // Number of threads blocked in timed waits or Sleep on this clock, so a test
  // can advance time only once its waiters are in place.
  int BlockedWaiters() const;
  // Waits (really, up to 10 s) until at least count threads block on this clock.
  bool WaitForBlockedWaiters(int count) const;
};

}  // namespace platform
