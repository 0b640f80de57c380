/*
 * Estimates how far a job has come and how long it still needs from counts that its owner stores
 * between calls. Init starts the clock, the pause calls collect the time to leave out, and Compute
 * reads it all. Compute also remembers what it last gave out, so that the next reading neither
 * falls back nor jumps about without cause.
 */
#include "progress/progress_clock.h"

#include <algorithm>

#include "platform/clock.h"

namespace jobkeep {

namespace {

constexpr std::int64_t kFirstEstimateAfter = 60;     // seconds elapsed
constexpr std::int64_t kFirstEstimateAbove = 120;    // seconds remaining
constexpr std::int64_t kSmallRise = 90;              // seconds
constexpr std::int64_t kSmallRisePercent = 20;

}  // namespace

std::int64_t ProgressNow() {
  return static_cast<std::int64_t>((platform::ClockFileTime() - platform::kFileTimeUnixEpoch) / 10'000'000u);
}

void CProgressClock::Init() {
  *this = CProgressClock();
  start_ = ProgressNow();
}

void CProgressClock::Restart() { start_ = ProgressNow(); }

void CProgressClock::PauseBegin() {
  // A repeated call must not move pause_start_ forward, or the pause so far would count as
  // printing time.
  if (paused_) return;
  paused_ = 1;
  pause_start_ = ProgressNow();
}

void CProgressClock::PauseEnd() {
  if (!paused_) return;
  paused_time_ += ProgressNow() - pause_start_;
  paused_ = 0;
}

DWORD CProgressClock::Compute(ProgressReading& reading) {
  const std::int64_t now = ProgressNow();
  std::int64_t elapsed = now - paused_time_ - start_;
  // A pause still running is not in paused_time_ yet. With start 0, now 100, 10 seconds of earlier
  // pauses and a pause begun at 80, elapsed is 90 - 20 = 70.
  if (paused_) elapsed -= now - pause_start_;

  std::uint64_t per_mille = 0;
  if (total_ != 0) {
    // Units inside the current one count as a fraction: 1 of 4 done with 5 of 10 inside gives
    // (1000 + 500) / 4 = 375.
    std::uint64_t reached = std::uint64_t{done_} * 1000;
    if (unit_done_ != 0 && unit_total_ != 0) reached += std::uint64_t{unit_done_} * 1000 / unit_total_;
    per_mille = std::min<std::uint64_t>(std::uint64_t{total_} * 1000, reached) / total_;
  }
  // The value may drop only after SetTotal was called since the last Compute.
  if (!(changes_ & kChangeTotal) && per_mille < last_per_mille_) per_mille = last_per_mille_;

  bool shown = false;
  std::int64_t remaining = 0;
  if (per_mille != 0) {
    // At 375 per mille after 90 seconds: 90 * 1000 / 375 - 90 = 150 seconds left.
    remaining = elapsed * 1000 / static_cast<std::int64_t>(per_mille) - elapsed;
    if (last_remaining_ < 0) {
      if (ended_) {
        if (total_ > 1 && done_ > 0 && elapsed > kFirstEstimateAfter) {
          shown = remaining > kFirstEstimateAbove;
        } else {
          // With a single unit, or none done yet, more than a third of the inner units must be
          // through before a first estimate.
          shown = unit_total_ / 3 < unit_done_ && elapsed > kFirstEstimateAfter && remaining > kFirstEstimateAbove;
        }
      }
    } else {
      shown = true;
      const std::int64_t rise = remaining - last_remaining_;
      // From 600, a rise of 110 is held back (11000 < 12000), while one of 130 is shown.
      if (rise > 0 && (rise <= kSmallRise || rise * 100 < last_remaining_ * kSmallRisePercent)) {
        remaining = last_remaining_;
      }
    }
  } else if (last_remaining_ >= 0) {
    shown = true;  // no rate to go by: keep the last estimate
    remaining = last_remaining_;
  }

  reading.units = {done_, total_};
  reading.per_mille = {static_cast<DWORD>(per_mille), 1000};
  reading.remaining = shown ? static_cast<int>(std::min<std::int64_t>(remaining, 0x7FFFFFFF)) : -1;
  last_per_mille_ = static_cast<DWORD>(per_mille);
  last_denominator_ = 1000;
  // Keeps the value shown, not the one held back, so slow rises add up until they pass the limits.
  if (shown) last_remaining_ = reading.remaining;
  changes_ = 0;
  return kProgressUnits | kProgressPerMille | (shown ? DWORD{kProgressRemaining} : DWORD{0});
}

}  // namespace jobkeep
