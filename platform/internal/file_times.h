// Host file times as FILETIME (100-nanosecond ticks since 1601-01-01 UTC).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <ctime>

#include "platform/records.h"

namespace platform::internal {

constexpr std::uint64_t kTicksFrom1601To1970 = 116444736000000000ull;

inline FILETIME FileTimeFromTimespec(const timespec& time) {
  std::int64_t ticks = static_cast<std::int64_t>(kTicksFrom1601To1970) + static_cast<std::int64_t>(time.tv_sec) * 10000000 +
                       time.tv_nsec / 100;
  if (ticks < 0) ticks = 0;
  auto value = static_cast<std::uint64_t>(ticks);
  return FILETIME{static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
}

// Creation time: the birth time where the host keeps one, else the earliest of the others.
inline timespec CreationTime(const struct stat& st) {
  timespec earliest = st.st_mtim;
  if (st.st_ctim.tv_sec < earliest.tv_sec) earliest = st.st_ctim;
  return earliest;
}

}  // namespace platform::internal
