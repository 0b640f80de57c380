#include "platform/named_objects.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/internal/object_table.h"
#include "platform/machine_root.h"
#include "platform/security/object_security.h"
#include "platform/suspension.h"

namespace platform {
using namespace object_table;

class ObjectNamespace {
 public:
  std::string root_key;
  std::string token;
  std::uint32_t index = 0;
  int fd = -1;
  // A second description of the table's file, never mapped, that carries this
  // process's liveness lock: a lock on the mapped description would last as
  // long as the mapping, which another process (one reading this one's
  // memory) can keep for a while after this one was killed and reaped.
  int liveness_fd = -1;
  Table* table = nullptr;
  std::uint32_t self = 0;
  std::mutex local_lock;  // guards local_refs; taken after the table lock
  std::unordered_map<std::uint32_t, int> local_refs;
  // The mappings this process keeps, oldest first, as slot and generation;
  // guarded by the table lock. An entry whose slot was since taken back or
  // destroyed no longer matches its slot and is skipped.
  std::deque<std::pair<std::uint32_t, std::uint32_t>> kept;

  bool process_alive(std::uint32_t p) const {
    if (p == self) return true;
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = kLivenessBase + p;
    probe.l_len = 1;
    if (fcntl(fd, F_OFD_GETLK, &probe) != 0) return true;  // when in doubt, keep it
    return probe.l_type != F_UNLCK;
  }

  std::string segment_name(std::uint32_t slot) const {
    return "/inkhost-" + token + "-" + std::to_string(slot) + "-" + std::to_string(table->objects[slot].generation);
  }

  void destroy_object(std::uint32_t slot) {
    ObjectEntry& entry = table->objects[slot];
    if (entry.kind == SyncKind::kMapping) shm_unlink(segment_name(slot).c_str());
    entry.name_length = 0;
    entry.name[0] = 0;
    // A kept mapping's state was retired when it was kept.
    if (entry.status == kSlotKept) entry.status = kSlotFree;
    else entry.status = RetireSyncState(entry.state) ? kSlotFree : kSlotRetired;
  }

  bool keeps(std::uint32_t slot, std::uint32_t generation) const {
    const ObjectEntry& entry = table->objects[slot];
    return entry.status == kSlotKept && entry.kept_by == self && entry.generation == generation;
  }

  // With the table locked: the last holder of the object is gone. A small
  // mapping released by this process is kept for a create of the same name
  // and size; the oldest kept beyond the process's share is destroyed.
  void release_object(std::uint32_t slot);

  // With the table locked: destroys every mapping this process keeps.
  void destroy_kept() {
    for (auto [slot, generation] : kept)
      if (keeps(slot, generation)) destroy_object(slot);
    kept.clear();
  }

  static bool no_holders(const ObjectEntry& entry) {
    for (auto word : entry.holders)
      if (word) return false;
    return true;
  }

  // With the table locked, taken from a process that died holding it: outside
  // the lock every live object has a holder, so a live one without any was
  // left half made or half released by the dead process, and is destroyed.
  void destroy_unheld_objects() {
    for (std::uint32_t slot = 0; slot < used_slots(); ++slot) {
      const ObjectEntry& entry = table->objects[slot];
      if (entry.status == kSlotLive && no_holders(entry)) destroy_object(slot);
    }
  }

  // With the table locked: takes dead processes out of every holder set.
  void reap_dead_processes() {
    for (std::uint32_t p = 0; p < kProcessCapacity; ++p) {
      ProcessEntry& process = table->processes[p];
      if (!process.used || process_alive(p)) continue;
      for (std::uint32_t slot = 0; slot < used_slots(); ++slot) {
        ObjectEntry& entry = table->objects[slot];
        if (entry.status == kSlotKept && entry.kept_by == p) destroy_object(slot);
        if (entry.status != kSlotLive) continue;
        std::uint64_t bit = std::uint64_t{1} << (p % 64);
        if (!(entry.holders[p / 64] & bit)) continue;
        entry.holders[p / 64] &= ~bit;
        if (no_holders(entry)) destroy_object(slot);
      }
      process.used = 0;
      process.pid = 0;
    }
  }

  // The live object of this name, or -1; `kept_slot`, when given, receives
  // the kept mapping of this name (or -1) when there is no live one.
  int find(const char* name, std::size_t length, int* kept_slot = nullptr) const {
    if (kept_slot) *kept_slot = -1;
    for (std::uint32_t slot = 0; slot < used_slots(); ++slot) {
      const ObjectEntry& entry = table->objects[slot];
      if (entry.name_length != length || (entry.status != kSlotLive && entry.status != kSlotKept) ||
          std::memcmp(entry.name, name, length) != 0)
        continue;
      if (entry.status == kSlotLive) {
        if (kept_slot) *kept_slot = -1;
        return static_cast<int>(slot);
      }
      if (kept_slot) *kept_slot = static_cast<int>(slot);
    }
    return -1;
  }

