/*
 * Carries page data from a writer thread to a reader thread through a ring buffer found by name in
 * a process-wide table. Create puts a block in the table, each end attaches by claiming a side
 * flag, and Write, Read and Skip then advance two running byte totals without taking the table's
 * lock. EndPipe and EndOrphanedPipe remove the block from the table, while ends still attached
 * keep it alive through their shared_ptr.
 */
#include "page_data_pipe.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/last_error.h"

namespace pagepipe {
namespace {

struct PipeTable {
  std::mutex lock;
  std::map<std::string, std::shared_ptr<SplPipeBlock>> blocks;
};

PipeTable& pipes() {
  static PipeTable table;
  return table;
}

// The shared_ptr is copied under the lock, so the block survives if another thread erases its
// table entry right afterwards.
std::shared_ptr<SplPipeBlock> find_block(const std::string& name) {
  auto& t = pipes();
  std::lock_guard guard(t.lock);
  auto it = t.blocks.find(name);
  return it == t.blocks.end() ? nullptr : it->second;
}

}  // namespace

// For example, "C:\Out\a.prn" becomes "C:_OUT_A.PRN.QUARN", so paths that differ only in the case
// of a-z share one pipe.
std::string SharedNameOf(const std::string& path) {
  std::string name = path;
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    else if (c == '\\') c = '_';
  }
  if (path.size() <= 254) name += ".QUARN";
  return name;
}

SplPipeEnd::~SplPipeEnd() { Detach(); }

BOOL SplPipeEnd::Create(const std::string& shared_name) {
  auto& t = pipes();
  std::lock_guard guard(t.lock);
  if (t.blocks.count(shared_name)) return platform::Fail(ERROR_ALREADY_EXISTS);
  auto block = std::make_shared<SplPipeBlock>();
  t.blocks.emplace(shared_name, std::move(block));
  return TRUE;
}

BOOL SplPipeEnd::Attach(const std::string& shared_name, int side) {
  if (side != kSideWriter && side != kSideReader) return platform::Fail(ERROR_INVALID_PARAMETER);
  auto block = find_block(shared_name);
  if (!block) return platform::Fail(ERROR_FILE_NOT_FOUND);
  auto& flag = side == kSideWriter ? block->writer_attached : block->reader_attached;
  bool expected = false;
  // The exchange admits one holder per side; a second one fails here, before side_ and block_ are
  // touched.
  if (!flag.compare_exchange_strong(expected, true)) return platform::Fail(ERROR_SHARING_VIOLATION);
  side_ = side;
  block_ = std::move(block);
  return TRUE;
}

BOOL SplPipeEnd::Detach() {
  // An unattached end detaches successfully, so the destructor can follow an explicit Detach.
  if (side_ != kSideWriter && side_ != kSideReader) return TRUE;
  (side_ == kSideWriter ? block_->writer_attached : block_->reader_attached).store(false);
  block_.reset();
  side_ = kSideNone;
  return TRUE;
}

BOOL SplPipeEnd::Write(const void* data, DWORD length, DWORD* count) {
  *count = 0;
  if (side_ != kSideWriter) return platform::Fail(ERROR_ACCESS_DENIED);
  // The reader has ended the pipe: the caller reports the bytes as taken.
  if (block_->reader_ended.load()) return platform::Fail(ERROR_INVALID_HANDLE);
  SplPipeBlock& b = *block_;
  DWORD written = b.bytes_written.load(std::memory_order_relaxed);
  // The acquire pairs with the release store in Read and Skip: space counts as free only once the
  // reader has finished with it.
  DWORD free_space = b.size - (written - b.bytes_read.load(std::memory_order_acquire));
  DWORD n = std::min(free_space, length);
  DWORD start = written % b.size;
  // Splits the copy where the ring wraps. With a size of 327680, a start of 327000 and n of 1000,
  // 680 bytes go to the end and 320 to the front.
  DWORD first = std::min(n, b.size - start);
  std::memcpy(b.ring.get() + start, data, first);
  std::memcpy(b.ring.get(), static_cast<const BYTE*>(data) + first, n - first);
  b.bytes_written.store(written + n, std::memory_order_release);
  *count = n;
  return TRUE;
}

BOOL SplPipeEnd::Read(void* buffer, DWORD size, DWORD* count) {
  *count = 0;
  if (side_ != kSideReader) return platform::Fail(ERROR_ACCESS_DENIED);
  SplPipeBlock& b = *block_;
  DWORD read = b.bytes_read.load(std::memory_order_relaxed);
  // An empty pipe gives n = 0 and still returns TRUE, so a count of 0 does not tell the reader
  // that the writer has finished.
  DWORD n = std::min(b.bytes_written.load(std::memory_order_acquire) - read, size);
  DWORD start = read % b.size;
  DWORD first = std::min(n, b.size - start);
  std::memcpy(buffer, b.ring.get() + start, first);
  std::memcpy(static_cast<BYTE*>(buffer) + first, b.ring.get(), n - first);
  b.bytes_read.store(read + n, std::memory_order_release);
  *count = n;
  return TRUE;
}

BOOL SplPipeEnd::Skip(DWORD count, DWORD* skipped) {
  *skipped = 0;
  if (side_ != kSideReader) return platform::Fail(ERROR_ACCESS_DENIED);
  SplPipeBlock& b = *block_;
  DWORD read = b.bytes_read.load(std::memory_order_relaxed);
  DWORD n = std::min(b.bytes_written.load(std::memory_order_acquire) - read, count);
  b.bytes_read.store(read + n, std::memory_order_release);
  *skipped = n;
  return TRUE;
}

DWORD SplPipeEnd::Pending() const { return block_ ? block_->pending() : 0; }

// Also true without a block, so a detached writer is not left waiting.
bool SplPipeEnd::WriterCanProceed() const {
  return !block_ || block_->reader_ended.load() || block_->pending() < block_->size;
}

bool SplPipeEnd::reader_ended() const { return block_ && block_->reader_ended.load(); }

void SplPipeEnd::EndPipe(const std::string& shared_name) {
  auto& t = pipes();
  std::lock_guard guard(t.lock);
  auto it = t.blocks.find(shared_name);
  if (it == t.blocks.end()) return;
  // The flag reaches a writer that still holds the block; erasing the entry frees the name for a
  // new Create.
  it->second->reader_ended.store(true);
  t.blocks.erase(it);
}

bool SplPipeEnd::EndOrphanedPipe(const std::string& shared_name) {
  auto& t = pipes();
  std::lock_guard guard(t.lock);
  auto it = t.blocks.find(shared_name);
  // A pipe with a side attached is in use: its reader may still open and read it all.
  if (it == t.blocks.end() || it->second->reader_attached.load() || it->second->writer_attached.load()) return false;
  it->second->reader_ended.store(true);
  t.blocks.erase(it);
  return true;
}

}  // namespace pagepipe
