// Share modes between processes. Every open of a regular file holds shared
// byte-range locks (bound to its open file description) on marker bytes far
// beyond any data: one per access it has and one per sharing it refuses. An
// open fits when no other description holds a marker that contradicts it. A
// whole-file flock held for the check and the claim makes them atomic. The
// host drops all of it with the description, so a killed process leaves nothing.
#pragma once

#include <cstdint>

#include "platform/win_types.h"

namespace platform::internal {

struct ShareClaim {
  bool read = false;
  bool write = false;
  bool remove = false;
  bool share_read = true;
  bool share_write = true;
  bool share_remove = true;
  bool empty() const { return !read && !write && !remove; }
};

// The first byte offset reserved for markers; data and LockFile ranges stay below it.
constexpr std::int64_t kShareMarkerBase = std::int64_t{1} << 62;
// How many marker bytes follow the base; the bytes beyond them are free for
// other locks that must never meet a share check.
constexpr std::int64_t kShareMarkerCount = 6;

// Serialises share checks on one file across processes for its lifetime.
class ShareGuard {
 public:
  explicit ShareGuard(int fd);
  ~ShareGuard();
  ShareGuard(const ShareGuard&) = delete;
  ShareGuard& operator=(const ShareGuard&) = delete;

 private:
  int fd_;
};

// With a ShareGuard held: ERROR_SUCCESS when an open with this claim fits the
// other opens of the file, else ERROR_SHARING_VIOLATION.
DWORD TestShare(int fd, const ShareClaim& claim);
// With a ShareGuard held and TestShare passed: takes the claim's markers on fd.
DWORD TakeShare(int fd, const ShareClaim& claim);
// Drops every lock fd's description holds: its share markers and LockFile
// ranges. Closing the last descriptor drops them too, but a program being
// started holds a copy of every descriptor until it runs its image, and a
// closed file must not refuse other opens or its deletion meanwhile.
void ReleaseLocks(int fd);
// True when another open file description holds a lock on [offset, offset + length).
bool RangeLockedByOthers(int fd, std::int64_t offset, std::int64_t length);

}  // namespace platform::internal
