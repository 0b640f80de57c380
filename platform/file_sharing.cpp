/*
 * Keeps Windows share modes on a host file as locks on six marker bytes: one for each access an
 * open has and one for each it denies to others. TestShare checks a claim against the markers of
 * other opens, and TakeShare locks the claim's own. Both belong under one ShareGuard, or two opens
 * could each pass the test before either had marked the file.
 */
#include "platform/internal/file_sharing.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "platform/last_error.h"

namespace platform::internal {
namespace {

// The values are byte offsets from kShareMarkerBase, so processes sharing a file must agree on
// them.
enum Marker { kHasRead, kHasWrite, kHasRemove, kDeniesRead, kDeniesWrite, kDeniesRemove };
static_assert(kDeniesRemove + 1 == kShareMarkerCount);

bool held_by_others(int fd, std::int64_t offset, std::int64_t length) {
  struct flock probe = {};
  // A write lock clashes with locks of either kind, so the probe finds shared ones too; locks of
  // this same open file description do not count.
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = offset;
  probe.l_len = length;
  if (::fcntl(fd, F_OFD_GETLK, &probe) != 0) return false;
  return probe.l_type != F_UNLCK;
}

bool marker_held(int fd, Marker marker) { return held_by_others(fd, kShareMarkerBase + marker, 1); }

// Takes the markers first .. first + count - 1 with one lock.
int take_markers(int fd, int first, int count) {
  struct flock lock = {};
  // Shared, so that several opens can hold the same marker at once.
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kShareMarkerBase + first;
  lock.l_len = count;
  return ::fcntl(fd, F_OFD_SETLK, &lock) == 0 ? 0 : errno;
}

}  // namespace

ShareGuard::ShareGuard(int fd) : fd_(fd) {
  while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
  }
}

ShareGuard::~ShareGuard() { ::flock(fd_, LOCK_UN); }

DWORD TestShare(int fd, const ShareClaim& claim) {
  bool conflict = (claim.read && marker_held(fd, kDeniesRead)) || (claim.write && marker_held(fd, kDeniesWrite)) ||
                  (claim.remove && marker_held(fd, kDeniesRemove)) ||
                  (!claim.share_read && marker_held(fd, kHasRead)) ||
                  (!claim.share_write && marker_held(fd, kHasWrite)) ||
                  (!claim.share_remove && marker_held(fd, kHasRemove));
  return conflict ? ERROR_SHARING_VIOLATION : ERROR_SUCCESS;
}

DWORD TakeShare(int fd, const ShareClaim& claim) {
  const struct {
    bool wanted;
    Marker marker;
  } markers[] = {{claim.read, kHasRead},           {claim.write, kHasWrite},
                 {claim.remove, kHasRemove},       {!claim.share_read, kDeniesRead},
                 {!claim.share_write, kDeniesWrite}, {!claim.share_remove, kDeniesRemove}};
  // Neighbouring markers are taken together: a lock over several bytes answers every one-byte probe as
  // one lock per byte would.
  constexpr int kMarkers = static_cast<int>(sizeof markers / sizeof markers[0]);
  // A claim that reads and shares only reading wants markers 0, 4 and 5: one lock takes byte 0, a
  // second bytes 4 and 5.
  for (int first = 0; first < kMarkers;) {
    if (!markers[first].wanted) {
      ++first;
      continue;
    }
    int end = first + 1;
    while (end < kMarkers && markers[end].wanted && markers[end].marker == markers[end - 1].marker + 1) ++end;
    if (int error = take_markers(fd, markers[first].marker, end - first)) return ErrorFromErrno(error);
    first = end;
  }
  return ERROR_SUCCESS;
}

void ReleaseLocks(int fd) {
  struct flock all = {};
  all.l_type = F_UNLCK;
  all.l_whence = SEEK_SET;
  all.l_start = 0;
  all.l_len = 0;  // to the end of every possible offset, markers included
  ::fcntl(fd, F_OFD_SETLK, &all);
}

bool RangeLockedByOthers(int fd, std::int64_t offset, std::int64_t length) {
  // To fcntl a length of 0 means up to the last possible offset, which would take in the markers.
  if (length <= 0) return false;
  return held_by_others(fd, offset, length);
}

}  // namespace platform::internal
