// A named page-file mapping shared with the request router, mapped whole for
// reading and writing, with the guard mutex "CommonMemoryMutexMutex" + its
// name around every access. The object that creates the mapping zeroes it; a
// later one on the same name keeps what is there.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "common/routerqueue/mutex_hold.h"
#include "platform/framework/sync_objects.h"
#include "platform/win_types.h"

namespace wardex {

class CommonMemory {
 public:
  CommonMemory(DWORD size, const char* name);
  ~CommonMemory();
  CommonMemory(const CommonMemory&) = delete;
  CommonMemory& operator=(const CommonMemory&) = delete;

  bool valid() const { return view_ != nullptr; }
  bool creator() const { return creator_; }
  DWORD size() const { return size_; }
  const std::string& mapping_name() const { return mapping_name_; }
  const std::string& mutex_name() const { return mutex_name_; }

  // Length written, or 0 when not valid or the range passes the end.
  DWORD Write(const void* source, DWORD length, DWORD offset);
  // Length read; 0 when not valid, the range passes the end, or capacity is
  // below length (capacity is then set to length).
  DWORD Read(void* destination, DWORD* capacity, DWORD length, DWORD offset);
  void Clear();
  // Zeroes the range when it lies inside the block.
  void ClearRange(DWORD offset, DWORD length);

  // The whole block under the guard mutex, for operations that touch many
  // fields at once; empty when the block is not valid.
  class Locked {
   public:
    explicit Locked(CommonMemory& memory);
    std::span<std::uint8_t> bytes() const { return bytes_; }
    // TRUE when a holder of the guard died holding it since this object last
    // reported it, so that the caller can repair what that holder left
    // half-written. The guard lives as long as the mapping, so no such death
    // goes unseen while the block exists.
    bool abandoned() const { return abandoned_; }

   private:
    MutexHold hold_;
    std::span<std::uint8_t> bytes_;
    bool abandoned_;
  };

 private:
  std::string mapping_name_;
  std::string mutex_name_;
  CMutex guard_;
  HANDLE mapping_ = nullptr;
  std::uint8_t* view_ = nullptr;
  DWORD size_ = 0;
  bool creator_ = false;
  // An abandoned guard met by the constructor, Read, Write or ClearRange and
  // not yet reported by a Locked; touched only while the guard is held.
  bool abandoned_unreported_ = false;
};

}  // namespace wardex
