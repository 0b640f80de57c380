/*
 * Keeps a table of windows, threads and processes in memory that the processes of one machine root
 * share through a mapped file, so that a window handle means the same in each of them. Current
 * finds the table for the present root and has Attacher map it on first use; the methods then lock
 * it through Locked and work on its slots in place. A process shows that it lives by holding a
 * lock on one byte of the file, and whoever meets a dead process's slot clears out what it left.
 * The lower-case helpers that touch the table expect its lock to be held already.
 */
#include "platform/ui/internal/window_directory.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <strings.h>

#include "platform/machine_root.h"
#include "platform/suspension.h"
#include "platform/sync_state.h"

namespace platform::ui {
namespace {

// attach reuses a table only when this number, kVersion and the size of Table match. A change in
// what a field means needs a new kVersion, since the size may stay the same.
constexpr std::uint64_t kMagic = 0x73776f646e69776bull;
constexpr std::uint32_t kVersion = 4;
constexpr std::uint32_t kProcessCapacity = 256;
constexpr std::uint32_t kThreadCapacity = 2048;
constexpr std::uint32_t kGenerationLimit = 0x7FFF;
// Slot p's liveness byte lies at this offset plus p. A lock may cover bytes past the end of a
// file, so the file does not grow for it.
constexpr off_t kLivenessBase = off_t{1} << 40;
constexpr const char* kFileName = "windows";

// The low half of a handle is the slot number plus one, the high half the slot's generation:
// 0x00030005 is slot 4 in generation 3. A low half of 0 wraps to 0xFFFFFFFF, which the range check
// in live_entry turns away.
std::uint32_t slot_of(std::uint32_t hwnd) { return (hwnd & 0xFFFF) - 1; }
std::uint32_t generation_of(std::uint32_t hwnd) { return hwnd >> 16; }

}  // namespace

// The shared table's slots; named (not file-local) because the table type,
// declared in the header, holds them.
namespace directory_layout {

struct ProcessSlot {
  std::uint32_t used;
  std::int32_t pid;
};

struct ThreadSlot {
  std::uint32_t thread_id;  // 0: free
  std::uint32_t process;
  // Posted messages in the thread's queue or on their way to it: taken by
  // the poster before it sends, given back by the thread as it takes them out
  // (or drops them). Changed atomically, without the lock.
  std::uint32_t posts;
  std::uint32_t reserved;
};

// The generation stays when a window goes, so that Add can count on from it and old handles stop
// matching.
struct WindowSlot {
  std::uint32_t live;
  std::uint32_t generation;
  std::uint32_t process;
  std::uint32_t reserved;
  WindowEntry entry;
};

}  // namespace directory_layout
using directory_layout::ProcessSlot;
using directory_layout::ThreadSlot;
using directory_layout::WindowSlot;

struct WindowDirectory::Table {
  std::uint64_t magic;
  std::uint32_t version;
  std::uint32_t layout_size;
  pthread_mutex_t lock;
  std::uint64_t next_serial;
  std::uint32_t foreground;
  std::uint32_t used_slots;  // slots at and beyond this were never used
  std::atomic<std::uint64_t> removals;  // windows taken out, changed under the lock
  ProcessSlot processes[kProcessCapacity];
  ThreadSlot threads[kThreadCapacity];
  WindowSlot windows[kWindowCapacity];
  std::uint64_t visibility_changes;  // changes of WS_VISIBLE or of a parent, under the lock
};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "the removal count is shared between processes");

WindowDirectory::Locked::Locked(WindowDirectory& d) : directory(d) {
  // When the last holder died, the lock is ours all the same, but it must be marked consistent
  // before it is unlocked, or no one could take it again.
  if (pthread_mutex_lock(&d.table_->lock) == EOWNERDEAD) pthread_mutex_consistent(&d.table_->lock);
}
WindowDirectory::Locked::~Locked() { pthread_mutex_unlock(&directory.table_->lock); }

