/*
 * Maps a named block of shared memory and copies bytes in and out of it under a guard mutex. The
 * constructor takes the guard, then creates or opens the mapping; when that fails view_ stays
 * null, and later accesses test it through valid(). An access that finds the guard abandoned notes
 * it in abandoned_unreported_, which the next Locked reports and clears.
 */
#include "common/routerqueue/common_memory.h"

#include <cstring>

#include "common/opensecurity/opensecurity.h"
#include "platform/errors.h"
#include "platform/file_mapping.h"
#include "platform/handle_table.h"
#include "platform/last_error.h"

namespace wardex {
namespace {

// Each round that loses the mapping needs another holder to close it; a few
// rounds cover any realistic churn without looping on one that never ends.
constexpr int kOpenRounds = 16;

std::string GuardName(const char* name) { return std::string("CommonMemoryMutexMutex") + (name ? name : ""); }

}  // namespace

CommonMemory::CommonMemory(DWORD size, const char* name)
    : mapping_name_(name ? name : ""),
      mutex_name_(GuardName(name)),
      guard_(FALSE, mutex_name_.c_str(), OpenSecurityAttributes().Get()) {
  // Held until the constructor returns, so another CommonMemory on the same name cannot map the
  // block before its creator has zeroed it.
  MutexHold hold(guard_.m_hObject);
  if (hold.abandoned()) abandoned_unreported_ = true;
  OpenSecurityAttributes security;
  // The last other holder may close the mapping between the create that found
  // it and the open; the name is then free and the next round creates it.
  HANDLE mapping = nullptr;
  bool created = false;
  for (int round = 0; round < kOpenRounds && !mapping; ++round) {
    mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, security.Get(), PAGE_READWRITE, 0, size, name);
    if (!mapping) return;
    // Creating an existing name succeeds and hands back that mapping, so only the last error tells
    // the two cases apart; it must be read before another call replaces it.
    created = GetLastError() != ERROR_ALREADY_EXISTS;
    if (created) break;
    CloseHandle(mapping);
    mapping = OpenFileMappingA(FILE_MAP_WRITE, TRUE, name);
    if (!mapping && GetLastError() != ERROR_FILE_NOT_FOUND) return;
  }
  if (!mapping) return;
  // A view larger than an existing mapping cannot be mapped, so a block created smaller than size
  // leaves this object not valid.
  void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, size);
  if (!view) {
    CloseHandle(mapping);
    return;
  }
  mapping_ = mapping;
  view_ = static_cast<std::uint8_t*>(view);
  size_ = size;
  creator_ = created;
  if (creator_) std::memset(view_, 0, size_);
}

CommonMemory::~CommonMemory() {
  if (view_) UnmapViewOfFile(view_);
  if (mapping_) CloseHandle(mapping_);
}

DWORD CommonMemory::Write(const void* source, DWORD length, DWORD offset) {
  // The offset is tested first, so size_ - offset cannot wrap: with size 100, offset 90 and length
  // 20, 20 exceeds 10 and nothing is written.
  if (!valid() || offset > size_ || length > size_ - offset) return 0;
  MutexHold hold(guard_.m_hObject);
  if (hold.abandoned()) abandoned_unreported_ = true;
  std::memcpy(view_ + offset, source, length);
  return length;
}

DWORD CommonMemory::Read(void* destination, DWORD* capacity, DWORD length, DWORD offset) {
  if (!valid() || offset > size_ || length > size_ - offset) return 0;
  if (*capacity < length) {
    *capacity = length;
    return 0;
  }
  MutexHold hold(guard_.m_hObject);
  if (hold.abandoned()) abandoned_unreported_ = true;
  std::memcpy(destination, view_ + offset, length);
  return length;
}

void CommonMemory::Clear() { ClearRange(0, size_); }

void CommonMemory::ClearRange(DWORD offset, DWORD length) {
  if (!valid() || offset > size_ || length > size_ - offset) return;
  MutexHold hold(guard_.m_hObject);
  if (hold.abandoned()) abandoned_unreported_ = true;
  std::memset(view_ + offset, 0, length);
}

CommonMemory::Locked::Locked(CommonMemory& memory)
    : hold_(memory.guard_.m_hObject), abandoned_(hold_.abandoned() || memory.abandoned_unreported_) {
  // Cleared with the guard already held, as hold_ is the first member to be initialised; one death
  // is thus reported to one Locked.
  memory.abandoned_unreported_ = false;
  if (memory.valid()) bytes_ = {memory.view_, memory.size_};
}

}  // namespace wardex
