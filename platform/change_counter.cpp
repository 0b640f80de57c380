#include "platform/internal/change_counter.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

namespace platform::internal {

ChangeCounter::ChangeCounter(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  struct stat info {};
  void* map = MAP_FAILED;
  // Growing the file is harmless when another process does it at the same time.
  // Its block is taken now: a page first touched through the mapping on a full
  // disk would stop the process with SIGBUS instead of failing here.
  if (fstat(fd, &info) == 0 && posix_fallocate(fd, 0, 8) == 0)
    map = mmap(nullptr, 8, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  if (map != MAP_FAILED) counter_ = static_cast<std::uint64_t*>(map);
}

ChangeCounter::~ChangeCounter() {
  if (counter_) munmap(counter_, 8);
}

std::uint64_t ChangeCounter::Current() const {
  if (!counter_) return 1;
  return std::atomic_ref<std::uint64_t>(*counter_).load();
}

std::uint64_t ChangeCounter::BeginWrite() {
  if (!counter_) return 1;
  std::atomic_ref<std::uint64_t> counter(*counter_);
  std::uint64_t value = counter.load();
  std::uint64_t next;
  do next = value + 1 + (value & 1);  // odd: past one a killed writer left too
  while (!counter.compare_exchange_weak(value, next));
  mark_ = next;
  return value;
}

std::uint64_t ChangeCounter::EndWrite() {
  if (!counter_) return 1;
  std::atomic_ref<std::uint64_t> counter(*counter_);
  std::uint64_t value = counter.load();
  std::uint64_t next;
  do next = value == mark_ ? value + 1 : value + 2;  // another writer began since ours: keep its parity
  while (!counter.compare_exchange_weak(value, next));
  mark_ = next;
  return next;
}

}  // namespace platform::internal
