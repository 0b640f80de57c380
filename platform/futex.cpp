/*
 * Puts the calling thread to sleep until one of several 32-bit words may have changed or an
 * absolute CLOCK_MONOTONIC deadline passes, and wakes the sleepers on a word. BlockOnWords chooses
 * the kernel call by the number of words. It reports no reason for returning, so callers must
 * re-check their words and the time.
 */
#include "platform/futex.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#ifndef SYS_futex_waitv
#define SYS_futex_waitv 449
#endif

namespace platform {
namespace {

constexpr std::uint32_t kFutex2SizeU32 = 0x02;
constexpr std::uint32_t kFutex2Private = 128;
constexpr std::size_t kMaxVectorWait = 128;
// Without vectored waits (kernels before 5.16) a wait on several words watches
// the first and re-checks the others this often.
constexpr std::int64_t kFallbackSliceNs = 2'000'000;

struct VectorWaiter {
  std::uint64_t val;
  std::uint64_t uaddr;
  std::uint32_t flags;
  std::uint32_t reserved;
};

std::atomic<bool> g_vector_wait_missing{false};

// Needs a non-negative time, which callers check first: 2'500'000'000 gives 2 s and 500'000'000
// ns.
timespec to_timespec(std::int64_t ns) {
  timespec ts;
  ts.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
  ts.tv_nsec = static_cast<long>(ns % 1'000'000'000);
  return ts;
}

// The bitset form takes an absolute timeout, where plain FUTEX_WAIT takes a relative one. The
// kernel sleeps only while the word still equals `expected`, so a change made just before the call
// is not missed.
void wait_one(const WaitWord& w, std::int64_t deadline_ns) {
  timespec ts;
  timespec* timeout = nullptr;
  if (deadline_ns >= 0) {
    ts = to_timespec(deadline_ns);
    timeout = &ts;
  }
  int op = FUTEX_WAIT_BITSET | (w.shared ? 0 : FUTEX_PRIVATE_FLAG);
  syscall(SYS_futex, const_cast<std::atomic<std::uint32_t>*>(w.word), op, w.expected, timeout, nullptr,
          FUTEX_BITSET_MATCH_ANY);
}

}  // namespace

std::int64_t MonotonicNanoseconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void BlockOnWords(std::span<const WaitWord> words, std::int64_t deadline_ns) {
  int saved_errno = errno;
  if (words.empty()) {
    if (deadline_ns >= 0) {
      timespec ts = to_timespec(deadline_ns);
      clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
    } else {
      pause();
    }
  } else if (words.size() == 1) {
    wait_one(words[0], deadline_ns);
  } else if (!g_vector_wait_missing.load(std::memory_order_relaxed) && words.size() <= kMaxVectorWait) {
    VectorWaiter waiters[kMaxVectorWait];
    for (std::size_t i = 0; i < words.size(); ++i) {
      waiters[i].val = words[i].expected;
      waiters[i].uaddr = reinterpret_cast<std::uint64_t>(words[i].word);
      waiters[i].flags = kFutex2SizeU32 | (words[i].shared ? 0 : kFutex2Private);
      waiters[i].reserved = 0;
    }
    timespec ts;
    timespec* timeout = nullptr;
    if (deadline_ns >= 0) {
      ts = to_timespec(deadline_ns);
      timeout = &ts;
    }
    long r = syscall(SYS_futex_waitv, waiters, static_cast<unsigned>(words.size()), 0u, timeout, CLOCK_MONOTONIC);
    // This call returns without having slept; later calls see the flag and take the sliced wait
    // below.
    if (r < 0 && errno == ENOSYS) g_vector_wait_missing.store(true, std::memory_order_relaxed);
  } else {
    // The earlier time wins: a deadline 1 ms away beats the 2 ms slice, and no deadline (negative)
    // leaves the slice.
    std::int64_t slice = MonotonicNanoseconds() + kFallbackSliceNs;
    wait_one(words[0], deadline_ns >= 0 && deadline_ns < slice ? deadline_ns : slice);
  }
  errno = saved_errno;
}

void WakeWord(const std::atomic<std::uint32_t>* word, bool shared) {
  // The private flag must match the waiter's, or the wake does not find it.
  int op = FUTEX_WAKE | (shared ? 0 : FUTEX_PRIVATE_FLAG);
  syscall(SYS_futex, const_cast<std::atomic<std::uint32_t>*>(word), op, INT_MAX, nullptr, nullptr, 0);
}

}  // namespace platform