// Asks the system whether someone holds the liveness byte of slot p. F_OFD_GETLK takes no lock: it
// sets l_type to F_UNLCK when the byte could be locked, which means that its owner has gone.
// Without a file each process counts as alive.
bool WindowDirectory::process_alive(std::uint32_t p) const {
  if (p == self_) return true;
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = kLivenessBase + p;
  probe.l_len = 1;
  if (fd_ < 0 || fcntl(fd_, F_OFD_GETLK, &probe) != 0) return true;  // when in doubt, keep it
  return probe.l_type != F_UNLCK;
}

// Frees the windows and threads before the process slot, which then is open to a new process.
// Window slots keep their generation, so the dead process's handles do not match the next window
// there.
void WindowDirectory::reap_process(std::uint32_t p) {
  for (std::uint32_t s = 0; s < table_->used_slots; ++s) {
    WindowSlot& slot = table_->windows[s];
    if (!slot.live || slot.process != p) continue;
    if (table_->foreground == slot.entry.hwnd) table_->foreground = 0;
    slot.live = 0;
    table_->removals.fetch_add(1, std::memory_order_release);
  }
  for (auto& thread : table_->threads)
    if (thread.thread_id && thread.process == p) thread = ThreadSlot{};
  table_->processes[p] = ProcessSlot{};
}

void WindowDirectory::reap_dead_processes() {
  for (std::uint32_t p = 0; p < kProcessCapacity; ++p)
    if (table_->processes[p].used && !process_alive(p)) reap_process(p);
}

// Gives null for 0, a slot out of range, a free slot, an outdated generation or a dead owner. In
// the last case the owner is reaped, so even a lookup can change the table. The pointer leads into
// shared memory and holds only while the caller keeps the lock.
WindowEntry* WindowDirectory::live_entry(std::uint32_t hwnd) {
  std::uint32_t s = slot_of(hwnd);
  if (hwnd == 0 || s >= kWindowCapacity) return nullptr;
  WindowSlot& slot = table_->windows[s];
  if (!slot.live || slot.generation != generation_of(hwnd)) return nullptr;
  if (!process_alive(slot.process)) {
    reap_process(slot.process);
    return nullptr;
  }
  return &slot.entry;
}

namespace {

struct Attachment {
  int fd = -1;
  void* memory = nullptr;
};

// Sets up a table whose memory reads as zeros. Every windowed process of the
// root takes the lock for each window call; the system queues its waiters and
// hands it over, so a contender killed while it waits or is being woken never
// leaves another asleep on it while it is free.
void initialise(WindowDirectory::Table* table) {
  InitRobustMutex(table->lock, true);
  table->version = kVersion;
  table->layout_size = sizeof(WindowDirectory::Table);
  table->magic = kMagic;
}

}  // namespace

