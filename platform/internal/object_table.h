// The layout of a machine root's table of named kernel objects
// ("state/kernel_objects"), shared by every process of the root. Private to
// the named-object code and its tests.
#pragma once

#include <pthread.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "platform/records.h"
#include "platform/security/object_security.h"
#include "platform/sync_state.h"

namespace platform {
// Named (not file-local) because ObjectNamespace, declared in the header,
// holds a pointer to it.
namespace object_table {

constexpr std::uint64_t kMagic = 0x736a626f6b6e69ull;  // "inkobjs"
constexpr std::uint32_t kVersion = 4;
constexpr std::uint32_t kObjectCapacity = 1024;
constexpr std::uint32_t kProcessCapacity = 256;
constexpr off_t kLivenessBase = off_t{1} << 40;  // lock bytes, far beyond the data
constexpr const char* kTableFileName = "kernel_objects";
// Mappings up to this size are kept after their last holder; a process keeps
// this many (the window tables of the status programs are 134 and 261 KiB).
constexpr std::uint64_t kKeptSectionBytes = std::uint64_t{1} << 20;
constexpr std::size_t kKeptSectionsPerProcess = 4;

// kSlotKept: a mapping without holders, invisible to opens, whose segment a
// create of the same name and size takes back (see the header).
enum SlotStatus : std::uint32_t { kSlotFree = 0, kSlotLive = 1, kSlotRetired = 2, kSlotKept = 3 };

struct Header {
  std::uint64_t magic;
  std::uint32_t version;
  std::uint32_t layout_size;
  pthread_mutex_t table_lock;
  std::uint32_t next_generation;
  std::uint32_t used_slots;  // object slots at and beyond this were never taken
};

struct ProcessEntry {
  std::uint32_t used;
  std::int32_t pid;
};

struct ObjectEntry {
  std::uint32_t status;
  std::uint32_t generation;
  SyncKind kind;
  std::uint32_t name_length;
  char name[MAX_PATH + 4];
  std::uint64_t holders[kProcessCapacity / 64];
  std::uint64_t mapping_size;
  std::uint32_t kept_by;  // the process that keeps a kSlotKept mapping
  SyncState state;
  std::uint32_t has_dacl;
  std::uint32_t dacl_size;
  BYTE dacl[security::kNamedObjectDaclCapacity];
};

struct Table {
  Header header;
  ProcessEntry processes[kProcessCapacity];
  ObjectEntry objects[kObjectCapacity];
};
static_assert(sizeof(Table) < (std::size_t{1} << 30));

}  // namespace object_table

}  // namespace platform