  // With the table locked: the slots ever taken, which are all that a scan
  // for a name or a holder needs to look at.
  std::uint32_t used_slots() const { return std::min(table->header.used_slots, kObjectCapacity); }

  int allocate() {
    for (std::uint32_t slot = 0; slot < kObjectCapacity; ++slot)
      if (table->objects[slot].status == kSlotFree) {
        table->header.used_slots = std::max(table->header.used_slots, slot + 1);
        return static_cast<int>(slot);
      }
    // A retired mutex becomes free once no live thread owns it any more.
    for (std::uint32_t slot = 0; slot < used_slots(); ++slot) {
      ObjectEntry& entry = table->objects[slot];
      if (entry.status == kSlotRetired && RetireSyncState(entry.state)) {
        entry.status = kSlotFree;
        return static_cast<int>(slot);
      }
    }
    // A full table gives up a kept mapping.
    for (std::uint32_t slot = 0; slot < used_slots(); ++slot) {
      if (table->objects[slot].status != kSlotKept) continue;
      destroy_object(slot);
      return static_cast<int>(slot);
    }
    return -1;
  }

  // With the table locked.
  void add_local_ref(std::uint32_t slot) {
    std::lock_guard guard(local_lock);
    if (++local_refs[slot] == 1) table->objects[slot].holders[self / 64] |= std::uint64_t{1} << (self % 64);
  }

  void release_local_ref(std::uint32_t slot);
};

namespace {

class TableLock {
 public:
  explicit TableLock(ObjectNamespace* space) : table_(space->table) {
    if (pthread_mutex_lock(&table_->header.table_lock) == EOWNERDEAD) {
      pthread_mutex_consistent(&table_->header.table_lock);
      space->destroy_unheld_objects();
    }
  }
  ~TableLock() { pthread_mutex_unlock(&table_->header.table_lock); }

 private:
  DeferSuspension defer_;
  Table* table_;
};

std::mutex g_spaces_lock;
std::vector<ObjectNamespace*>* g_spaces = nullptr;  // never freed: threads may own mutexes in them

// The table's file has just been cut to nothing and grown again, so every byte
// already reads as zero: writing zeros over it would only make the system
// allocate all of its pages, and write them out, at every fresh start.
void initialise_table(Table* table) {
  InitRobustMutex(table->header.table_lock, true);
  table->header.version = kVersion;
  table->header.layout_size = sizeof(Table);
  table->header.magic = kMagic;
}

// Maps the table of a machine root and registers this process in it.
ObjectNamespace* attach(const std::filesystem::path& root, DWORD& error) {
  std::error_code ec;
  auto folder = root / "state";
  MakeMachineFolder(folder, ec);
  auto path = folder / kTableFileName;
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = ERROR_PATH_NOT_FOUND;
    return nullptr;
  }
  auto space = std::make_unique<ObjectNamespace>();
  space->fd = fd;
  space->liveness_fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (space->liveness_fd < 0) {
    close(fd);
    error = ERROR_PATH_NOT_FOUND;
    return nullptr;
  }
  space->token = MachineRootToken();
  while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  struct stat info {};
  fstat(fd, &info);
  Table* table = nullptr;
  bool fresh = static_cast<std::size_t>(info.st_size) != sizeof(Table);
  if (!fresh) {
    void* memory = mmap(nullptr, sizeof(Table), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
      flock(fd, LOCK_UN);
      close(fd);
      close(space->liveness_fd);
      error = ERROR_NOT_ENOUGH_MEMORY;
      return nullptr;
    }
    table = static_cast<Table*>(memory);
    space->table = table;
    if (table->header.magic != kMagic || table->header.version != kVersion || table->header.layout_size != sizeof(Table)) {
      fresh = true;
    } else {
      bool anyone_alive = false;
      for (std::uint32_t p = 0; p < kProcessCapacity && !anyone_alive; ++p)
        anyone_alive = table->processes[p].used && space->process_alive(p);
      if (!anyone_alive) {
        // Left over from processes that are all gone: drop their mapping data too.
        for (std::uint32_t slot = 0; slot < kObjectCapacity; ++slot)
          if ((table->objects[slot].status == kSlotLive || table->objects[slot].status == kSlotKept) &&
              table->objects[slot].kind == SyncKind::kMapping)
            shm_unlink(space->segment_name(slot).c_str());
        fresh = true;
      }
    }
  }
  if (fresh) {
    if (table) munmap(table, sizeof(Table));
    if (ftruncate(fd, 0) != 0 || ftruncate(fd, sizeof(Table)) != 0) {
      flock(fd, LOCK_UN);
      close(fd);
      close(space->liveness_fd);
      error = ERROR_DISK_FULL;
      return nullptr;
    }
    void* memory = mmap(nullptr, sizeof(Table), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
      flock(fd, LOCK_UN);
      close(fd);
      close(space->liveness_fd);
      error = ERROR_NOT_ENOUGH_MEMORY;
      return nullptr;
    }
    table = static_cast<Table*>(memory);
    space->table = table;
    initialise_table(table);
  }
  bool registered = false;
  {
    TableLock lock(space.get());
    space->self = kProcessCapacity;  // not yet registered: every slot is probed
    space->reap_dead_processes();
    for (std::uint32_t p = 0; p < kProcessCapacity && !registered; ++p) {
      if (table->processes[p].used) continue;
      struct flock mark {};
      mark.l_type = F_WRLCK;
      mark.l_whence = SEEK_SET;
      mark.l_start = kLivenessBase + p;
      mark.l_len = 1;
      if (fcntl(space->liveness_fd, F_OFD_SETLK, &mark) != 0) continue;
      table->processes[p].used = 1;
      table->processes[p].pid = getpid();
      space->self = p;
      registered = true;
    }
  }
  flock(fd, LOCK_UN);
  if (!registered) {
    close(space->liveness_fd);
    error = ERROR_NOT_ENOUGH_MEMORY;
    return nullptr;  // the mapping stays: harmless, and nothing in it is ours
  }
  return space.release();
}

ObjectNamespace* current_namespace(DWORD& error) {
  DeferSuspension defer;
  std::string key = MachineRoot().string();
  std::lock_guard guard(g_spaces_lock);
  if (!g_spaces) g_spaces = new std::vector<ObjectNamespace*>();
  for (auto* space : *g_spaces)
    if (space->root_key == key) return space;
  ObjectNamespace* space = attach(key, error);
  if (!space) return nullptr;
  space->root_key = key;
  space->index = static_cast<std::uint32_t>(g_spaces->size());
  g_spaces->push_back(space);
  return space;
}

bool valid_name(const char* name, DWORD& error) {
  std::size_t length = std::strlen(name);
  if (length > MAX_PATH) {
    error = ERROR_FILENAME_EXCED_RANGE;
    return false;
  }
  return true;
}

}  // namespace

