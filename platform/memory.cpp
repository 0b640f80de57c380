/*
 * Builds the Global, Local and Heap calls on the C allocator, with tables that record the live
 * blocks. A handle or pointer is looked up there before its memory is touched, so an unknown one
 * yields an error. Global and Local calls share one handle table plus a reverse map from data
 * address to handle, and the two must change together; heap blocks sit in per-heap maps with one
 * running total. A single mutex guards the tables, while the test failure countdown is atomic
 * because it is also read without the lock.
 */
#include "platform/memory.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "platform/last_error.h"

namespace {

struct Block {
  void* data = nullptr;
  // The size as requested: a block of 0 bytes records 0 although one byte is really allocated.
  SIZE_T size = 0;
  unsigned lock_count = 0;
  bool movable = false;
};

struct Heap {
  std::unordered_map<void*, SIZE_T> blocks;
};

// One table for the whole process: handles from one module are valid in all.
struct AllocationTable {
  std::mutex lock;
  std::unordered_map<HANDLE, Block> global_blocks;  // keyed by handle
  std::unordered_map<std::uintptr_t, HANDLE> handle_of_pointer;  // keyed by address value
  std::unordered_set<Heap*> heaps;
  Heap process_heap;
  std::uintptr_t next_movable = 0x10;
  std::atomic<unsigned long> fail_countdown{0};
  // Blocks of all heaps together, the process heap included; it must follow each insert into and
  // removal from a heap's map.
  std::size_t heap_block_count = 0;
};

std::uintptr_t key(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

AllocationTable& allocation_table() {
  static AllocationTable* t = new AllocationTable();  // lives until exit, used from detach paths
  return *t;
}

// Counts one allocation and tells whether it is the chosen one. With a countdown of 2 the first
// call takes it to 1 and returns false, the second takes it to 0 and returns true, and later calls
// find 0 and pass. A failed exchange reloads current, so racing threads each consume their own
// step.
bool allocation_should_fail() {
  auto& countdown = allocation_table().fail_countdown;
  unsigned long current = countdown.load();
  while (current != 0) {
    if (countdown.compare_exchange_weak(current, current - 1)) return current == 1;
  }
  return false;
}

void* raw_alloc(SIZE_T bytes, bool zero) {
  if (allocation_should_fail()) return nullptr;
  // At least one byte is requested, because malloc(0) may return null and would then look like
  // exhausted memory.
  void* p = zero ? std::calloc(1, bytes ? bytes : 1) : std::malloc(bytes ? bytes : 1);
  return p;
}

// Movable handles are small odd multiples of 8 that no allocator returns as a pointer.
HANDLE new_movable_handle(AllocationTable& t) {
  HANDLE h;
  do {
    // The first value is (0x10 << 4) | 8 = 0x108, the next 0x118; the low 8 keeps them off 16-byte
    // alignment.
    h = reinterpret_cast<HANDLE>((t.next_movable << 4) | 0x8);
    ++t.next_movable;
  } while (t.global_blocks.count(h));
  return h;
}

// Allocates before taking the lock, then registers the block in both maps. A movable block gets a
// made-up handle, a fixed one uses its data pointer.
HGLOBAL alloc_block(UINT flags, SIZE_T bytes) {
  void* data = raw_alloc(bytes, flags & GMEM_ZEROINIT);
  if (!data) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto& t = allocation_table();
  std::lock_guard guard(t.lock);
  bool movable = flags & GMEM_MOVEABLE;
  HANDLE handle = movable ? new_movable_handle(t) : data;
  t.global_blocks[handle] = Block{data, bytes, 0, movable};
  t.handle_of_pointer[key(data)] = handle;
  return handle;
}

Block* find_block(AllocationTable& t, HGLOBAL handle) {
  auto it = t.global_blocks.find(handle);
  return it == t.global_blocks.end() ? nullptr : &it->second;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) { return alloc_block(flags, bytes); }

LPVOID GlobalLock(HGLOBAL handle) {
  auto& t = allocation_table();
  std::lock_guard guard(t.lock);
  Block* b = find_block(t, handle);
  if (!b) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // The count stops at 255, the most that GlobalFlags can report; fixed blocks are not counted at
  // all.
  if (b->movable && b->lock_count < GMEM_LOCKCOUNT) ++b->lock_count;
  return b->data;
}

// FALSE does not by itself mean failure; the last error decides. After two locks of a movable
// block, the first unlock returns TRUE, the second FALSE with ERROR_SUCCESS, and a third FALSE
// with ERROR_NOT_LOCKED.
BOOL GlobalUnlock(HGLOBAL handle) {
  auto& t = allocation_table();
  std::lock_guard guard(t.lock);
  Block* b = find_block(t, handle);
  if (!b) return platform::Fail(ERROR_INVALID_HANDLE);
  if (!b->movable || b->lock_count == 0) {
    SetLastError(b->movable ? ERROR_NOT_LOCKED : ERROR_SUCCESS);
    return FALSE;
  }
  --b->lock_count;
  if (b->lock_count == 0) {
    SetLastError(ERROR_SUCCESS);
    return FALSE;
  }
  return TRUE;
}

// Frees the block whatever its lock count. A null handle counts as success.
HGLOBAL GlobalFree(HGLOBAL handle) {
  if (!handle) return nullptr;
  auto& t = allocation_table();
  std::lock_guard guard(t.lock);
  auto it = t.global_blocks.find(handle);
  if (it == t.global_blocks.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return handle;
  }
  t.handle_of_pointer.erase(key(it->second.data));
  std::free(it->second.data);
  t.global_blocks.erase(it);
  return nullptr;
}

SIZE_T GlobalSize(HGLOBAL handle) {
  auto& t = allocation_table();
  std::lock_guard guard(t.lock);
  Block* b = find_block(t, handle);
  if (!b) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return b->size;
}

HGLOBAL GlobalReAlloc(HGLOBAL handle, SIZE_T bytes, UINT flags) {
  auto& t = allocation_table();
  std::unique_lock guard(t.lock);
  Block* b = find_block(t, handle);
  if (!b) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (flags & GMEM_MODIFY) return handle;
  // The old pointer leaves the reverse map before realloc may free it.
  t.handle_of_pointer.erase(key(b->data));
  void* fresh = allocation_should_fail() ? nullptr : std::realloc(b->data, bytes ? bytes : 1);
  // A failed realloc leaves the old block intact, so restoring the reverse entry brings back the
  // state before the call.
  if (!fresh) {
    t.handle_of_pointer[key(b->data)] = handle;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Only the added tail is cleared: growing from 10 to 16 bytes zeroes bytes 10 to 15. This must
  // come before b->size is overwritten.
  if (bytes > b->size && (flags & GMEM_ZEROINIT)) std::memset(static_cast<char*>(fresh) + b->size, 0, bytes - b->size);
  b->data = fresh;
  b->size = bytes;
  if (b->movable) {
    t.handle_of_pointer[key(fresh)] = handle;
    return handle;
  }
  // A fixed block's handle is its pointer, so a moved fixed block has a new handle.
  Block moved = *b;
  // The copy is needed because this erase destroys what b points to. Erasing before inserting also
  // covers a realloc that stayed in place, where both keys are the same.
  t.global_blocks.erase(handle);
  t.global_blocks[fresh] = moved;
  t.handle_of_pointer[key(fresh)] = fresh;
  return fresh;
}

UINT GlobalFlags(HGLOBAL handle) {
  auto& t = allocation_table();
  std::lock_guard guard(t.lock);
  Block* b = find_block(t, handle);
  if (!b) {
    SetLastError(ERROR_INVALID_HANDLE);
    return GMEM_INVALID_HANDLE;
  }
  return b->lock_count & GMEM_LOCKCOUNT;
}

// Finds only the start address of a block's data; a pointer into its middle is unknown here.
HGLOBAL GlobalHandle(LPCVOID pointer) {
  auto& t = allocation_table();
  std::lock_guard guard(t.lock);
  auto it = t.handle_of_pointer.find(key(pointer));
  if (it == t.handle_of_pointer.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return it->second;
}

// The Local calls forward to the Global ones, so both families accept each other's handles.
HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) { return GlobalAlloc(flags, bytes); }
LPVOID LocalLock(HLOCAL block) { return GlobalLock(block); }
BOOL LocalUnlock(HLOCAL block) { return GlobalUnlock(block); }
HLOCAL LocalFree(HLOCAL block) { return GlobalFree(block); }
SIZE_T LocalSize(HLOCAL block) { return GlobalSize(block); }
HLOCAL LocalReAlloc(HLOCAL block, SIZE_T bytes, UINT flags) { return GlobalReAlloc(block, bytes, flags); }

HANDLE GetProcessHeap() { return &allocation_table().process_heap; }

HANDLE HeapCreate(DWORD, SIZE_T, SIZE_T) {
  auto& t = allocation_table();
  auto* heap = new Heap();
  std::lock_guard guard(t.lock);
  t.heaps.insert(heap);
  return heap;
}

namespace {
// The handle is compared, not dereferenced, until the set confirms that it is a live heap.
Heap* find_heap(AllocationTable& t, HANDLE handle) {
  if (handle == &t.process_heap) return &t.process_heap;
  auto* heap = static_cast<Heap*>(handle);
  return t.heaps.count(heap) ? heap : nullptr;
}
}  // namespace

// Frees the blocks still in the heap along with it. The process heap cannot be destroyed.
BOOL HeapDestroy(HANDLE handle) {
  auto& t = allocation_table();
  std::lock_guard guard(t.lock);
  Heap* heap = find_heap(t, handle);
  if (!heap || heap == &t.process_heap) return platform::Fail(ERROR_INVALID_HANDLE);
  for (auto& [p, size] : heap->blocks) std::free(p);
  t.heap_block_count -= heap->blocks.size();
  t.heaps.erase(heap);
  delete heap;
  return TRUE;
}

LPVOID HeapAlloc(HANDLE handle, DWORD flags, SIZE_T bytes) {
  auto& t = allocation_table();
  {
    // Checked first so that a bad handle does not use up a step of the failure countdown.
    std::lock_guard guard(t.lock);
    if (!find_heap(t, handle)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
  }
  void* p = raw_alloc(bytes, flags & HEAP_ZERO_MEMORY);
  if (!p) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::lock_guard guard(t.lock);
  // Looked up again because the lock was released during the allocation and another thread may
  // have destroyed the heap.
  Heap* heap = find_heap(t, handle);
  if (!heap) {
    std::free(p);
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  heap->blocks[p] = bytes;
  ++t.heap_block_count;
  return p;
}

LPVOID HeapReAlloc(HANDLE handle, DWORD flags, LPVOID memory, SIZE_T bytes) {
  auto& t = allocation_table();
  std::lock_guard guard(t.lock);
  Heap* heap = find_heap(t, handle);
  if (!heap || !heap->blocks.count(memory)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (flags & HEAP_REALLOC_IN_PLACE_ONLY) {
    // Growth in place is refused and shrinking changes only the recorded size. A block of 100
    // bytes set to 60 can therefore not go back to 100 this way.
    if (bytes > heap->blocks[memory]) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    heap->blocks[memory] = bytes;
    return memory;
  }
  SIZE_T old_size = heap->blocks[memory];
  // Tested before the table is touched, so a forced failure leaves the block registered with its
  // old size.
  if (allocation_should_fail()) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // The old pointer leaves the table before realloc may free it.
  heap->blocks.erase(memory);
  void* fresh = std::realloc(memory, bytes ? bytes : 1);
  if (!fresh) {
    heap->blocks[memory] = old_size;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if ((flags & HEAP_ZERO_MEMORY) && bytes > old_size) std::memset(static_cast<char*>(fresh) + old_size, 0, bytes - old_size);
  heap->blocks[fresh] = bytes;
  return fresh;
}

BOOL HeapFree(HANDLE handle, DWORD, LPVOID memory) {
  // Null succeeds before the heap handle is even looked at.
  if (!memory) return TRUE;
  auto& t = allocation_table();
  std::lock_guard guard(t.lock);
  Heap* heap = find_heap(t, handle);
  if (!heap) return platform::Fail(ERROR_INVALID_HANDLE);
  auto it = heap->blocks.find(memory);
  if (it == heap->blocks.end()) return platform::Fail(ERROR_INVALID_PARAMETER);
  std::free(memory);
  heap->blocks.erase(it);
  --t.heap_block_count;
  return TRUE;
}

// Reports failure as -1, since 0 is a valid recorded size, and leaves the last error alone.
SIZE_T HeapSize(HANDLE handle, DWORD, LPCVOID memory) {
  auto& t = allocation_table();
  std::lock_guard guard(t.lock);
  Heap* heap = find_heap(t, handle);
  if (!heap) return static_cast<SIZE_T>(-1);
  auto it = heap->blocks.find(const_cast<void*>(memory));
  return it == heap->blocks.end() ? static_cast<SIZE_T>(-1) : it->second;
}

namespace platform {
void FailNthAllocation(unsigned long n) { allocation_table().fail_countdown.store(n); }
std::size_t LiveAllocationCount() {
  auto& t = allocation_table();
  std::lock_guard guard(t.lock);
  return t.global_blocks.size() + t.heap_block_count;
}
}  // namespace platform
