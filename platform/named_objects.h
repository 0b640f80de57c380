// Internal to the layer: the table of named kernel objects shared by every
// process of a machine root.
//
// Design. The table is one file in the machine root's state folder
// ("kernel_objects"), mapped shared by each process that uses a named object
// and never unmapped (the robust mutexes in it may be owned by our threads).
// It holds a process table and a fixed number of object slots; a slot has the
// object's kind, name, waitable state and the set of processes that hold it.
// Every process has a slot in the process table and proves it is alive with
// an open-file-description lock on one byte of the file, which the system
// drops when the process ends in any way, a killed one included. The lock is
// taken on a description of the file that is never mapped, so that it is gone
// by the time the process can be reaped: a mapping's description lives as long
// as the process's memory, which a reader of that memory can keep a while. A process
// is a holder of an object while it has a handle or a mapped view of it; when
// its last one goes, it leaves the holder set, and the object is destroyed
// when the set is empty. A slot also keeps the object's DACL, which every
// later open is checked against. Holders that died are taken out whenever a process
// creates or opens a named object, so a killed holder never keeps an object
// alive. When a process attaches to a table in which no process is alive
// (after a crash or a restart) the table starts afresh. The table lock and
// every state lock are robust process-shared mutexes; a named mutex is owned
// by holding a robust mutex, so the death of its owner thread or process
// marks it for the next waiter (abandoned). The data of a named file mapping
// is a POSIX shared-memory segment named after the machine root's token, the
// slot and a generation number, unlinked when the object is destroyed.
//
// Kept sections. A small mapping whose last holder closes it stays dormant
// under its name, owned by the process that closed it: no process can open
// it, but a create of the same name and size, by any process, takes its data
// back, cleared to zeros, instead of making and later unlinking a new segment
// (whose unmapping interrupts every processor the process runs on). A
// process keeps a few such sections; it destroys them when it exits, and a
// dead owner's are destroyed with its other holds.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/records.h"
#include "platform/sync_state.h"

namespace platform {

class ObjectNamespace;

// One process-local reference to a named object; the process stays a holder
// while any exists.
class NamedObjectHold {
 public:
  ~NamedObjectHold();
  NamedObjectHold(const NamedObjectHold&) = delete;
  NamedObjectHold& operator=(const NamedObjectHold&) = delete;

  // Called for a new object with the table locked; a non-zero error undoes it.
  // mapping_size comes in as 0 for a new segment, which the initialiser makes
  // and sizes; it comes in as the requested size when a kept section's
  // segment is reused, which the initialiser must then clear to zeros.
  using Initialiser = std::function<DWORD(SyncState& state, std::uint64_t& mapping_size, const std::string& segment_name)>;

  // Finds the object of this name and kind in the current machine root or
  // creates it. existed tells which; on failure nullptr and error is set
  // (ERROR_INVALID_HANDLE when the name belongs to another kind). A new
  // object keeps the DACL of the security attributes (or the default one);
  // an existing one must grant this process its kind's full access, else
  // ERROR_ACCESS_DENIED. A mapping passes its size as mapping_size, so that
  // a kept section of that name and size can be reused.
  static std::unique_ptr<NamedObjectHold> Create(const char* name, SyncKind kind, const Initialiser& initialise,
                                                 bool& existed, DWORD& error,
                                                 const SECURITY_ATTRIBUTES* security = nullptr,
                                                 std::uint64_t mapping_size = 0);
  // Finds an existing object; ERROR_FILE_NOT_FOUND when there is none,
  // ERROR_ACCESS_DENIED when its DACL refuses this process the access.
  static std::unique_ptr<NamedObjectHold> Open(const char* name, SyncKind kind, DWORD& error,
                                               ACCESS_MASK desired_access = 0);
  // Another reference to the same object (a mapped view keeps one).
  std::unique_ptr<NamedObjectHold> Duplicate() const;

  SyncState& state() const;
  // Orders named objects after every process-local one, the same way in every process.
  std::uint64_t lock_order() const;
  std::uint64_t mapping_size() const;
  std::string segment_name() const;

 private:
  NamedObjectHold(ObjectNamespace* space, std::uint32_t slot) : space_(space), slot_(slot) {}
  ObjectNamespace* space_;
  std::uint32_t slot_;
};

}  // namespace platform