void ObjectNamespace::release_local_ref(std::uint32_t slot) {
  TableLock lock(this);
  std::lock_guard guard(local_lock);
  auto it = local_refs.find(slot);
  if (it == local_refs.end() || --it->second > 0) return;
  local_refs.erase(it);
  ObjectEntry& entry = table->objects[slot];
  entry.holders[self / 64] &= ~(std::uint64_t{1} << (self % 64));
  if (no_holders(entry)) release_object(slot);
}

// At exit the process destroys what it keeps; a killed one's are destroyed
// with its holds by the next process that reaps it.
void destroy_kept_at_exit() {
  DeferSuspension defer;
  std::lock_guard guard(g_spaces_lock);
  if (!g_spaces) return;
  for (ObjectNamespace* space : *g_spaces) {
    TableLock lock(space);
    space->destroy_kept();
  }
}

void ObjectNamespace::release_object(std::uint32_t slot) {
  ObjectEntry& entry = table->objects[slot];
  if (entry.kind != SyncKind::kMapping || entry.mapping_size == 0 || entry.mapping_size > kKeptSectionBytes) {
    destroy_object(slot);
    return;
  }
  static std::once_flag exit_hook;
  std::call_once(exit_hook, [] { std::atexit(destroy_kept_at_exit); });
  // Entries whose slots were taken back or destroyed go first (a slot taken
  // back and kept again has its old generation, and would be listed twice).
  std::erase_if(kept, [this](const auto& held) { return !keeps(held.first, held.second); });
  RetireSyncState(entry.state);
  entry.status = kSlotKept;
  entry.kept_by = self;
  kept.emplace_back(slot, entry.generation);
  while (kept.size() > kKeptSectionsPerProcess) {
    destroy_object(kept.front().first);
    kept.pop_front();
  }
}

NamedObjectHold::~NamedObjectHold() { space_->release_local_ref(slot_); }

