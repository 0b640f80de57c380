// A growable block on the process heap: the scratch buffer of every thread and
// the owned copies of the draw elements. Growing asks for one page more than
// needed so that a run of slightly larger records does not reallocate each
// time; sizes are those the heap reports.
#pragma once

#include "platform/win_types.h"

namespace replaycore {

class HeapBuffer {
 public:
  explicit HeapBuffer(DWORD n = 0);
  ~HeapBuffer();
  HeapBuffer(HeapBuffer&& other) noexcept;
  HeapBuffer& operator=(HeapBuffer&& other) noexcept;
  HeapBuffer(const HeapBuffer&) = delete;
  HeapBuffer& operator=(const HeapBuffer&) = delete;

  // Holds at least n bytes afterwards (never shrinks); 0 frees. Above the
  // address-space span: OutOfRange; a refused block: BadAlloc.
  void* Reserve(std::uint64_t n);
  // Holds exactly n bytes afterwards; 0 frees.
  void* Resize(std::uint64_t n);
  void Free();

  void* data() const { return data_; }
  BYTE* bytes() const { return static_cast<BYTE*>(data_); }
  DWORD size() const { return size_; }

  // The process-wide values read by the first construction.
  static DWORD PageSize();
  static std::uint64_t AddressSpan();

 private:
  void Allocate(SIZE_T n);
  void Reallocate(SIZE_T n);
  SIZE_T Grow(std::uint64_t n) const;

  void* data_ = nullptr;
  DWORD size_ = 0;
};

}  // namespace replaycore
