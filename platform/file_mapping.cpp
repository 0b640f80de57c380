#include "platform/file_mapping.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

#include "platform/last_error.h"
#include "platform/named_objects.h"
#include "platform/suspension.h"

namespace platform {
namespace {

constexpr std::uint64_t kAllocationGranularity = 0x10000;

class MappingObject : public KernelObject {
 public:
  std::unique_ptr<NamedObjectHold> hold;  // named mappings
  int memory_fd = -1;                     // unnamed mappings
  std::uint64_t size = 0;
  DWORD protect = PAGE_READWRITE;

  ~MappingObject() override {
    if (memory_fd >= 0) close(memory_fd);
  }
  const char* kind_name() const override { return "file mapping"; }

  // A descriptor of the data for one mmap, closed by the caller.
  int open_data() const {
    if (memory_fd >= 0) return fcntl(memory_fd, F_DUPFD_CLOEXEC, 0);
    return shm_open(hold->segment_name().c_str(), O_RDWR, 0);
  }
};

// What a shared host mapping shows: the same data at the same place with the
// same access. A mapping held open keeps its data's inode, so the numbers
// cannot name other data while it is kept.
struct Placement {
  dev_t device = 0;
  ino_t inode = 0;
  std::uint64_t offset = 0;
  std::size_t length = 0;
  int protection = 0;
  bool operator==(const Placement&) const = default;
};

struct View {
  std::size_t length;
  std::unique_ptr<NamedObjectHold> hold;  // keeps a named mapping alive
  bool reusable = false;                  // a small shared view, kept after unmapping
  Placement placement;
};

// Unmapping costs every thread of the process a TLB flush, so the last few
// small shared views unmapped are kept and handed back to the next view of
// the same data; views mapped at once still get addresses of their own.
constexpr std::size_t kKeptViews = 4;
constexpr std::size_t kKeptViewBytes = 1 << 20;
struct KeptView {
  void* base;
  Placement placement;
};

std::mutex g_views_lock;
std::map<std::uintptr_t, View>* g_views = nullptr;
std::deque<KeptView>* g_kept = nullptr;

DWORD create_segment(const std::string& name, std::uint64_t size) {
  int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0 && errno == EEXIST) {
    // Left by a process that died before it could remove it.
    shm_unlink(name.c_str());
    fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  }
  if (fd < 0) return ErrorFromErrno(errno);
  if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
    int error = errno;
    close(fd);
    shm_unlink(name.c_str());
    return error == EFBIG || error == EINVAL ? ERROR_NOT_ENOUGH_MEMORY : ErrorFromErrno(error);
  }
  close(fd);
  return ERROR_SUCCESS;
}

// Clears a kept segment taken back for a new mapping of its size, so that it
// reads as a fresh one: through this process's kept view of it when there is
// one, else through a new view that is kept for the mapping's first view.
DWORD clear_segment(const std::string& name, std::uint64_t size) {
  int fd = shm_open(name.c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd < 0) return ErrorFromErrno(errno);
  struct stat data;
  if (fstat(fd, &data) != 0 || static_cast<std::uint64_t>(data.st_size) != size) {
    close(fd);
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  const Placement placement{data.st_dev, data.st_ino, 0, static_cast<std::size_t>(size), PROT_READ | PROT_WRITE};
  {
    DeferSuspension defer;
    std::lock_guard guard(g_views_lock);
    for (const KeptView& kept : g_kept ? *g_kept : std::deque<KeptView>()) {
      if (kept.placement != placement) continue;
      std::memset(kept.base, 0, placement.length);
      close(fd);
      return ERROR_SUCCESS;
    }
  }
  void* base = mmap(nullptr, placement.length, placement.protection, MAP_SHARED, fd, 0);
  close(fd);
  if (base == MAP_FAILED) return ERROR_NOT_ENOUGH_MEMORY;
  std::memset(base, 0, placement.length);
  KeptView dropped{nullptr, {}};
  {
    DeferSuspension defer;
    std::lock_guard guard(g_views_lock);
    if (!g_kept) g_kept = new std::deque<KeptView>();
    g_kept->push_front({base, placement});
    if (g_kept->size() > kKeptViews) {
      dropped = g_kept->back();
      g_kept->pop_back();
    }
  }
  if (dropped.base) munmap(dropped.base, dropped.placement.length);
  return ERROR_SUCCESS;
}

}  // namespace
}  // namespace platform

using namespace platform;

HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES security, DWORD protect, DWORD maximum_size_high,
                          DWORD maximum_size_low, LPCSTR name) {
  if (file != INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  DWORD page_protection = protect & 0xFF;
  std::uint64_t size = (static_cast<std::uint64_t>(maximum_size_high) << 32) | maximum_size_low;
  if (size == 0 || (page_protection != PAGE_READONLY && page_protection != PAGE_READWRITE && page_protection != PAGE_WRITECOPY)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto mapping = std::make_shared<MappingObject>();
  mapping->protect = page_protection;
  bool existed = false;
  if (!name || !*name) {
    mapping->memory_fd = memfd_create("inkhost-mapping", MFD_CLOEXEC);
    if (mapping->memory_fd < 0 || ftruncate(mapping->memory_fd, static_cast<off_t>(size)) != 0) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    mapping->size = size;
  } else {
    DWORD error = ERROR_SUCCESS;
    mapping->hold = NamedObjectHold::Create(
        name, SyncKind::kMapping,
        [&](SyncState&, std::uint64_t& mapping_size, const std::string& segment) -> DWORD {
          if (mapping_size == size) return clear_segment(segment, size);  // a kept one taken back
          DWORD failure = create_segment(segment, size);
          if (failure == ERROR_SUCCESS) mapping_size = size;
          return failure;
        },
        existed, error, security, size);
    if (!mapping->hold) {
      SetLastError(error);
      return nullptr;
    }
    mapping->size = mapping->hold->mapping_size();
  }
  HANDLE handle = RegisterHandle(mapping);
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

HANDLE OpenFileMappingA(DWORD desired_access, BOOL, LPCSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  DWORD error = ERROR_SUCCESS;
  auto mapping = std::make_shared<MappingObject>();
  mapping->hold = NamedObjectHold::Open(name, SyncKind::kMapping, error, desired_access);
  if (!mapping->hold) {
    SetLastError(error);
    return nullptr;
  }
  mapping->size = mapping->hold->mapping_size();
  return RegisterHandle(mapping);
}

LPVOID MapViewOfFile(HANDLE handle, DWORD desired_access, DWORD offset_high, DWORD offset_low, SIZE_T bytes) {
  auto mapping = FindHandleAs<MappingObject>(handle);
  if (!mapping) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  std::uint64_t offset = (static_cast<std::uint64_t>(offset_high) << 32) | offset_low;
  if (offset % kAllocationGranularity != 0) {
    SetLastError(ERROR_MAPPED_ALIGNMENT);
    return nullptr;
  }
  if (offset >= mapping->size || bytes > mapping->size - offset) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  if (bytes == 0) bytes = static_cast<SIZE_T>(mapping->size - offset);
  int protection = PROT_READ;
  int flags = MAP_SHARED;
  if (desired_access == FILE_MAP_COPY) {
    protection |= PROT_WRITE;
    flags = MAP_PRIVATE;
  } else if (desired_access & FILE_MAP_WRITE) {
    if (mapping->protect == PAGE_READONLY) {
      SetLastError(ERROR_ACCESS_DENIED);
      return nullptr;
    }
    protection |= PROT_WRITE;
  }
  View view{bytes, mapping->hold ? mapping->hold->Duplicate() : nullptr, false, {}};
  int fd = mapping->open_data();
  if (fd < 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  struct stat data;
  view.reusable = flags == MAP_SHARED && bytes <= kKeptViewBytes && fstat(fd, &data) == 0;
  if (view.reusable) view.placement = {data.st_dev, data.st_ino, offset, bytes, protection};
  void* base = nullptr;
  if (view.reusable) {
    DeferSuspension defer;
    std::lock_guard guard(g_views_lock);
    for (auto it = g_kept ? g_kept->begin() : decltype(g_kept->begin()){}; g_kept && it != g_kept->end(); ++it) {
      if (it->placement != view.placement) continue;
      base = it->base;
      g_kept->erase(it);
      break;
    }
  }
  if (base == nullptr) base = mmap(nullptr, bytes, protection, flags, fd, static_cast<off_t>(offset));
  close(fd);
  if (base == MAP_FAILED) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  DeferSuspension defer;
  std::lock_guard guard(g_views_lock);
  if (!g_views) g_views = new std::map<std::uintptr_t, View>();
  g_views->emplace(reinterpret_cast<std::uintptr_t>(base), std::move(view));
  return base;
}

BOOL UnmapViewOfFile(LPCVOID base) {
  View view;
  {
    DeferSuspension defer;
    std::lock_guard guard(g_views_lock);
    auto it = g_views ? g_views->find(reinterpret_cast<std::uintptr_t>(base)) : decltype(g_views->end()){};
    if (!g_views || it == g_views->end()) return Fail(ERROR_INVALID_ADDRESS);
    view = std::move(it->second);
    g_views->erase(it);
    if (view.reusable) {
      if (!g_kept) g_kept = new std::deque<KeptView>();
      g_kept->push_front({const_cast<void*>(base), view.placement});
      if (g_kept->size() <= kKeptViews) return TRUE;
      base = g_kept->back().base;
      view.length = g_kept->back().placement.length;
      g_kept->pop_back();
    }
  }
  munmap(const_cast<void*>(base), view.length);
  return TRUE;  // the view's hold on a named mapping goes here, outside the lock
}

BOOL FlushViewOfFile(LPCVOID base, SIZE_T) {
  DeferSuspension defer;
  std::lock_guard guard(g_views_lock);
  if (g_views) {
    auto address = reinterpret_cast<std::uintptr_t>(base);
    auto it = g_views->upper_bound(address);
    if (it != g_views->begin() && address < std::prev(it)->first + std::prev(it)->second.length) return TRUE;
  }
  return Fail(ERROR_INVALID_ADDRESS);
}