std::unique_ptr<NamedObjectHold> NamedObjectHold::Create(const char* name, SyncKind kind, const Initialiser& initialise,
                                                         bool& existed, DWORD& error,
                                                         const SECURITY_ATTRIBUTES* security,
                                                         std::uint64_t mapping_size) {
  existed = false;
  if (!valid_name(name, error)) return nullptr;
  security::ObjectDacl dacl;
  if (!security::DaclForNewObject(security, dacl, error)) return nullptr;
  ObjectNamespace* space = current_namespace(error);
  if (!space) return nullptr;
  std::size_t length = std::strlen(name);
  TableLock lock(space);
  space->reap_dead_processes();
  int kept = -1;
  int slot = space->find(name, length, &kept);
  if (slot >= 0) {
    const ObjectEntry& entry = space->table->objects[slot];
    if (entry.kind != kind) {
      error = ERROR_INVALID_HANDLE;
      return nullptr;
    }
    if (!security::MayOpenObject(entry.has_dacl, {entry.dacl, entry.dacl_size}, kind, 0)) {
      error = ERROR_ACCESS_DENIED;
      return nullptr;
    }
    existed = true;
  } else {
    // A kept mapping of the name is taken back when the size matches, else destroyed.
    const bool reuse = kept >= 0 && kind == SyncKind::kMapping && mapping_size != 0 &&
                       space->table->objects[kept].mapping_size == mapping_size;
    if (kept >= 0 && !reuse) space->destroy_object(static_cast<std::uint32_t>(kept));
    slot = reuse ? kept : space->allocate();
    if (slot < 0) {
      error = ERROR_NOT_ENOUGH_MEMORY;
      return nullptr;
    }
    ObjectEntry& entry = space->table->objects[slot];
    if (!reuse) entry.generation = ++space->table->header.next_generation;
    entry.kind = kind;
    std::memset(entry.holders, 0, sizeof entry.holders);
    entry.mapping_size = reuse ? mapping_size : 0;
    InitSyncState(entry.state, kind == SyncKind::kMapping ? SyncKind::kNone : kind, true);
    if (initialise) {
      DWORD failure = initialise(entry.state, entry.mapping_size, space->segment_name(static_cast<std::uint32_t>(slot)));
      if (failure) {
        if (reuse) shm_unlink(space->segment_name(static_cast<std::uint32_t>(slot)).c_str());
        entry.kind = SyncKind::kNone;  // nothing (more) to unlink
        RetireSyncState(entry.state);
        entry.status = kSlotFree;
        error = failure;
        return nullptr;
      }
    }
    entry.has_dacl = dacl.has_dacl ? 1 : 0;
    entry.dacl_size = static_cast<std::uint32_t>(dacl.dacl.size());
    if (!dacl.dacl.empty()) std::memcpy(entry.dacl, dacl.dacl.data(), dacl.dacl.size());
    std::memcpy(entry.name, name, length);
    entry.name[length] = 0;
    entry.name_length = static_cast<std::uint32_t>(length);
    entry.status = kSlotLive;
  }
  space->add_local_ref(static_cast<std::uint32_t>(slot));
  return std::unique_ptr<NamedObjectHold>(new NamedObjectHold(space, static_cast<std::uint32_t>(slot)));
}

std::unique_ptr<NamedObjectHold> NamedObjectHold::Open(const char* name, SyncKind kind, DWORD& error,
                                                       ACCESS_MASK desired_access) {
  if (!valid_name(name, error)) return nullptr;
  ObjectNamespace* space = current_namespace(error);
  if (!space) return nullptr;
  TableLock lock(space);
  space->reap_dead_processes();
  int slot = space->find(name, std::strlen(name));
  if (slot < 0) {
    error = ERROR_FILE_NOT_FOUND;
    return nullptr;
  }
  const ObjectEntry& entry = space->table->objects[slot];
  if (entry.kind != kind) {
    error = ERROR_INVALID_HANDLE;
    return nullptr;
  }
  if (!security::MayOpenObject(entry.has_dacl, {entry.dacl, entry.dacl_size}, kind, desired_access)) {
    error = ERROR_ACCESS_DENIED;
    return nullptr;
  }
  space->add_local_ref(static_cast<std::uint32_t>(slot));
  return std::unique_ptr<NamedObjectHold>(new NamedObjectHold(space, static_cast<std::uint32_t>(slot)));
}

std::unique_ptr<NamedObjectHold> NamedObjectHold::Duplicate() const {
  TableLock lock(space_);
  space_->add_local_ref(slot_);
  return std::unique_ptr<NamedObjectHold>(new NamedObjectHold(space_, slot_));
}

SyncState& NamedObjectHold::state() const { return space_->table->objects[slot_].state; }

std::uint64_t NamedObjectHold::lock_order() const {
  return (std::uint64_t{1} << 63) | (static_cast<std::uint64_t>(space_->index) << 32) | slot_;
}

std::uint64_t NamedObjectHold::mapping_size() const { return space_->table->objects[slot_].mapping_size; }

std::string NamedObjectHold::segment_name() const { return space_->segment_name(slot_); }

}  // namespace platform
