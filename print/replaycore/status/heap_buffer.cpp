/*
 * Manages one block through the process heap functions. Reserve and Resize check the request
 * against the address span, then free, allocate or reallocate; the recorded size is what HeapSize
 * reports, so it can exceed the request. Page size, span and heap handle are shared by all
 * buffers, while a buffer's own pointer and size have no lock.
 */
#include "status/heap_buffer.h"

#include <algorithm>
#include <utility>

#include "platform/memory.h"
#include "platform/system_info.h"
#include "status/replay_exception.h"

namespace replaycore {

namespace {

struct HeapValues {
  DWORD page_size = 0;
  std::uint64_t span = 0;
  HANDLE heap = nullptr;
};

// Set once by the first construction; a function-local static so that the
// first construction on any thread initialises it exactly once.
const HeapValues& ProcessHeapValues() {
  static const HeapValues values = [] {
    HeapValues v;
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    v.page_size = info.dwPageSize;
    // Both addresses are inclusive, hence the 1: 0x10000 to 0x7FFEFFFF spans 0x7FFE0000 bytes.
    v.span = reinterpret_cast<std::uintptr_t>(info.lpMaximumApplicationAddress) -
             reinterpret_cast<std::uintptr_t>(info.lpMinimumApplicationAddress) + 1;
    // A DWORD size cannot describe more than this.
    v.span = std::min<std::uint64_t>(v.span, 0xFFFFFFFFu);
    v.heap = GetProcessHeap();
    return v;
  }();
  return values;
}

HANDLE Heap() {
  HANDLE heap = ProcessHeapValues().heap;
  if (!heap) throw ReplayException::BadAlloc();
  return heap;
}

}  // namespace

DWORD HeapBuffer::PageSize() { return ProcessHeapValues().page_size; }
std::uint64_t HeapBuffer::AddressSpan() { return ProcessHeapValues().span; }

HeapBuffer::HeapBuffer(DWORD n) {
  // Called for its check alone: without a process heap even an empty buffer throws BadAlloc.
  Heap();
  if (n != 0 && n <= AddressSpan()) Allocate(Grow(n));
}

HeapBuffer::~HeapBuffer() { Free(); }

HeapBuffer::HeapBuffer(HeapBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

HeapBuffer& HeapBuffer::operator=(HeapBuffer&& other) noexcept {
  if (this != &other) {
    Free();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

// The sum is made in 64 bits so that a size near 4 GB cannot wrap. With 4096-byte pages, 1024
// becomes 5120.
SIZE_T HeapBuffer::Grow(std::uint64_t n) const {
  return static_cast<SIZE_T>(std::min<std::uint64_t>(n + PageSize(), AddressSpan()));
}

void HeapBuffer::Allocate(SIZE_T n) {
  HANDLE heap = Heap();
  void* block = HeapAlloc(heap, 0, n);
  if (!block) throw ReplayException::BadAlloc();
  SIZE_T got = HeapSize(heap, 0, block);
  if (got == static_cast<SIZE_T>(-1)) {
    // No member owns the block yet, so it would leak if not freed before the throw.
    HeapFree(heap, 0, block);
    throw ReplayException::BadAlloc();
  }
  data_ = block;
  size_ = static_cast<DWORD>(got);
}

void HeapBuffer::Reallocate(SIZE_T n) {
  HANDLE heap = Heap();
  void* block = HeapReAlloc(heap, 0, data_, n);
  if (!block) throw ReplayException::BadAlloc();
  // Stored before the size is checked: the old pointer may be dead after a successful HeapReAlloc.
  // A refused one leaves the old block and both members intact.
  data_ = block;
  SIZE_T got = HeapSize(heap, 0, block);
  if (got == static_cast<SIZE_T>(-1)) throw ReplayException::BadAlloc();
  size_ = static_cast<DWORD>(got);
}

void* HeapBuffer::Reserve(std::uint64_t n) {
  if (n > AddressSpan()) throw ReplayException::OutOfRange();
  if (n == 0) {
    Free();
  } else if (!data_) {
    Allocate(static_cast<SIZE_T>(n));
  } else if (size_ < n) {
    Reallocate(Grow(n));
  }
  return data_;
}

void* HeapBuffer::Resize(std::uint64_t n) {
  if (n > AddressSpan()) throw ReplayException::OutOfRange();
  if (n == 0) {
    Free();
  } else if (data_) {
    Reallocate(static_cast<SIZE_T>(n));
  } else {
    Allocate(static_cast<SIZE_T>(n));
  }
  return data_;
}

void HeapBuffer::Free() {
  // Reads the handle directly, since Heap() can throw and the noexcept moves and the destructor
  // come through here.
  if (data_) HeapFree(ProcessHeapValues().heap, 0, data_);
  data_ = nullptr;
  size_ = 0;
}

}  // namespace replaycore