// Decides between three cases: join a table that a live process uses, rebuild one that none uses,
// or fall back to private memory. Each ends with this process entered in a process slot.
struct Attacher {
  // Maps the directory of a root and registers this process; a private
  // directory when the file cannot be made (windows still work in-process).
  static WindowDirectory* attach(const std::filesystem::path& root) {
    auto* directory = new WindowDirectory();
    using Table = WindowDirectory::Table;
    std::error_code ec;
    platform::MakeMachineFolder(root / "state", ec);
    const auto path = root / "state" / kFileName;
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // Locks taken through one open of a file do not conflict with each other. Holding our byte
    // through a second open lets a probe through fd see it as taken.
    int liveness_fd = fd >= 0 ? open(path.c_str(), O_RDWR | O_CLOEXEC) : -1;
    if (liveness_fd < 0 && fd >= 0) {
      close(fd);
      fd = -1;
    }
    Table* table = nullptr;
    std::vector<std::uint32_t> generations;  // of the window slots of a table no live process uses
    if (fd >= 0) {
      // Held until this process is registered. Otherwise two processes starting together could
      // both find no one alive, and one could cut the file while the other uses it.
      while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
      }
      struct stat info {};
      fstat(fd, &info);
      bool reuse = static_cast<std::size_t>(info.st_size) == sizeof(Table);
      if (reuse) {
        void* memory = mmap(nullptr, sizeof(Table), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (memory != MAP_FAILED) table = static_cast<Table*>(memory);
        // process_alive needs fd_ and self_ already. With self_ outside the slot range, no slot
        // passes for our own unprobed.
        directory->fd_ = fd;
        directory->table_ = table;
        directory->self_ = kProcessCapacity;
        bool anyone_alive = false;
        const bool valid =
            table && table->magic == kMagic && table->version == kVersion && table->layout_size == sizeof(Table);
        if (valid)
          for (std::uint32_t p = 0; p < kProcessCapacity && !anyone_alive; ++p)
            anyone_alive = table->processes[p].used && directory->process_alive(p);
        if (!anyone_alive) {
          if (valid) {
            const std::uint32_t used = std::min(table->used_slots, kWindowCapacity);
            for (std::uint32_t s = 0; s < used; ++s) generations.push_back(table->windows[s].generation);
          }
          // Unmapped before the file is cut, since touching a mapped page beyond the end of its
          // file raises SIGBUS.
          if (table) munmap(table, sizeof(Table));
          table = nullptr;
          reuse = false;
        }
      }
      if (!reuse) {
        // A file cut to nothing and grown again reads as zeros without
        // touching its pages: only the header needs setting. The slots keep
        // their generations, so that a window made now never gets the handle
        // of one whose process died: the registry, shared tables and other
        // processes may still hold that value.
        if (ftruncate(fd, 0) == 0 && ftruncate(fd, sizeof(Table)) == 0) {
          void* memory = mmap(nullptr, sizeof(Table), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
          if (memory != MAP_FAILED) {
            table = static_cast<Table*>(memory);
            initialise(table);
            for (std::uint32_t s = 0; s < generations.size(); ++s) table->windows[s].generation = generations[s];
          }
        }
      }
      directory->fd_ = fd;
      directory->table_ = table;
    }
    // Reached when the file could not be opened, sized or mapped. Closing fd also drops the flock.
    if (!table) {
      if (fd >= 0) close(fd);
      if (liveness_fd >= 0) close(liveness_fd);
      fd = -1;
      liveness_fd = -1;
      void* memory = mmap(nullptr, sizeof(Table), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
      table = static_cast<Table*>(memory);
      initialise(table);  // anonymous memory starts zeroed
      directory->fd_ = -1;
      directory->table_ = table;
    }
    directory->liveness_fd_ = liveness_fd;
    {
      WindowDirectory::Locked lock(*directory);
      directory->self_ = kProcessCapacity;
      directory->reap_dead_processes();
      std::uint32_t p = 0;
      while (p < kProcessCapacity && table->processes[p].used) ++p;
      if (p == kProcessCapacity) p = kProcessCapacity - 1;  // full: share the last slot
      table->processes[p].used = 1;
      table->processes[p].pid = getpid();
      directory->self_ = p;
      // Taken while the table's lock is still held: a process that saw the slot used but its byte
      // free would reap us. The system drops the hold once the process has ended and its
      // descriptors are closed.
      if (fd >= 0) {
        struct flock hold {};
        hold.l_type = F_WRLCK;
        hold.l_whence = SEEK_SET;
        hold.l_start = kLivenessBase + p;
        hold.l_len = 1;
        fcntl(liveness_fd, F_OFD_SETLK, &hold);
      }
    }
    if (fd >= 0) flock(fd, LOCK_UN);
    return directory;
  }
};

// Tries the cheapest way first. The thread's last directory serves while the root's generation
// stands still; if that moved but the path is the same, only the number is refreshed. Otherwise
// the map is searched, and a root not yet in it is attached.
WindowDirectory& WindowDirectory::Current() {
  static std::mutex lock;
  static auto* directories = new std::map<std::string, WindowDirectory*>();  // never freed: shared robust locks
  static thread_local WindowDirectory* last = nullptr;  // trivially destructible: used while threads end
  static thread_local std::uint64_t last_generation = 0;
  // Read before the path: if the root changes in between, the older number is remembered and the
  // next call checks again.
  std::uint64_t generation = MachineRootGeneration();
  if (last && last_generation == generation) return *last;
  std::string key = MachineRoot().string();
  if (last && last->root_key_ == key) {
    last_generation = generation;
    return *last;
  }
  // Held while attaching too, so that two threads cannot register the same root twice.
  std::lock_guard guard(lock);
  WindowDirectory*& directory = (*directories)[key];
  if (!directory) {
    directory = Attacher::attach(MachineRoot());
    directory->root_key_ = key;
  }
  last = directory;
  last_generation = generation;
  return *directory;
}

// Writes the new handle, serial and z into the caller's entry as well as the table. Dead processes
// are probed for only when no slot is free; false means that the table is full even after that.
bool WindowDirectory::Add(WindowEntry& entry) {
  Locked lock(*this);
  std::uint32_t s = 0;
  while (s < kWindowCapacity && table_->windows[s].live) ++s;
  if (s == kWindowCapacity) {
    reap_dead_processes();
    s = 0;
    while (s < kWindowCapacity && table_->windows[s].live) ++s;
    if (s == kWindowCapacity) return false;
  }
  WindowSlot& slot = table_->windows[s];
  // Runs from 1 to 0x7FFF and then starts at 1 again: 2 becomes 3, and 0x7FFF % 0x7FFF is 0, which
  // becomes 1. Generation 3 in slot 4 gives handle 0x00030005.
  slot.generation = slot.generation % kGenerationLimit + 1;
  slot.process = self_;
  entry.hwnd = (slot.generation << 16) | (s + 1);
  entry.serial = ++table_->next_serial;
  // The higher z is on top, so a new window starts above those placed before it.
  entry.z = entry.serial;
  entry.class_name[kClassNameCapacity - 1] = 0;
  entry.title[kTitleCapacity - 1] = 0;
  slot.entry = entry;
  slot.live = 1;
  if (s >= table_->used_slots) table_->used_slots = s + 1;
  return true;
}

void WindowDirectory::Remove(std::uint32_t hwnd) {
  Locked lock(*this);
  if (WindowEntry* entry = live_entry(hwnd)) {
    if (table_->foreground == hwnd) table_->foreground = 0;
    table_->windows[slot_of(entry->hwnd)].live = 0;
    table_->removals.fetch_add(1, std::memory_order_release);
  }
}

// Needs no lock: the load pairs with the release in Remove and reap_process. Two equal readings
// mean that no removal was counted between them.
std::uint64_t WindowDirectory::Removals() const { return table_->removals.load(std::memory_order_acquire); }

bool WindowDirectory::Read(std::uint32_t hwnd, WindowEntry& out, std::uint32_t* process_slot) {
  Locked lock(*this);
  WindowEntry* entry = live_entry(hwnd);
  if (!entry) return false;
  out = *entry;
  if (process_slot) *process_slot = table_->windows[slot_of(hwnd)].process;
  return true;
}

// Climbs through the parents and stops at the first window that is gone or lacks WS_VISIBLE.
// Handle 0 gives false, because it is looked up before the end of the chain is tested.
bool WindowDirectory::visible_with_ancestors(std::uint32_t hwnd) {
  do {
    const WindowEntry* entry = live_entry(hwnd);
    if (!entry || !(entry->style & WS_VISIBLE)) return false;
    hwnd = entry->parent;
  } while (hwnd);
  return true;
}

bool WindowDirectory::VisibleWithAncestors(std::uint32_t hwnd) {
  Locked lock(*this);
  return visible_with_ancestors(hwnd);
}

// A plain increment on shared memory, so the caller must hold the lock. FirstVisibleWithAncestors
// relies on this count.
void WindowDirectory::count_visibility_change() { ++table_->visibility_changes; }

// Returns 0 when no window of the list qualifies. hidden_front keeps the front of the list that
// was found hidden, so that the next call need not climb from those windows again.
std::uint32_t WindowDirectory::FirstVisibleWithAncestors(const std::vector<std::uint32_t>& windows,
                                                         HiddenFront& hidden_front) {
  Locked lock(*this);
  // Windows are taken out of the directory without a count of visibility
  // changes, but a window that is gone was hidden and stays so.
  std::size_t known_hidden = 0;
  // The remembered front holds only for the same directory and an unchanged count. With 11 and 12
  // remembered, the list 11, 12, 13 is examined from 13 on, and 11, 20, 13 from 20 on.
  if (hidden_front.directory == this && hidden_front.visibility_changes == table_->visibility_changes)
    known_hidden = static_cast<std::size_t>(
        std::mismatch(windows.begin(), windows.end(), hidden_front.windows.begin(), hidden_front.windows.end()).first -
        windows.begin());
  std::size_t at = known_hidden;
  while (at < windows.size() && !visible_with_ancestors(windows[at])) ++at;
  hidden_front.directory = this;
  hidden_front.visibility_changes = table_->visibility_changes;
  hidden_front.windows.assign(windows.begin(), windows.begin() + static_cast<std::ptrdiff_t>(at));
  return at < windows.size() ? windows[at] : 0;
}

// Makes the checks of live_entry except for the owner's life, so it costs no probe and reaps
// nothing. The entry may belong to a process that has died; process_slot tells which.
bool WindowDirectory::ReadWithoutLivenessProbe(std::uint32_t hwnd, WindowEntry& out, std::uint32_t& process_slot) {
  Locked lock(*this);
  std::uint32_t s = slot_of(hwnd);
  if (hwnd == 0 || s >= kWindowCapacity) return false;
  const WindowSlot& slot = table_->windows[s];
  if (!slot.live || slot.generation != generation_of(hwnd)) return false;
  out = slot.entry;
  process_slot = slot.process;
  return true;
}

// A null class_name or title matches anything, and names compare without regard to case. When
// `after` is gone there is no place to continue from, and the result is 0.
std::uint32_t WindowDirectory::FindTopLevel(const char* class_name, const char* title, std::uint32_t parent,
                                            std::uint32_t after) {
  Locked lock(*this);
  // Windows are searched in creation order, so that `after` continues a search.
  std::uint64_t after_serial = 0;
  if (after) {
    WindowEntry* from = live_entry(after);
    if (!from) return 0;
    after_serial = from->serial;
  }
  // Each round picks the match with the lowest serial above after_serial: of 3, 7 and 9 with
  // after_serial 3, that is 7. Only the winner's process is probed, which saves a system call for
  // each other match.
  for (;;) {
    WindowSlot* best = nullptr;
    for (std::uint32_t s = 0; s < table_->used_slots; ++s) {
      WindowSlot& slot = table_->windows[s];
      if (!slot.live || slot.entry.serial <= after_serial || slot.entry.parent != parent) continue;
      if (best && slot.entry.serial >= best->entry.serial) continue;
      if (class_name && strcasecmp(slot.entry.class_name, class_name) != 0) continue;
      if (title && strcasecmp(slot.entry.title, title) != 0) continue;
      best = &slot;
    }
    if (!best) return 0;
    if (process_alive(best->process)) return best->entry.hwnd;
    reap_process(best->process);  // then look again without the dead process's windows
  }
}

std::vector<WindowEntry> WindowDirectory::Snapshot() {
  std::vector<WindowEntry> result;
  {
    Locked lock(*this);
    reap_dead_processes();
    for (std::uint32_t s = 0; s < table_->used_slots; ++s)
      if (table_->windows[s].live) result.push_back(table_->windows[s].entry);
  }
  std::sort(result.begin(), result.end(), [](const WindowEntry& a, const WindowEntry& b) { return a.serial < b.serial; });
  return result;
}

// keep runs with the lock held, while other processes wait for it, so it should be quick. The
// handles come back in creation order, because the pairs sort by serial first.
std::vector<std::uint32_t> WindowDirectory::Collect(const std::function<bool(const WindowEntry&)>& keep) {
  // Filtered under the lock without copying entries: dialogs ask for their
  // children many times while they are made, moved and destroyed. Liveness is
  // probed once for each process that owns a matching window.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> found;
  {
    Locked lock(*this);
    enum : std::uint8_t { kUnknown, kAlive, kDead };
    std::uint8_t state[kProcessCapacity + 1] = {};
    for (std::uint32_t s = 0; s < table_->used_slots; ++s) {
      const WindowSlot& slot = table_->windows[s];
      if (!slot.live || !keep(slot.entry)) continue;
      const std::uint32_t p = slot.process;
      std::uint8_t& known = state[p < kProcessCapacity ? p : kProcessCapacity];
      // The first matching window of a process settles its state, so nothing of a dead process is
      // in found when it is reaped.
      if (known == kUnknown) {
        known = process_alive(p) ? kAlive : kDead;
        if (known == kDead) reap_process(p);
      }
      if (known == kAlive) found.emplace_back(slot.entry.serial, slot.entry.hwnd);
    }
  }
  std::sort(found.begin(), found.end());
  std::vector<std::uint32_t> result;
  result.reserve(found.size());
  for (const auto& [serial, hwnd] : found) result.push_back(hwnd);
  return result;
}

std::vector<std::uint32_t> WindowDirectory::ThreadWindows(std::uint32_t thread_id) {
  return Collect([&](const WindowEntry& e) { return e.thread_id == thread_id; });
}
// The links come in slot order, not in creation order; each carries its serial for a caller that
// needs to sort.
std::vector<WindowDirectory::ChildLink> WindowDirectory::ChildLinks() {
  // As Collect: liveness is probed once for each process that owns a child.
  std::vector<ChildLink> links;
  Locked lock(*this);
  enum : std::uint8_t { kUnknown, kAlive, kDead };
  std::uint8_t state[kProcessCapacity + 1] = {};
  for (std::uint32_t s = 0; s < table_->used_slots; ++s) {
    const WindowSlot& slot = table_->windows[s];
    if (!slot.live || slot.entry.parent == 0) continue;
    const std::uint32_t p = slot.process;
    std::uint8_t& known = state[p < kProcessCapacity ? p : kProcessCapacity];
    if (known == kUnknown) {
      known = process_alive(p) ? kAlive : kDead;
      if (known == kDead) reap_process(p);
    }
    if (known == kAlive) links.push_back(ChildLink{slot.entry.parent, slot.entry.serial, slot.entry.hwnd, slot.entry.pid});
  }
  return links;
}

std::vector<std::uint32_t> WindowDirectory::Children(std::uint32_t parent) {
  return Collect([&](const WindowEntry& e) { return e.parent == parent; });
}
std::vector<std::uint32_t> WindowDirectory::OwnedWindows(std::uint32_t owner) {
  return Collect([&](const WindowEntry& e) { return e.owner == owner && e.parent == 0; });
}

// Returns the thread's counter of posts inside the shared table, or null when the table is full.
// The pointer is used after the lock is released, hence the atomic changes in TakePostRoom and
// GivePostRoomBack.
std::uint32_t* WindowDirectory::RegisterThread(std::uint32_t thread_id) {
  Locked lock(*this);
  ThreadSlot* free_slot = nullptr;
  for (auto& thread : table_->threads) {
    if (thread.thread_id == thread_id) {
      thread = ThreadSlot{thread_id, self_, 0, 0};  // a reused id of a process that died
      return &thread.posts;
    }
    if (!thread.thread_id && !free_slot) free_slot = &thread;
  }
  if (!free_slot) {
    reap_dead_processes();
    for (auto& thread : table_->threads)
      if (!thread.thread_id) {
        free_slot = &thread;
        break;
      }
  }
  if (!free_slot) return nullptr;
  *free_slot = ThreadSlot{thread_id, self_, 0, 0};
  return &free_slot->posts;
}

// A failed exchange loads the present count into seen, which is tested again: with limit 10 and a
// count of 9, one of two posters gets 10, and the other then sees 10 and is refused. Adding first
// and testing afterwards could pass the limit.
bool WindowDirectory::TakePostRoom(std::uint32_t& count, std::uint32_t limit) {
  std::atomic_ref<std::uint32_t> posts(count);
  std::uint32_t seen = posts.load();
  do {
    if (seen >= limit) return false;
  } while (!posts.compare_exchange_weak(seen, seen + 1));
  return true;
}

// Stops at 0 instead of wrapping: 3 given back from a count of 2 leaves 0. RegisterThread may have
// reset the count in the meantime.
void WindowDirectory::GivePostRoomBack(std::uint32_t& count, std::uint32_t taken) {
  std::atomic_ref<std::uint32_t> posts(count);
  std::uint32_t seen = posts.load();
  while (!posts.compare_exchange_weak(seen, seen > taken ? seen - taken : 0)) {
  }
}

WindowDirectory::PostRoom WindowDirectory::ReservePost(std::uint32_t thread_id, std::uint32_t limit) {
  Locked lock(*this);
  // Free slots carry id 0, so a search for it would find one of them.
  if (thread_id == 0) return PostRoom{};
  for (std::uint32_t t = 0; t < kThreadCapacity; ++t) {
    ThreadSlot& thread = table_->threads[t];
    if (thread.thread_id != thread_id) continue;
    PostRoom room;
    room.full = !TakePostRoom(thread.posts, limit);
    if (!room.full) room.slot = t;
    return room;
  }
  return PostRoom{};  // not counted: a thread the table had no room for
}

// Gives back what ReservePost took. The slot may have been freed or passed to another thread
// since, so the id is compared before the count is lowered.
void WindowDirectory::CancelPost(std::uint32_t thread_id, const PostRoom& room) {
  if (room.slot == PostRoom::kUncounted) return;
  Locked lock(*this);
  ThreadSlot& thread = table_->threads[room.slot];
  if (thread.thread_id == thread_id) GivePostRoomBack(thread.posts, 1);
}

// The process is compared too, so that a slot another process registered under the same id stays.
void WindowDirectory::UnregisterThread(std::uint32_t thread_id) {
  Locked lock(*this);
  for (auto& thread : table_->threads)
    if (thread.thread_id == thread_id && thread.process == self_) thread = ThreadSlot{};
}

std::int32_t WindowDirectory::ThreadProcess(std::uint32_t thread_id) {
  Locked lock(*this);
  if (thread_id == 0) return 0;
  for (auto& thread : table_->threads) {
    if (thread.thread_id != thread_id) continue;
    std::uint32_t p = thread.process;
    if (!process_alive(p)) {
      reap_process(p);
      return 0;
    }
    return table_->processes[p].pid;
  }
  return 0;
}

// Shares its counter with Add, so the number is higher than any handed out before; SetWindowPos
// uses that to raise a window.
std::uint64_t WindowDirectory::NextSerial() {
  Locked lock(*this);
  return ++table_->next_serial;
}

// SetForeground stores its handle unchecked, so each reading checks whether the window still
// lives.
std::uint32_t WindowDirectory::Foreground() {
  Locked lock(*this);
  std::uint32_t hwnd = table_->foreground;
  return hwnd && live_entry(hwnd) ? hwnd : 0;
}

void WindowDirectory::SetForeground(std::uint32_t hwnd) {
  Locked lock(*this);
  table_->foreground = hwnd;
}

}  // namespace platform::ui
